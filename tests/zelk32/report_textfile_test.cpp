// WriteTextFile: results, byte-for-byte content, append and replace.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "Zelk32.h"
#include "report_temp_dir.h"

namespace {

struct TCall {
  std::string Text;
  bool bAppend;
  int32_t Result;
};

// The calls run in order on one path in a fresh folder, so each sees what the ones before it left.
// No value in After means that the file must not exist at the end.
struct TCase {
  const char* Name;
  std::optional<std::string> Before;  // the file's content, or no file
  std::vector<TCall> Calls;
  std::optional<std::string> After;
};

TEST(WriteTextFile, WritesAppendsAndReplaces) {
  // The length is given because the text holds a zero byte, at which a plain literal would end.
  // The CRLF and the bytes above 127 would show a translation of line ends or characters.
  const std::string bytes("x\0\r\n\xff\x80y", 7);
  // Empty text is refused with -1 in both modes and neither creates nor truncates the file; a
  // successful write returns 0.
  const TCase cases[] = {
      {"empty text, existing file", "old", {{"", false, -1}, {"", true, -1}}, "old"},
      {"empty text, no file", std::nullopt, {{"", false, -1}, {"", true, -1}}, std::nullopt},
      {"append to a missing file", std::nullopt, {{"abc\r\n", true, 0}}, "abc\r\n"},
      {"a then b", std::nullopt, {{"a", true, 0}, {"b", true, 0}}, "ab"},
      {"append to a file", "a", {{"b", true, 0}}, "ab"},
      {"replace a longer file", "a longer old content", {{"new", false, 0}}, "new"},
      {"replace then append", "old", {{"1", false, 0}, {"2", true, 0}}, "12"},
      {"bytes unchanged", std::nullopt, {{bytes, false, 0}}, bytes},
  };
  for (const TCase& c : cases) {
    TTempDir dir;
    const std::string path = dir / "report.xml";
    if (c.Before) WriteFileBytes(path, *c.Before);
    for (const TCall& call : c.Calls) {
      EXPECT_EQ(WriteTextFile(call.Text, path, call.bAppend, "test"), call.Result) << c.Name;
    }
    if (c.After) {
      EXPECT_EQ(ReadFileBytes(path), *c.After) << c.Name;
    } else {
      EXPECT_FALSE(std::filesystem::exists(path)) << c.Name;
    }
  }
}

TEST(WriteTextFile, MissingFolderFailsAndCreatesNothing) {
  TTempDir dir;
  for (const bool bAppend : {false, true}) {
    // Neither mode creates the missing folder; failing to open gives -5.
    EXPECT_EQ(WriteTextFile("x", dir / "missing/report.xml", bAppend, ""), -5);
  }
  EXPECT_TRUE(dir.Entries().empty());
}

TEST(WriteTextFile, DirectoryOfThatNameIsNoFile) {
  TTempDir dir;
  std::filesystem::create_directory(dir / "report.xml");
  for (const bool bAppend : {false, true}) {
    EXPECT_EQ(WriteTextFile("x", dir / "report.xml", bAppend, ""), -5);
  }
  EXPECT_TRUE(std::filesystem::is_directory(dir / "report.xml"));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "report.xml"));
}

size_t OpenDescriptors() {
  // The listing holds a descriptor of its own while it counts, but does so in both counts, so the
  // comparison still holds.
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

TEST(WriteTextFile, FullDiskFailsAndLeavesNoFileOpen) {
  TTempDir dir;
  const size_t before = OpenDescriptors();
  // /dev/full opens normally and refuses the data with "no space left", so this reaches the
  // failure after opening. The next two calls add a failed open and a successful write.
  EXPECT_EQ(WriteTextFile("x", "/dev/full", false, ""), -5);
  EXPECT_EQ(WriteTextFile("x", dir / "missing/report.xml", false, ""), -5);
  EXPECT_EQ(WriteTextFile("x", dir / "report.xml", true, ""), 0);
  EXPECT_EQ(OpenDescriptors(), before);
}

}  // namespace
