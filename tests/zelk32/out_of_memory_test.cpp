// The operations that catch their own failures keep their promise when
// memory runs out, also when even the record of the failure cannot be
// built: every allocation fails from a chosen one onwards, for each choice
// from the first allocation of the call to past its last.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "FailingAllocator.h"
#include "FakeLibraryEnvironment.h"
#include "ProgramVersion.h"
#include "Zelk32.h"
#include "report_temp_dir.h"

namespace {

struct TOutOfMemoryCase {
  const char* Name;
  std::function<void()> Prepare;  // before each call, with memory to spare
  std::function<void()> Call;     // stores its result without allocating
  std::function<bool()> KeptPromise;
};

// Runs the call once to count its allocations, then once for every first
// failing allocation up to that count.
void RunWithMemoryRunningOut(const TOutOfMemoryCase& c) {
  SCOPED_TRACE(c.Name);
  c.Prepare();
  failingalloc::Count();
  c.Call();
  const size_t allocations = failingalloc::Disarm();
  ASSERT_GT(allocations, 0u);
  for (size_t first = 0; first <= allocations; ++first) {
    bool escaped = false;
    c.Prepare();
    failingalloc::FailFrom(first);
    try {
      c.Call();
    } catch (...) {
      escaped = true;
    }
    failingalloc::Disarm();
    EXPECT_FALSE(escaped) << "allocations from number " << first << " on failing";
    EXPECT_TRUE(c.KeptPromise()) << "allocations from number " << first << " on failing";
    EXPECT_EQ(GlobalSettings.CallDepth, 0);
  }
}

TEST(OutOfMemory, OperationsCatchingTheirOwnFailuresKeepTheirPromise) {
  const TTempDir folder;
  GlobalSettings.SelfName = "VORLIND";
  GlobalSettings.Version = VORLIND_VERSION;
  GlobalSettings.ExceptionFolder = folder.Path + "/";
  TFakeLibraryEnvironment fake;
  fake.Tone = [](uint32_t, uint32_t) {};  // silent, and without memory of its own
  // A name too long to be held without memory of its own; set only in the
  // private host-name namespace that the test runs in.
  char ownName[256] = {};
  gethostname(ownName, sizeof ownName - 1);
  ASSERT_STREQ(ownName, "vorlind-test");
  const std::string longName = "a-host-name-too-long-to-be-short";
  ASSERT_EQ(sethostname(longName.c_str(), longName.size()), 0);
  gethostname(ownName, sizeof ownName - 1);
  const std::string former = "FORMER-NAME-LONGER-THAN-SHORT";
  const std::string longText(200, 'x');
  std::string text;
  int32_t result = 1;
  tMemoryStatus memory;

  const TOutOfMemoryCase cases[] = {
      {"GetMemoryStatus", [&] { memory = tMemoryStatus{}; }, [&] { GetMemoryStatus(memory); },
       [&] { return !memory.Valid || memory.TotalVirtual > 0; }},
      {"GetHostName", [&] { GlobalSettings.HostName = former; }, [&] { text = GetHostName(); },
       [&] {
         return (text == ownName && GlobalSettings.HostName == ownName) ||
                (text.empty() && GlobalSettings.HostName == former);
       }},
      {"UniticastUDPPacket", [&] { result = 1; },
       [&] { result = UniticastUDPPacket(longText, "127.0.0.1", 9); },
       [&] { return result == 0 || result == -2; }},
      {"BooleanTStr", [&] { text = "unset"; }, [&] { text = BooleanTStr(true, longText, "Down"); },
       [&] { return text == longText || text == "Exception"; }},
  };
  for (const TOutOfMemoryCase& c : cases) RunWithMemoryRunningOut(c);
  GlobalSettings = tGlobalSettings{};
}

}  // namespace
