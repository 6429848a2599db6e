// Any bytes as the lines of a stored log: each line is read (alone, and
// after the lines before it, which must read the same), and the lines
// go through the history of their links as the program puts it together.
// The lines lie in heap blocks of exactly their size, so a read past one
// is caught.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "HistoryBuilder.h"
#include "LogLine.h"
#include "StateLineReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  history::THistoryBuilder builder;
  // Each line also read after the line before, through its kept minute and
  // the reader of the monitor's own state lines, also where it stands in
  // the input, its end found as it is read: the same in every field.
  history::TStampCache stamps;
  history::TLogLine carried;
  for (size_t start = 0; start <= input.size();) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const size_t length = end - start;
    const std::unique_ptr<char[]> copy(new char[length]);
    std::copy(input.begin() + static_cast<long>(start), input.begin() + static_cast<long>(end),
              copy.get());
    const std::string_view text(copy.get(), length);
    const history::TLogLine line = history::ParseLogLine(text);
    history::TLogLine placed;
    const size_t placedSize =
        history::ReadRsyslogStateLine(input.data() + start, input.data() + size, placed, stamps);
    if (placedSize != 0 && !(placedSize == length && placed == line)) std::abort();
    history::ReadLogLine(text, carried, stamps);
    if (!(carried == line)) std::abort();
    builder.Add(line);
    start = end + 1;
  }
  builder.Finish();
  for (const auto& [name, link] : builder.Links()) {
    const history::TLinkSummary summary = history::Summarise(link, INT64_MIN, INT64_MAX);
    if (summary.UpMs < 0 || summary.DownMs < 0 || summary.NotMonitoredMs < 0) std::abort();
  }
  return 0;
}
