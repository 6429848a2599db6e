// The time of day and the grouped numbers in real locales, generated with
// localedef into a folder of the test's own (LOCPATH), so that nothing on
// the machine changes. Each locale is read by a child process of its own,
// since the program reads its separators once.
#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "DateTime.h"
#include "Formats.h"
#include "Process.h"
#include "report_temp_dir.h"

namespace {

struct TLocaleCase {
  const char* Locale;
  std::string TimeOfDay, LogDateTime, Grouped, GroupedDecimals;
};

// The locales of the table, generated in parallel from Debian's locale
// sources (the locales package).
std::string GenerateLocales(const TTempDir& folder) {
  std::string command;
  for (const char* name : {"ja_JP", "zh_CN", "ko_KR", "pt_PT", "de_DE", "fi_FI", "fr_FR"}) {
    command += "localedef -c -i " + std::string(name) + " -f UTF-8 '" + folder.Path + "/" + name +
               ".UTF-8' >/dev/null 2>&1 & ";
  }
  return command + "wait";
}

// What the formatters give in the locale, read in a child process; "no
// locale" when the locale cannot be loaded.
std::string FormatIn(const std::string& locpath, const char* locale) {
  int out[2];
  if (pipe(out) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    setenv("LOCPATH", locpath.c_str(), 1);
    setenv("LC_ALL", locale, 1);
    const double moment = EncodeDateTime({2026, 1, 22, 1, 39, 58, 7});
    const std::string text =
        newlocale(LC_ALL_MASK, "", nullptr) == nullptr
            ? "no locale"
            : FormatTimeOfDay(moment) + "|" + FormatLogDateTime(moment) + "|" +
                  FormatGrouped(5004, 0) + "|" + FormatGrouped(1234567.891, 2);
    const ssize_t written = write(out[1], text.data(), text.size());
    _exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
  }
  close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(out[0]);
  waitpid(child, nullptr, 0);
  return text;
}

TEST(Locales, TimeOfDayAndNumbersReadRightInEveryLocale) {
  const TTempDir folder;
  ASSERT_EQ(Shell(GenerateLocales(folder)), 0);
  const std::string nnbsp = "\u202F";
  const TLocaleCase cases[] = {
      {"C", "01:39:58", "2026-01-22 01:39:58.007", "5,004", "1,234,567.89"},
      {"de_DE.UTF-8", "01:39:58", "2026-01-22 01:39:58.007", "5.004", "1.234.567,89"},
      {"fi_FI.UTF-8", "01.39.58", "2026-01-22 01.39.58.007", "5" + nnbsp + "004",
       "1" + nnbsp + "234" + nnbsp + "567,89"},
      {"fr_FR.UTF-8", "01:39:58", "2026-01-22 01:39:58.007", "5" + nnbsp + "004",
       "1" + nnbsp + "234" + nnbsp + "567,89"},
      // The text between hours and minutes is the hour's unit word here.
      {"ja_JP.UTF-8", "01:39:58", "2026-01-22 01:39:58.007", "5,004", "1,234,567.89"},
      {"zh_CN.UTF-8", "01:39:58", "2026-01-22 01:39:58.007", "5,004", "1,234,567.89"},
      {"ko_KR.UTF-8", "01:39:58", "2026-01-22 01:39:58.007", "5,004", "1,234,567.89"},
      // No thousands separator given, and "," is the decimal one.
      {"pt_PT.UTF-8", "01:39:58", "2026-01-22 01:39:58.007", "5.004", "1.234.567,89"},
  };
  for (const TLocaleCase& c : cases) {
    EXPECT_EQ(FormatIn(folder.Path, c.Locale),
              c.TimeOfDay + "|" + c.LogDateTime + "|" + c.Grouped + "|" + c.GroupedDecimals)
        << c.Locale;
  }
}

}  // namespace
