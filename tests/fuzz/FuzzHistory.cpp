// Any bytes as the lines of a stored log: each line is read both by the
// reading that takes the monitor's own rsyslog lines at fixed places and by
// the general one, which must agree field by field; then the lines go
// through the history of their links as the program puts it together. The
// lines lie in heap blocks of exactly their size, so a read past one is
// caught.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "HistoryBuilder.h"
#include "LogLine.h"

namespace {

using history::TLogLine;

void Fail(const char* field, std::string_view text) {
  std::fprintf(stderr, "the readings differ in %s for: %.*s\n", field,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

void ExpectSameReading(const TLogLine& fast, const TLogLine& general, std::string_view text) {
  if (fast.Kind != general.Kind) Fail("Kind", text);
  if (fast.Form != general.Form) Fail("Form", text);
  if (fast.Kind == history::TMessageKind::Malformed) return;
  if (fast.TimeMs != general.TimeMs || fast.bWholeSeconds != general.bWholeSeconds)
    Fail("TimeMs", text);
  if (fast.Sender != general.Sender) Fail("Sender", text);
  if (fast.HostName != general.HostName) Fail("HostName", text);
  if (fast.Process != general.Process) Fail("Process", text);
  if (fast.Target != general.Target) Fail("Target", text);
  if (fast.Sequence != general.Sequence) Fail("Sequence", text);
  if (fast.ProbeMs != general.ProbeMs) Fail("ProbeMs", text);
  if (fast.Delta != general.Delta) Fail("Delta", text);
  if (fast.Message != general.Message) Fail("Message", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  history::THistoryBuilder builder;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const size_t length = end - start;
    const std::unique_ptr<char[]> copy(new char[length]);
    std::copy(input.begin() + static_cast<long>(start), input.begin() + static_cast<long>(end),
              copy.get());
    const std::string_view text(copy.get(), length);
    TLogLine fast;
    history::ReadLogLine(text, fast);
    ExpectSameReading(fast, history::ParseLogLineInGeneral(text), text);
    builder.Add(fast);
    start = end + 1;
  }
  builder.Finish();
  for (const auto& [name, link] : builder.Links()) {
    const history::TLinkSummary summary = history::Summarise(link, INT64_MIN, INT64_MAX);
    if (summary.UpMs < 0 || summary.DownMs < 0 || summary.NotMonitoredMs < 0) std::abort();
  }
  return 0;
}
