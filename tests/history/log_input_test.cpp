// The merged reading of stored files: the order it gives lines in, what it
// takes for copies, and what it does with a file that goes back in time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HistoryLines.h"
#include "HistoryMain.h"
#include "LogInput.h"

namespace history {
namespace {

using namespace history::test;
namespace fs = std::filesystem;

class LogInputTest : public ::testing::Test {
 protected:
  fs::path Folder;

  void SetUp() override {
    char pattern[] = "/tmp/vorlind-input-XXXXXX";
    Folder = mkdtemp(pattern);
  }
  void TearDown() override { fs::remove_all(Folder); }

  std::string Write(const std::string& name, const std::vector<std::string>& lines) {
    const std::string path = (Folder / name).string();
    std::ofstream file(path, std::ios::binary);
    for (const std::string& line : lines) file << line << "\n";
    return path;
  }
};

// What the reading gave, as the builder would take it: each line's
// number, "L" before the number of a line left out as late, "C" before
// that of a copy from another address.
struct TGiven {
  std::string Order;
  uint64_t Duplicates = 0, Readings = 1;
};

TGiven ReadAll(const std::vector<std::string>& paths) {
  TMergedInput input(paths);
  TGiven given;
  for (;;) {
    given.Order.clear();
    while (const TInputLine* line = input.Next()) {
      given.Order += std::string(line->bOutOfWindow ? "L" : "") + (line->bCopy ? "C" : "") +
                     std::to_string(line->Line.Sequence) + " ";
    }
    if (!input.StartOver()) break;
    ++given.Readings;
  }
  given.Duplicates = input.Duplicates;
  return given;
}

// Names of every size the hash reads in its own way (none, 1-3, 4-7, 8-16
// bytes and longer), each beside names that differ from it in one byte only.
TEST(Machines, NumberEachNameOnceInTheOrderTheyCame) {
  std::vector<std::string> names;
  for (const std::string& base :
       {std::string(), std::string("a"), std::string("abc"), std::string("abcd"),
        std::string("site-12"), std::string("site-123"), std::string("10.200.3.161"),
        std::string("router-frankfurt"), std::string("router-frankfurt-1"), std::string(40, 'x'),
        std::string("a\0b", 3)}) {
    names.push_back(base);
    for (size_t at : {size_t{0}, base.size() / 2, base.size() - 1}) {
      if (base.empty()) break;
      std::string changed = base;
      changed[at] ^= 1;
      names.push_back(changed);
    }
    names.push_back(base + '\0');
  }
  for (int i = 0; i < 3000; ++i) names.push_back("host-" + std::to_string(i));  // grows it
  std::vector<std::string> distinct;
  for (const std::string& name : names)
    if (std::find(distinct.begin(), distinct.end(), name) == distinct.end())
      distinct.push_back(name);
  TMachines machines;
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < distinct.size(); ++i)
      EXPECT_EQ(machines.Number(distinct[i]), i) << "\"" << distinct[i] << "\", pass " << pass;
  }
  EXPECT_EQ(machines.Count(), distinct.size());
}

TEST_F(LogInputTest, LinesComeInTheOrderOfTimeAndOfTheirRun) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Lines;
    const char* Order;
    uint64_t Readings;
  };
  const TCase cases[] = {
      {"in order",
       {Started(100), Up(101, 2, "0s"), Down(140, 3, "39s"), Up(150, 4, "10s")},
       "1 2 3 4 ",
       1},
      {"a swapped Down and Up, read again in order",
       {Started(100), Up(101, 2, "0s"), Up(150, 4, "10s"), Down(140, 3, "39s")},
       "1 2 3 4 ",
       2},
      {"a stamp a moment early within a run: the numbers' order",
       {Started(100), Up(100.010, 2, "0s"), Down(100.008, 3, "0s")},
       "1 2 3 ",
       1},
      {"a later run's last line, then an earlier run's next number: by their stamps",
       {Started(100), Up(101, 2, "0s"), Stopped(200, 3), Up(160, 4, "0s"), Stopped(161, 5)},
       "1 2 4 5 3 ",
       2},
      {"another machine a moment back: as it stands",
       {Up(100.010, 2, "0s"), Up(100.008, 7, "0s", "10.0.0.3", "dns")},
       "2 7 ",
       1},
      {"back by more than the window and on from there: two parts",
       {Up(1000, 10, "0s"), Up(1003, 11, "0s"), Up(100, 2, "0s"), Up(103, 3, "0s")},
       "2 3 10 11 ",
       2},
      {"one line back by more than the window: late",
       {Up(1000, 10, "0s"), Up(100, 2, "0s"), Up(1003, 11, "0s")},
       "10 L2 11 ",
       1},
  };
  for (const TCase& test : cases) {
    const TGiven given = ReadAll({Write("one.log", test.Lines)});
    EXPECT_EQ(given.Order, test.Order) << test.Name;
    EXPECT_EQ(given.Readings, test.Readings) << test.Name;
  }
}

TEST_F(LogInputTest, CopiesOfAMessageCountOnce) {
  const std::vector<std::string> first = {Started(100), Up(100.5, 2, "0s"), Down(140, 3, "39s")};
  const std::vector<std::string> later = {Started(100.003), Up(100.503, 2, "0s"),
                                          Down(140.003, 3, "39s")};
  const std::string a = Write("a.log", first), b = Write("b.log", later);
  for (const auto& paths : {std::vector{a, b}, std::vector{b, a}}) {
    const TGiven given = ReadAll(paths);
    EXPECT_EQ(given.Order, "1 2 3 ");
    EXPECT_EQ(given.Duplicates, 3u);
  }
  // From a second address of the machine, in the same file.
  const TGiven addresses = ReadAll({Write(
      "addresses.log", {Started(100), Started(100.001, "gw", "10.0.0.9"), Up(100.5, 2, "0s")})});
  EXPECT_EQ(addresses.Order, "1 C1 2 ");
  EXPECT_EQ(addresses.Duplicates, 1u);
  // Two monitors of one machine started together, from one address, are two.
  const TGiven together =
      ReadAll({Write("together.log", {Started(100), Started(100.002), Up(100.5, 2, "0s"),
                                      Up(100.6, 2, "0s", "10.0.0.3")})});
  EXPECT_EQ(together.Order, "1 1 2 2 ");
  EXPECT_EQ(together.Duplicates, 0u);
  // And from two addresses: their state lines differ in their targets.
  const std::string upText = " is Up. Bytes Rx=72. Time=0ms. Link change delta=0s.";
  const TGiven apart = ReadAll(
      {Write("apart.log", {Message(100.5, 2, "10.0.0.2" + upText, 20000, "gw", "10.0.0.1"),
                           Message(100.6, 2, "10.0.0.3" + upText, 20000, "gw", "10.0.0.9")})});
  EXPECT_EQ(apart.Order, "2 2 ");
  EXPECT_EQ(apart.Duplicates, 0u);
  // The journal's lines carry no numbers: two exports of it that overlap
  // are copies line by line, also where lines of no monitor and of other
  // times (a boot marker) come between.
  const std::string journal = Write(
      "journal.log", {"2026-12-16T00:27:39+0000 host1 systemd[1]: Started vorlind@gw.",
                      "2026-12-16T00:27:40+0000 host1 vorlind[812]: Vorlind v2026.1.22.1439",
                      "2026-12-16T00:27:41+0000 host1 vorlind[812]: 00:27:41 10.0.0.2 is "
                      "Up. Bytes Rx=92. Time=1ms. Link change delta=05m00s.",
                      "-- Boot 0f3c3e9b1e4f4a4c8d1f0e2a3b4c5d6e --",
                      "2026-12-16T00:29:00+0000 host1 vorlind[640]: Vorlind v2026.1.22.1439"});
  const TGiven exports = ReadAll({journal, journal});
  EXPECT_EQ(exports.Order, "-1 -1 -1 -1 -1 -1 -1 ");  // the other lines twice
  EXPECT_EQ(exports.Duplicates, 3u);
}

// Each line twice, as two rules of one receiver store it, over several
// fillings of the read buffer: each line once, also where the buffer is
// filled between a line and its copy, and with the file named twice.
TEST_F(LogInputTest, ALineStoredTwiceComesOnceAcrossTheReadBuffer) {
  std::vector<std::string> lines;
  std::string order;
  for (int i = 0; i < 6000; ++i) {
    const std::string line = Up(100 + i * 0.25, 2 + i, "0s");
    lines.insert(lines.end(), {line, line});
    order += std::to_string(2 + i) + " ";
  }
  const std::string path = Write("twice.log", lines);
  const TGiven once = ReadAll({path});
  EXPECT_TRUE(once.Order == order);  // each number once, in order
  EXPECT_EQ(once.Duplicates, 6000u);
  const TGiven both = ReadAll({path, path});
  EXPECT_TRUE(both.Order == order);
  EXPECT_EQ(both.Duplicates, 18000u);
}

// What the program shows of the files, without the summary's count of them.
std::string Shown(const std::vector<std::string>& paths) {
  std::ostringstream out, err;
  const int code = RunHistory(paths, out, err);
  const std::string said = err.str();
  return std::to_string(code) + "\n" + said.substr(said.find('=')) + out.str();
}

// Real runs' records, rotated into three overlapping parts and concatenated
// newest first, as a glob names them: a run's last line before an earlier
// run's next numbers, whole-second journal stamps, copies of the lines
// where the parts overlap.
TEST_F(LogInputTest, ARotatedSetConcatenatedNewestFirstReadsAsItsFilesOldestFirst) {
  struct TCase {
    const char* Name;
    std::vector<size_t> Parts;  // the lines of each, newest first
  };
  const TCase cases[] = {
      {"restarts.log", {4, 5, 4}},
      {"never-resolving.rsyslog.log", {15, 16, 10}},
      {"never-resolving.journal.log", {16, 17, 9}},
  };
  for (const TCase& test : cases) {
    const std::string whole = std::string(VORLIND_CONCATENATED) + "/" + test.Name;
    std::ifstream file(whole);
    std::vector<std::string> parts;
    for (size_t count : test.Parts) {
      std::vector<std::string> lines(count);
      for (std::string& line : lines) std::getline(file, line);
      parts.insert(parts.begin(), Write(std::to_string(parts.size()) + ".log", lines));
    }
    const std::string oldestFirst = Shown(parts);
    EXPECT_EQ(Shown({whole}), oldestFirst) << test.Name;
    EXPECT_EQ(oldestFirst.find("1970"), std::string::npos) << test.Name << oldestFirst;
  }
}

TEST_F(LogInputTest, AStreamWithoutRoomForItsCopyIsSaidAndTheOthersRead) {
  const std::string other = Write("other.log", {Started(100), Up(101, 2, "0s")});
  const std::string fifo = (Folder / "pipe").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int end = open(fifo.c_str(), O_WRONLY);
    const std::string text = Up(200, 3, "0s") + "\n";
    [[maybe_unused]] const ssize_t written = write(end, text.data(), text.size());
    close(end);
  });
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before != nullptr ? before : "";
  setenv("TMPDIR", (Folder / "missing").c_str(), 1);
  std::ostringstream out, err;
  const int code = RunHistory({other, fifo}, out, err);
  writer.join();
  before != nullptr ? setenv("TMPDIR", kept.c_str(), 1) : unsetenv("TMPDIR");
  EXPECT_EQ(code, ExitUnreadable);
  EXPECT_NE(err.str().find("cannot read " + fifo + ": cannot keep a copy to read it again in "),
            std::string::npos)
      << err.str();
  EXPECT_NE(out.str().find("gw 10.0.0.2"), std::string::npos) << out.str();
}

}  // namespace
}  // namespace history
