// Which of a locale's separators the program takes: the time separator only
// when it is a real one, and never the decimal separator for thousands.
#include <gtest/gtest.h>

#include "Platform.h"
#include "PlatformSystem.h"

namespace {

struct TRuleCase {
  const char* Given[3];     // decimal, thousands, time; "" for none given
  const char* Chosen[3];    // decimal, thousands, time
};

TEST(Regional, ChooseSeparatorsTakesOnlyRealSeparators) {
  const TRuleCase cases[] = {
      {{"", "", ""}, {".", ",", ":"}},                      // nothing given
      {{".", ",", ":"}, {".", ",", ":"}},                   // en_US
      {{",", ".", ":"}, {",", ".", ":"}},                   // de_DE
      {{",", "\u202F", "."}, {",", "\u202F", "."}},         // fi_FI
      {{".", ",", "\u6642"}, {".", ",", ":"}},              // ja_JP: hour sign
      {{".", ",", "\u65F6"}, {".", ",", ":"}},              // zh_CN
      {{".", ",", "\uC2DC "}, {".", ",", ":"}},             // ko_KR: hour word and space
      {{",", "", ":"}, {",", ".", ":"}},                    // pt_PT: no thousands separator
      {{",", ",", ":"}, {",", ".", ":"}},                   // thousands same as decimal
      {{".", ".", ":"}, {".", ",", ":"}},
      {{".", ",", "h"}, {".", ",", ":"}},                   // a letter
      {{".", ",", "9"}, {".", ",", ":"}},                   // a digit
      {{".", ",", " h "}, {".", ",", ":"}},
      {{".", ",", " - "}, {".", ",", " - "}},               // three characters, no letter
      {{".", ",", "::::"}, {".", ",", ":"}},                // too long
      {{".", ",", "\t"}, {".", ",", ":"}},                  // a control character
      {{".", ",", " "}, {".", ",", " "}},
  };
  for (const TRuleCase& c : cases) {
    SCOPED_TRACE(std::string("decimal '") + c.Given[0] + "' thousands '" + c.Given[1] +
                 "' time '" + c.Given[2] + "'");
    const platform::TRegionalSeparators chosen =
        platform::ChooseSeparators(c.Given[0], c.Given[1], c.Given[2]);
    EXPECT_EQ(chosen.Decimal, c.Chosen[0]);
    EXPECT_EQ(chosen.Thousands, c.Chosen[1]);
    EXPECT_EQ(chosen.Time, c.Chosen[2]);
  }
}

// Which locale names let the separators be known without loading the locale.
TEST(Regional, OnlyTheCLibrarysOwnLocaleSkipsTheLoad) {
  const struct {
    const char* Name;
    bool bPlain;
  } cases[] = {
      {"", true},              // none in force
      {"C", true},
      {"POSIX", true},
      {"C.UTF-8", true},       // the C locale in a codeset
      {"C.utf8", true},
      {"C.ISO-8859-1", true},  // one that cannot be loaded gives the same
      {"C.", false},           // no codeset after the dot
      {"c", false},            // the names are case-sensitive
      {"posix", false},
      {"CC", false},
      {"C_US", false},
      {"en_US.UTF-8", false},
      {"de_DE", false},
      {"POSIX.UTF-8", false},
      {"fi_FI@euro", false},
      {" C", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("locale '") + c.Name + "'");
    EXPECT_EQ(platform::IsPlainCLocale(c.Name), c.bPlain);
  }
}

// LC_ALL before the category's variable before LANG; an empty one counts as
// not set.
TEST(Regional, LocaleNameInForceFollowsTheLibrarysOrder) {
  const struct {
    const char* All;
    const char* Category;
    const char* Lang;
    const char* InForce;
  } cases[] = {
      {nullptr, nullptr, nullptr, ""},
      {"", "", "", ""},
      {nullptr, nullptr, "de_DE.UTF-8", "de_DE.UTF-8"},
      {nullptr, "fi_FI", "C.UTF-8", "fi_FI"},
      {"C", "fi_FI", "de_DE", "C"},
      {"", "fi_FI", "C", "fi_FI"},
      {"", "", "ja_JP", "ja_JP"},
      {"en_US", nullptr, "", "en_US"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("LC_ALL '") + (c.All ? c.All : "(unset)") + "' category '" +
                 (c.Category ? c.Category : "(unset)") + "' LANG '" +
                 (c.Lang ? c.Lang : "(unset)") + "'");
    EXPECT_EQ(platform::LocaleNameInForce(c.All, c.Category, c.Lang), c.InForce);
  }
}

// The time separator is what lies between the hours and the minutes of the
// locale's time format, as the C library's locales write it.
TEST(Regional, TimeSeparatorOfFormat) {
  const struct {
    const char* Format;
    const char* Separator;
  } cases[] = {
      {"%H:%M:%S", ":"},                    // most locales
      {"%H.%M.%S", "."},                    // fi_FI
      {"%I:%M:%S %p", ":"},                 // en_US: the 12-hour clock
      {"%p %I\xc2\xa0h %M", "\xc2\xa0h "},  // a unit word, which the choice refuses
      {"%Hh%Mm%Ss", "h"},
      {"%H%M", ""},   // nothing between them
      {"%M:%H", ""},  // the minutes before the hours
      {"%H:%S", ""},  // no minutes
      {"%T", ""},     // neither written out
      {"", ""},
      {"%I:%H:%M", ":"},  // %H is looked for before %I
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    EXPECT_EQ(platform::TimeSeparatorOfFormat(c.Format), c.Separator);
  }
}

// A figure of /proc/meminfo or /proc/self/status: only a key that starts a
// line counts, and the figure is in kB.
TEST(ProcFigures, KilobyteFigureOfAKeyThatStartsALine) {
  const std::string meminfo =
      "MemTotal:        8025436 kB\n"
      "MemFree:          512000 kB\n"
      "HugePages_Total:       0\n"
      "Committed_AS:    2048 kB\n"
      "VmSize:\t   1234 kB\n";
  const struct {
    const char* Key;
    uint64_t Bytes;
  } cases[] = {
      {"MemTotal", 8025436ull * 1024},
      {"MemFree", 512000ull * 1024},
      {"Total", 0},  // only inside HugePages_Total
      {"Committed_AS", 2048ull * 1024},
      {"VmSize", 1234ull * 1024},
      {"MemAvailable", 0},  // missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Key);
    EXPECT_EQ(platform::KilobyteFigure(meminfo, c.Key), c.Bytes);
  }
  EXPECT_EQ(platform::KilobyteFigure("", "MemTotal"), 0u);
  EXPECT_EQ(platform::Remaining(100, 30), 70u);
  EXPECT_EQ(platform::Remaining(100, 130), 0u);
}

}  // namespace
