// The program as scripts use it: files in any order, gzip, overlaps,
// hostile input, its exit codes and the window and links it shows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DataReport.h"
#include "HistoryLines.h"
#include "HistoryMain.h"
#include "HtmlPage.h"
#include "ProgramVersion.h"
#include "TextReport.h"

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
  EXPECT_NE(Err.find("+ 2 copies (dropped)"), std::string::npos) << Err;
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
  EXPECT_NE(Err.find(std::to_string(3 * count) + " lines read from 1 file(s) = " +
                     std::to_string(2 * count) + " monitor lines + 0 other + 0 malformed " +
                     "(skipped) + " + std::to_string(count) + " copies (dropped)"),
            std::string::npos)
      << Err;
}

// Monitors of many machines behind one address (a relay): their
// announcements carry neither H="..." nor a number, and each belongs to the
// latest run of that address still without a target; of runs started
// together, to the one whose machine came first.
TEST_F(HistoryRunTest, AnnouncementsOfMachinesBehindOneAddressFindTheirRuns) {
  const int machines = 12;
  std::vector<std::string> lines;
  auto target = [](int k) { return "10.0." + std::to_string(k) + ".2"; };
  auto announcement = [&](double seconds, int k) {
    return At(seconds, "10.0.0.1", "pinging " + target(k) + " with 96 bytes of data...");
  };
  for (int k = 0; k < machines; ++k) lines.push_back(Started(100, "m" + std::to_string(k)));
  for (int k = 0; k < machines; ++k) lines.push_back(announcement(100.001, k));
  for (int k = 0; k < machines; ++k)
    lines.push_back(Up(100.002, 2, "0s", target(k), "m" + std::to_string(k)));
  lines.push_back(Started(200, "m5"));
  lines.push_back(announcement(200.001, 5));
  lines.push_back(Up(200.002, 2, "0s", target(5), "m5"));
  ASSERT_EQ(Run({Write("relay.log", lines)}), ExitOk) << Err;
  EXPECT_EQ(Count(Out, "\nm"), static_cast<size_t>(machines)) << Out;
  for (int k = 0; k < machines; ++k) {
    const std::string name = "m" + std::to_string(k) + " " + target(k);
    EXPECT_NE(
        Out.find("\n" + name + std::string(13 - name.size(), ' ') + "  2026-12-16T00:01:40+00:00"),
        std::string::npos)
        << name << "\n"
        << Out;
  }
}

// A file is read a buffer at a time: lines across the buffer's refills,
// CRLF ends, lines too long to keep (longer than a buffer, and the last
// one, whose end never comes) are each given once, in order; a strict run
// names the first bad line by its number.
TEST_F(HistoryRunTest, EveryLineOfEveryChunkIsGivenOnceInOrder) {
  std::vector<std::string> lines = {Started(100)};
  int malformed = 0;
  for (int k = 0; k < 20000; ++k) {  // about 8 MB, some chunks
    const double seconds = 100.5 + k * 0.5;
    lines.push_back(k % 2 == 0 ? Up(seconds, k + 2, "0s") : Down(seconds, k + 2, "0s"));
    if (k % 3 == 0) lines.back() += "\r";
    if (k % 5000 == 2500) lines.push_back(std::string(1200 * 1024, 'y')), ++malformed;
    if (k == 7000) lines.insert(lines.end(), 40000, "x"), malformed += 40000;
  }
  lines.push_back(std::string(64 * 1024, 'z')), ++malformed;  // as long as a line may be
  const std::string path = Write("chunks.log", lines);
  std::ofstream(path, std::ios::app | std::ios::binary) << std::string(70 * 1024, 'w');
  ++malformed;
  ASSERT_EQ(Run({"--outages", path}), ExitOk);
  EXPECT_NE(Err.find(std::to_string(lines.size() + 1) + " lines read from 1 file(s) = " +
                     std::to_string(lines.size() + 1 - malformed) + " monitor lines + 0 other + " +
                     std::to_string(malformed) + " malformed (skipped)"),
            std::string::npos)
      << Err;
  // Every Down line but the last, still down at the end, is an outage that its Up line ends.
  EXPECT_EQ(Count(Out, "agrees\n"), 9999u) << Out.substr(0, 400);
  ASSERT_EQ(Run({"--strict", path}), ExitMalformed);
  EXPECT_NE(Err.find("chunks.log:2503: cannot read this line (too long): yyyy"), std::string::npos)
      << Err.substr(0, 200);
}

// Lines that start where a read of 256 KiB starts, or end where it ends,
// or end the file there, with or without their line end, are each given
// once.
TEST_F(HistoryRunTest, LinesAtTheEdgesOfChunksAreGivenOnce) {
  struct TCase {
    size_t Stride;    // a state line and a filler of this many bytes in all
    std::string End;  // what the file ends with after its last line end
  };
  const TCase cases[] = {{1024, ""}, {1024, "q"}, {1000, ""}, {1000, "q"}, {1023, ""}};
  for (const TCase& test : cases) {
    std::vector<std::string> lines = {Started(100)};
    const int pairs = 4096;  // 4 MiB with a stride of 1024
    for (int k = 0; k < pairs; ++k) {
      const double seconds = 100.5 + k * 0.5;
      lines.push_back(k % 2 == 0 ? Up(seconds, k + 2, "0s") : Down(seconds, k + 2, "0s"));
      lines.push_back(std::string(test.Stride - lines.back().size() - 2, 'f'));
    }
    // The start message takes the place of the first filler: every stride then begins a state line.
    lines[2].resize(lines[2].size() - lines[0].size() - 1);
    const std::string path = Write("edges.log", lines);
    std::ofstream(path, std::ios::app | std::ios::binary) << test.End;
    ASSERT_EQ(Run({"--outages", path}), ExitOk) << test.Stride;
    const size_t read = lines.size() + (test.End.empty() ? 0 : 1);
    EXPECT_NE(Err.find(std::to_string(read) + " lines read from 1 file(s) = " +
                       std::to_string(pairs + 1) + " monitor lines + 0 other + " +
                       std::to_string(read - pairs - 1) + " malformed"),
              std::string::npos)
        << test.Stride << " " << test.End << ": " << Err;
    EXPECT_EQ(Count(Out, "agrees\n"), static_cast<size_t>(pairs / 2 - 1)) << test.Stride;
  }
}

// A named pipe gives its bytes to one reader: a writer that is done before
// the program reads still has every line read, plain or gzip.
TEST_F(HistoryRunTest, ANamedPipeIsReadThroughOneOpening) {
  const std::string plain = ReadFile(Write("week.log", Week));
  const std::string gzip = ReadFile(Write("week.log.gz", Week));
  signal(SIGPIPE, SIG_IGN);
  for (const std::string* bytes : {&plain, &gzip}) {
    const std::string fifo = (Folder / "pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::thread writer([&] {
      const int end = open(fifo.c_str(), O_WRONLY);
      EXPECT_EQ(write(end, bytes->data(), bytes->size()), static_cast<ssize_t>(bytes->size()));
      close(end);
    });
    const int code = Run({fifo});
    writer.join();
    EXPECT_EQ(code, ExitOk) << Err;
    EXPECT_NE(Err.find(std::to_string(Week.size()) + " lines read"), std::string::npos) << Err;
    fs::remove(fifo);
  }
}

TEST_F(HistoryRunTest, MalformedLinesAreCountedOrStopAStrictRun) {
  std::vector<std::string> lines = Week;
  lines.insert(lines.begin() + 2, std::string(1024 * 1024, 'x'));
  lines.insert(lines.begin() + 4, "2026-12-16T00:03:00 CET 10.0.0.1 <0>VORLIND:00003 nonsense");
  const std::string path = Write("hostile.log", lines);
  ASSERT_EQ(Run({path}), ExitOk);
  EXPECT_NE(Err.find(" + 2 malformed (skipped) + "), std::string::npos) << Err;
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

// A forged line from another address is a link of its own, named in the
// summary; a link whose every probe failed has no availability.
TEST_F(HistoryRunTest, AStrangeSenderAndALinkNeverMonitoredAreSaid) {
  auto ns = [](double seconds, int sequence, const std::string& text, int id) {
    return Message(seconds, sequence, text, id, "ns", "10.0.0.5");
  };
  const std::vector<std::string> lines = {
      Started(100),
      ns(100, 1, "VORLIND.EXE v1.2.3.4 Started.", 71001),
      At(100.001, "10.0.0.5", "pinging nowhere.example with 96 bytes of data..."),
      Up(100.1, 2, "0s"),
      ns(109, 2, "Cannot allocate socket.", 10000),
      ns(118, 3, "Cannot allocate socket.", 10000),
      Down(200, 3, "01m40s"),
      Message(250, 9, "10.0.0.2 is Up. Bytes Rx=72. Time=0ms. Link change delta=50s.", 20000, "gw",
              "10.66.6.6"),
      Up(800, 4, "10m00s")};
  ASSERT_EQ(Run({Write("forged.log", lines)}), ExitOk) << Err;
  EXPECT_NE(Err.find("H=\"gw\" came from 10.66.6.6"), std::string::npos) << Err;
  EXPECT_NE(Err.find("\"gw via 10.66.6.6\""), std::string::npos) << Err;
  EXPECT_NE(Out.find("\ngw 10.0.0.2 "), std::string::npos) << Out;
  EXPECT_NE(Out.find("\ngw via 10.66.6.6 10.0.0.2 "), std::string::npos) << Out;
  const size_t never = Out.find("\nns nowhere.example ");
  ASSERT_NE(never, std::string::npos) << Out;
  EXPECT_NE(Out.substr(never, Out.find('\n', never + 1) - never).find("+00:00  n/a  "),
            std::string::npos)
      << Out;
  ASSERT_EQ(Run({"--outages", Write("forged.log", lines)}), ExitOk) << Err;
  EXPECT_NE(Out.find("2026-12-16T00:03:15+00:00  2026-12-16T00:13:20+00:00  10m05s       agrees"),
            std::string::npos)
      << Out;
}

// The down marks of a page's timelines: per run of outages its first pixel, and
// the hover data that goes with it ("from,length[,count,total]", base 36).
std::vector<std::pair<int, std::string>> DownMarks(const std::string& html) {
  std::vector<std::pair<int, std::string>> marks;
  const std::string head = " data-d=\"";
  for (size_t at = html.find(head, html.find("<div class=\"tl\"")); at != std::string::npos;
       at = html.find(head, at + 1)) {
    const size_t from = at + head.size();
    std::istringstream runs(html.substr(from, html.find('"', from) - from));
    for (std::string run; runs >> run;)  // x,width,from,length[,count,total]
      marks.emplace_back(std::stoi(run), run.substr(run.find(',', run.find(',') + 1) + 1));
  }
  return marks;
}

// What the table below says of a link, between its summary and its end.
std::string Listed(const std::string& html, const std::string& link) {
  const size_t at = html.find("<details data-link=\"" + link + "\">");
  return at == std::string::npos ? "" : html.substr(at, html.find("</details>", at) - at);
}

TEST_F(HistoryRunTest, ThePageHasARowPerLinkAndAMarkPerOutage) {
  const std::string page = (Folder / "page.html").string();
  ASSERT_EQ(Run({"--html", page, Write("week.log", Week)}), ExitOk);
  const std::string html = ReadFile(page);
  EXPECT_EQ(Count(html, "<div class=\"r\" data-link="), 2u);
  const auto marks = DownMarks(html);
  ASSERT_EQ(marks.size(), 2u) << html;
  // The axis runs from 100 s to 500 s; the outages from 195 s to 216 s and from 395 s to 420 s.
  EXPECT_EQ(marks[0], std::make_pair(237, std::string("21aw,g7c")));
  EXPECT_EQ(marks[1], std::make_pair(737, std::string("6bmg,jag")));
  EXPECT_NE(Listed(html, "gw 10.0.0.2")
                .find("2026-12-16T00:03:15+00:00  2026-12-16T00:03:36+00:00  21s     agrees\n"),
            std::string::npos)
      << html;
  EXPECT_EQ(html.find("://"), std::string::npos) << "the page loads nothing from outside";
  EXPECT_EQ(html.find(" src="), std::string::npos);
}

// Outages closer together than a pixel share its mark, which tells how many
// and how long in all.
TEST_F(HistoryRunTest, OutagesWithinAPixelShareOneMark) {
  const std::vector<std::string> lines = {Started(0),
                                          Up(0.01, 2, "0s"),
                                          Down(1000, 3, "16m40s"),
                                          Up(1003, 4, "03s"),
                                          Down(1010, 5, "07s"),
                                          Up(1012, 6, "02s"),
                                          Up(80000, 7, "0s", "10.0.0.9", "other")};
  const std::string page = (Folder / "page.html").string();
  ASSERT_EQ(Run({"--html", page, Write("close.log", lines)}), ExitOk) << Err;
  const auto marks = DownMarks(ReadFile(page));
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].first, 12);  // a pixel is 80 s
  // From 995 s to 1012 s: two outages, of 8 s and 7 s.
  EXPECT_EQ(marks[0].second, "lbqw,d48,2,bko");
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
  EXPECT_EQ(DownMarks(html).size(), static_cast<size_t>(flaps)) << "every outage has its mark";
  const std::string listed = Listed(html, "gw 10.0.0.2");
  const std::string outages = listed.substr(0, listed.find("\n\n"));
  EXPECT_EQ(Count(outages, "\n2026-12-16T"), MaxListed) << listed;
  EXPECT_NE(listed.find(std::to_string(flaps) + " outages</summary>"), std::string::npos);
  EXPECT_NE(outages.find("\n5 shorter outages not listed"), std::string::npos);
  EXPECT_EQ(outages.find("\n2026-12-16T00:04:55+00:00"), std::string::npos)
      << "the shortest outage is left out";
  EXPECT_NE(outages.find("\n2026-12-16T00:53:15+00:00"), std::string::npos)
      << "the longest is listed";
}

// The summary on standard error: every line read is of one kind.
std::string Summary(int monitor, int other, int malformed, int copies = 0) {
  return "vorlind-history: " + std::to_string(monitor + other + malformed + copies) +
         " lines read from 1 file(s) = " + std::to_string(monitor) + " monitor lines + " +
         std::to_string(other) + " other + " + std::to_string(malformed) +
         " malformed (skipped) + " + std::to_string(copies) +
         " copies (dropped) + 0 out of window\n";
}

// The command line as scripts meet it: per case what standard output holds
// (whole, or how it begins), standard error whole, and the status.
TEST_F(HistoryRunTest, EachCommandLineGivesItsOutputsAndStatus) {
  ASSERT_EQ(Run({"--help"}), ExitOk);
  const std::string help = Out, usage = help.substr(0, help.find("Reads "));
  ASSERT_TRUE(usage.starts_with("usage: vorlind-history ")) << help;
  const std::string week = Write("week.log", Week), empty = Write("empty.log", {});
  const std::string garbage = Write("garbage.log", {"x", "\x01\x1b[2J", "-- No entries --"});
  const std::string nothing = "vorlind-history: nothing to show: ";
  struct TCase {
    std::vector<std::string> Arguments;
    int Status;
    std::string Out;  // its start, or all of it when bWhole
    bool bWhole;
    std::string Err;
  };
  const TCase cases[] = {
      {{"--help"}, ExitOk, help, true, ""},
      {{"-h", week}, ExitOk, help, true, ""},
      {{"--version"}, ExitOk, "vorlind-history " + std::string(ProgramVersion) + "\n", true, ""},
      {{"--foo", week}, ExitUsage, "", true, "vorlind-history: unknown option --foo\n" + usage},
      {{"--foo=1"}, ExitUsage, "", true, "vorlind-history: unknown option --foo\n" + usage},
      {{"-x", week}, ExitUsage, "", true, "vorlind-history: unknown option -x\n" + usage},
      {{week, "--html"},
       ExitUsage,
       "",
       true,
       "vorlind-history: option --html needs a value\n" + usage},
      {{"--link=", week},
       ExitUsage,
       "",
       true,
       "vorlind-history: option --link needs a value\n" + usage},
      {{"--format", "xml", week},
       ExitUsage,
       "",
       true,
       "vorlind-history: unknown format \"xml\" (text, csv or json)\n" + usage},
      {{"--strict=yes", week},
       ExitUsage,
       "",
       true,
       "vorlind-history: option --strict takes no value\n" + usage},
      {{"--since", "yesterday", week},
       ExitUsage,
       "",
       true,
       "vorlind-history: cannot read the time \"yesterday\"\n" + usage},
      {{"--", "--outages"},
       ExitUnreadable,
       "",
       true,
       "vorlind-history: cannot read --outages: No such file or directory\n"},
      {{week}, ExitOk, "link" + std::string(12, ' ') + "from ", false, Summary(7, 0, 0)},
      {{"--format=text", "--outages", week},
       ExitOk,
       "link" + std::string(12, ' ') + "start ",
       false,
       Summary(7, 0, 0)},
      {{"--format", "csv", "--link", "gw", week},
       ExitOk,
       "link,host,target,sender,from,from_ms,",
       false,
       Summary(7, 0, 0)},
      {{"--outages", "--format=json", week},
       ExitOk,
       "{\"outages\": [\n{\"link\": \"gw 10.0.0.2\", ",
       false,
       Summary(7, 0, 0)},
      {{"--link", "nosuch", "--link", "gw 10.0.0.3", week},
       ExitNothing,
       "link  from  ",
       false,
       Summary(7, 0, 0) + nothing + "no link matches --link \"nosuch\", \"gw 10.0.0.3\"\n"},
      {{"--since", "2027-01-01", "--format", "json", week},
       ExitNothing,
       "{\"links\": []}\n",
       true,
       Summary(7, 0, 0) + nothing + "no link has a record in the window\n"},
      {{garbage},
       ExitNothing,
       "link  from  ",
       false,
       Summary(0, 1, 2) + nothing + "no line of the input is a monitor's\n"},
      {{"--outages", "--format", "csv", empty},
       ExitNothing,
       "link,host,target,sender,start,start_ms,end,end_ms,length_s,delta_note,monitor_delta_s,"
       "still_down\r\n",
       true,
       Summary(0, 0, 0) + nothing + "no line of the input is a monitor's\n"},
      {{"--strict", garbage},
       ExitMalformed,
       "",
       true,
       "vorlind-history: " + garbage + ":1: cannot read this line: x\n"},
  };
  for (const TCase& test : cases) {
    std::string line;
    for (const std::string& argument : test.Arguments) line += " " + argument;
    EXPECT_EQ(Run(test.Arguments), test.Status) << line << "\n" << Err;
    EXPECT_EQ(test.bWhole ? Out : Out.substr(0, test.Out.size()), test.Out) << line;
    EXPECT_EQ(Err, test.Err) << line;
  }
}

// A page is written also when it has nothing to show, and says so.
TEST_F(HistoryRunTest, APageSaysWhenItHasNothingToShow) {
  const std::string page = (Folder / "page.html").string(), week = Write("week.log", Week);
  const std::vector<std::string> cases[] = {
      {Write("empty.log", {})}, {"--link", "nosuch", week}, {"--since", "2027-01-01", week}};
  for (const std::vector<std::string>& arguments : cases) {
    std::vector<std::string> line = {"--html", page};
    line.insert(line.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(Run(line), ExitNothing) << Err;
    const std::string html = ReadFile(page);
    EXPECT_TRUE(html.starts_with("<!DOCTYPE html>")) << html;
    EXPECT_TRUE(html.ends_with("</body></html>\n")) << html;
    EXPECT_NE(html.find("<p class=\"empty\">Nothing was read: "), std::string::npos) << html;
    fs::remove(page);
  }
}

// Host names and targets come from anyone who can send a datagram: what
// would act on a terminal is shown escaped in the text, in each output and
// in the line a strict run stops at.
TEST_F(HistoryRunTest, ControlCharactersOfHostNamesAndTargetsAreShownEscaped) {
  const std::string host = "ev\x1b[2Jil\x7f\xc2\x9b\xff\\", target = "10.0.0.2\x07";
  const std::string shown = "ev\\x1b[2Jil\\x7f\\xc2\\x9b\\xff\\\\ 10.0.0.2\\x07";
  const std::string path =
      Write("hostile.log", {Started(100, host), Up(100.01, 2, "0s", target, host),
                            Down(200, 3, "01m40s", target, host), Up(216, 4, "16s", target, host)});
  const auto isPlain = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == '\n' || (c >= 0x20 && c < 0x7f); });
  };
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{path}, std::vector<std::string>{"--outages", path}}) {
    ASSERT_EQ(Run(arguments), ExitOk) << Err;
    EXPECT_NE(Out.find("\n" + shown + "  2026-12-16T00:0"), std::string::npos) << Out;
    EXPECT_TRUE(isPlain(Out)) << Out;
  }
  std::ofstream(path, std::ios::app) << "2026-12-16T00:05:00Z 10.0.0.1 \x1b]0;owned\x07\xff\n";
  ASSERT_EQ(Run({"--strict", path}), ExitMalformed);
  EXPECT_NE(
      Err.find(
          ":5: cannot read this line: 2026-12-16T00:05:00Z 10.0.0.1 \\x1b]0;owned\\x07\\xff\n"),
      std::string::npos)
      << Err;
  EXPECT_TRUE(isPlain(Err)) << Err;
  // The name again, from an address its machine did not use: said in the summary.
  std::ofstream(path, std::ios::app)
      << Message(300, 9, target + " is Up. Bytes Rx=72. Time=0ms. Link change delta=01m24s.", 20000,
                 host, "10.66.6.6")
      << "\n";
  ASSERT_EQ(Run({path}), ExitOk) << Err;
  const std::string hostShown = shown.substr(0, shown.find(' '));
  EXPECT_NE(Err.find("H=\"" + hostShown + "\" came from 10.66.6.6"), std::string::npos) << Err;
  EXPECT_NE(Err.find("kept apart as \"" + hostShown + " via 10.66.6.6\""), std::string::npos)
      << Err;
  EXPECT_TRUE(isPlain(Err)) << Err;
}

// What each output makes of outside text: the terminal's escapes, json's
// and csv's own rules; UTF-8 that is not a control character stays.
TEST(OutsideText, EachOutputEscapesByItsOwnRules) {
  struct TCase {
    std::string Text, Printable, Json;
  };
  const TCase cases[] = {
      {"gw-1.example", "gw-1.example", "gw-1.example"},
      {"m\xc3\xbcnchen \xe2\x82\xac", "m\xc3\xbcnchen \xe2\x82\xac", "m\xc3\xbcnchen \xe2\x82\xac"},
      {"a\tb\r\n", "a\\x09b\\x0d\\x0a", "a\\u0009b\\u000d\\u000a"},
      {"\x1b[31m", "\\x1b[31m", "\\u001b[31m"},
      {"del\x7f", "del\\x7f", "del\\u007f"},
      {"csi\xc2\x9b"
       "1m",
       "csi\\xc2\\x9b1m", "csi\\u009b1m"},
      {"nbsp\xc2\xa0", "nbsp\xc2\xa0", "nbsp\xc2\xa0"},
      {"cut\xe2\x82", "cut\\xe2\\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},
      {"overlong\xc0\xaf", "overlong\\xc0\\xaf", "overlong\xef\xbf\xbd\xef\xbf\xbd"},
      {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80",
       "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"beyond\xf4\x90\x80\x80", "beyond\\xf4\\x90\\x80\\x80",
       "beyond\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"four\xf0\x9f\x98\x80", "four\xf0\x9f\x98\x80", "four\xf0\x9f\x98\x80"},
      {"q\"b\\", "q\"b\\\\", "q\\\"b\\\\"},
      {std::string("nul\0", 4), "nul\\x00", "nul\\u0000"},
  };
  for (const TCase& test : cases) {
    EXPECT_EQ(Printable(test.Text), test.Printable) << test.Text;
    EXPECT_EQ(JsonText(test.Text), test.Json) << test.Text;
  }
  const std::pair<std::string, std::string> fields[] = {{"plain", "plain"},
                                                        {"a,b", "\"a,b\""},
                                                        {"say \"x\"", "\"say \"\"x\"\"\""},
                                                        {"two\nlines", "\"two\nlines\""},
                                                        {"cr\r", "\"cr\r\""},
                                                        {"", ""}};
  for (const auto& [text, field] : fields) EXPECT_EQ(CsvField(text), field) << text;
}

// Whatever the bytes, what the text shows is UTF-8 without a control
// character, and json's string is UTF-8 with none unescaped: every one and
// two bytes, and each after a lead byte that waits for more.
TEST(OutsideText, NoBytesReachTheOutputAsControls) {
  const auto isClean = [](const std::string& text) {
    for (size_t at = 0; at < text.size();) {
      const size_t length = Utf8Length(text, at);
      if (length == 0 || IsControl(text, at, length)) return false;
      at += length;
    }
    return true;
  };
  for (int first = 0; first < 256; ++first) {
    for (int second = 0; second < 256; ++second) {
      for (const std::string& lead :
           {std::string(), std::string("\xe2"), std::string("\xf0\x9f")}) {
        const std::string text = lead + static_cast<char>(first) + static_cast<char>(second);
        ASSERT_TRUE(isClean(Printable(text))) << first << " " << second << " " << lead.size();
        ASSERT_TRUE(isClean(JsonText(text))) << first << " " << second << " " << lead.size();
      }
    }
  }
}

// A link without monitored time has no availability: "n/a" in the text,
// after the links that have one.
TEST_F(HistoryRunTest, ALinkWithoutMonitoredTimeComesLastWithoutAvailability) {
  const std::string path = Write(
      "na.log",
      {Started(100, "aa"), At(100.001, "10.0.0.1", "pinging 10.0.0.9 with 96 bytes of data..."),
       Failure(160, 2, "aa"), Started(100), Up(100.01, 2, "0s"), Down(200, 3, "01m40s")});
  ASSERT_EQ(Run({path}), ExitOk) << Err;
  const size_t gw = Out.find("\ngw 10.0.0.2 "), aa = Out.find("\naa 10.0.0.9 ");
  ASSERT_NE(aa, std::string::npos) << Out;
  EXPECT_LT(gw, aa) << Out;
  EXPECT_EQ(Out.substr(aa + 1 + 13 + 2 * 27, 15), "n/a            ") << Out;
  EXPECT_EQ(Out.substr(gw + 1 + 13 + 2 * 27, 15), "94.999         ") << Out;
  ASSERT_EQ(Run({"--format", "json", path}), ExitOk) << Err;
  EXPECT_NE(Out.find("\"host\": \"aa\", \"target\": \"10.0.0.9\", "), std::string::npos) << Out;
  EXPECT_NE(Out.find("\"availability\": null, "), std::string::npos) << Out;
  EXPECT_NE(Out.find("\"availability\": 94.999, "), std::string::npos) << Out;
}

}  // namespace
}  // namespace history
