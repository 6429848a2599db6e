// BooleanTStr reports a failing allocation and still returns a text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "FailingAllocator.h"
#include "FakeLibraryEnvironment.h"
#include "Zelk32.h"

namespace {

TEST(BooleanTStr, AFailingAllocationIsReportedAndGivesException) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "vorlind-bool";
  std::filesystem::create_directories(folder);
  GlobalSettings.SelfName = "VORLIND";
  GlobalSettings.ExceptionFolder = folder.string() + "/";
  TFakeLibraryEnvironment fake;
  const std::string longText(200, 'x');

  // 201 bytes are the 200 characters and their closing zero, so the failure is aimed at a copy of
  // the long text, which does not fit into a string's internal buffer.
  failingalloc::FailNextOfSize(longText.size() + 1);
  EXPECT_EQ(BooleanTStr(true, longText, "Down"), "Exception");

  std::vector<std::filesystem::path> reports(std::filesystem::directory_iterator(folder), {});
  ASSERT_EQ(reports.size(), 1u);
  std::stringstream text;
  text << std::ifstream(reports[0], std::ios::binary).rdbuf();
  EXPECT_NE(text.str().find("<Function>zelk32.BooleanTStr:0</Function>\r\n"), std::string::npos);
  EXPECT_NE(text.str().find("<ClassName>EOutOfMemory</ClassName>\r\n"), std::string::npos);
  EXPECT_NE(text.str().find("<e.Message>Out of memory</e.Message>\r\n"), std::string::npos);
  // One alarm is four tones, so the failure was sounded once.
  EXPECT_EQ(fake.Tones.size(), 4u);
  EXPECT_EQ(GlobalSettings.CallDepth, 0);
  // The folder has a fixed name and the test counts exactly one report in it, so a file left
  // behind would upset the next run.
  std::filesystem::remove_all(folder);
}

}  // namespace
