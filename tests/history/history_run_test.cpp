// The program as scripts use it: files in any order, gzip, overlaps,
// hostile input, its exit codes and the window and links it shows.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HistoryLines.h"
#include "HistoryMain.h"
#include "HtmlPage.h"

namespace history {
namespace {

using namespace history::test;
namespace fs = std::filesystem;

class HistoryRunTest : public ::testing::Test {
 protected:
  fs::path Folder;
  std::string Out, Err;

  void SetUp() override {
    char pattern[] = "/tmp/vorlind-history-XXXXXX";
    Folder = mkdtemp(pattern);
    setenv("TZ", "UTC", 1);
  }
  void TearDown() override { fs::remove_all(Folder); }

  std::string Write(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = (Folder / name).string();
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (name.ends_with(".gz")) {
      gzFile file = gzopen(path.c_str(), "wb");
      gzwrite(file, text.data(), static_cast<unsigned>(text.size()));
      gzclose(file);
    } else {
      std::ofstream(path, std::ios::binary) << text;
    }
    return path;
  }
  int Run(const std::vector<std::string>& arguments) {
    std::ostringstream out, err;
    const int code = RunHistory(arguments, out, err);
    Out = out.str();
    Err = err.str();
    return code;
  }
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

const std::vector<std::string> Week = {Started(100),
                                       Up(100.01, 2, "0s"),
                                       Down(200, 3, "01m40s"),
                                       Up(216, 4, "16s"),
                                       Down(400, 5, "03m04s"),
                                       Up(420, 6, "20s"),
                                       Up(500, 2, "0s", "10.0.0.9", "other")};

TEST_F(HistoryRunTest, RotatedOverlappingFilesInAnyOrderReadAsOne) {
  const std::string whole = Write("whole.log", Week);
  ASSERT_EQ(Run({"--outages", whole}), ExitOk);
  const std::string expected = Out;
  const std::vector<std::string> older(Week.begin(), Week.begin() + 4);
  const std::vector<std::string> newer(Week.begin() + 2, Week.end());
  ASSERT_EQ(Run({"--outages", Write("vorlind.log", newer), Write("vorlind.log.2.gz", older)}),
            ExitOk);
  EXPECT_EQ(Out, expected);
  EXPECT_NE(Err.find("2 duplicate line(s) dropped"), std::string::npos) << Err;
  EXPECT_NE(Out.find("2026-12-16T00:03:15+00:00  2026-12-16T00:03:36+00:00  21s"),
            std::string::npos)
      << Out;
}

// Copies are compared where they lie in the read buffer: copies on both
// sides of each refill of it (a few MB of lines, each stored twice, and a
// line of the same millisecond that is not a copy) still count exactly.
TEST_F(HistoryRunTest, CopiesAcrossTheReadBufferAreDroppedExactly) {
  std::vector<std::string> lines;
  const int count = 30000;
  for (int k = 0; k < count; ++k) {
    const double seconds = 100 + k * 0.5;
    lines.push_back(Up(seconds, k % 30000 + 1, "0s"));
    lines.push_back(lines.back());
    lines.push_back(Up(seconds, k % 30000 + 1, "0s", "10.0.0.3"));
  }
  ASSERT_EQ(Run({Write("copies.log", lines)}), ExitOk);
  EXPECT_NE(Err.find(std::to_string(2 * count) + " lines read"), std::string::npos) << Err;
  EXPECT_NE(Err.find(std::to_string(count) + " duplicate line(s) dropped"), std::string::npos)
      << Err;
}

TEST_F(HistoryRunTest, MalformedLinesAreCountedOrStopAStrictRun) {
  std::vector<std::string> lines = Week;
  lines.insert(lines.begin() + 2, std::string(1024 * 1024, 'x'));
  lines.insert(lines.begin() + 4, "2026-12-16T00:03:00 CET 10.0.0.1 <0>VORLIND:00003 nonsense");
  const std::string path = Write("hostile.log", lines);
  ASSERT_EQ(Run({path}), ExitOk);
  EXPECT_NE(Err.find("2 malformed line(s) skipped"), std::string::npos) << Err;
  EXPECT_NE(Out.find("gw 10.0.0.2"), std::string::npos);
  ASSERT_EQ(Run({"--strict", path}), ExitMalformed);
  EXPECT_NE(Err.find("hostile.log:3: cannot read this line (too long)"), std::string::npos) << Err;
}

TEST_F(HistoryRunTest, ExitCodesForUnreadableFilesAndWrongOptions) {
  EXPECT_EQ(Run({(Folder / "missing.log").string()}), ExitUnreadable);
  EXPECT_NE(Err.find("missing.log"), std::string::npos);
  const std::string broken = (Folder / "broken.gz").string();
  std::ofstream(broken, std::ios::binary) << std::string("\x1f\x8b\x08\x00garbage", 12);
  EXPECT_EQ(Run({broken}), ExitUnreadable) << Err;
  EXPECT_EQ(Run({"--since", "yesterday", broken}), ExitUsage);
  EXPECT_EQ(Run({"--colour"}), ExitUsage);
}

TEST_F(HistoryRunTest, TheWindowAndTheLinksLimitWhatIsShown) {
  const std::string path = Write("week.log", Week);
  ASSERT_EQ(Run({"--since", "2026-12-16T00:05:00Z", "--link", "gw", path}), ExitOk);
  EXPECT_EQ(Out.find("other"), std::string::npos) << Out;
  EXPECT_NE(Out.find("gw 10.0.0.2  2026-12-16T00:05:00+00:00  2026-12-16T00:08:20+00:00  87.500"),
            std::string::npos)
      << Out;
  ASSERT_EQ(Run({"--outages", "--until", "2026-12-16T00:04", path}), ExitOk);
  EXPECT_EQ(Out.find("00:06:40"), std::string::npos) << Out;
}

TEST_F(HistoryRunTest, ThePageHasARowPerLinkAndAMarkPerOutage) {
  const std::string page = (Folder / "page.html").string();
  ASSERT_EQ(Run({"--html", page, Write("week.log", Week)}), ExitOk);
  const std::string html = ReadFile(page);
  EXPECT_EQ(Count(html, "<tr class=\"link\""), 2u);
  EXPECT_EQ(Count(html, "<tr class=\"outage\""), 2u);
  EXPECT_EQ(html.find("http"), std::string::npos) << "the page loads nothing from outside";
  EXPECT_EQ(html.find("<script"), std::string::npos);
}

// A year of a flapping link would make the table below the timelines as
// long as the log: it lists the longest outages and counts the others.
TEST_F(HistoryRunTest, ThePageListsTheLongestOutagesAndCountsTheRest) {
  std::vector<std::string> lines = {Started(100), Up(100.01, 2, "0s")};
  const int flaps = static_cast<int>(MaxListed) + 5;
  for (int k = 1, sequence = 3; k <= flaps; ++k) {  // the k-th outage lasts 5 + k seconds
    lines.push_back(Down(100.0 * k + 200, sequence++, "0s"));
    lines.push_back(Up(100.0 * k + 200 + k, sequence++, "0s"));
  }
  const std::string page = (Folder / "page.html").string();
  ASSERT_EQ(Run({"--html", page, Write("flaps.log", lines)}), ExitOk) << Err;
  const std::string html = ReadFile(page);
  EXPECT_EQ(Count(html, "<tr class=\"outage\""), MaxListed);
  EXPECT_NE(html.find(std::to_string(flaps) + " outages</summary>"), std::string::npos);
  EXPECT_NE(html.find("5 shorter outages not listed"), std::string::npos);
  EXPECT_EQ(html.find("data-start=\"" + std::to_string(Ms(295)) + "\""), std::string::npos)
      << "the shortest outage is left out";
  EXPECT_NE(html.find("data-start=\"" + std::to_string(Ms(100.0 * flaps + 195)) + "\""),
            std::string::npos)
      << "the longest is listed";
}

}  // namespace
}  // namespace history
