// Any bytes as one or two stored files, read by the merged input of the
// history program with a window of its own: the reading never fails, and
// reading the files twice over (each named twice, as overlapping copies
// of one receiver's files are) gives the same links as reading them once,
// as every line of the second reading is a copy (where the readings tell
// copies apart: see TClearReading).
//
// Input: the window (1 byte: that many times 5 s, at least 1 s), where the
// second file starts (2 bytes; 0, or past the end: a single file), then
// the files' text.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "HistoryBuilder.h"
#include "LogInput.h"

namespace {

const std::string& Folder();
void RemoveFolder() { std::filesystem::remove_all(Folder()); }

// A folder of its own, made once for the run and removed at its end.
const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/fuzz_merged_input.XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  // Registered after the folder's name, so that it runs before the name goes.
  [[maybe_unused]] static const int registered = std::atexit(RemoveFolder);
  return folder;
}

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = Folder() + "/" + name;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!file) std::abort();
  return path;
}

// Whether a reading's lines tell their copies apart: its monitor lines
// came in the order of their time, and no numbered message came twice
// within moments (which one file holds as two messages, and a second copy
// of the file cannot tell from copies).
class TClearReading {
 public:
  void Given(const history::TInputLine& line) {
    if (!history::IsMonitorLine(line.Line)) return;
    bClear = bClear && line.OrderMs >= FLatestMs;
    FLatestMs = std::max(FLatestMs, line.OrderMs);
    if (line.Line.Sequence < 0) return;
    std::string key(line.Line.HostName);
    key.append(1, '\0').append(line.Line.Sender).append(1, '\0');
    key.append(std::to_string(line.Line.Sequence)).append(1, static_cast<char>(line.Line.Kind));
    const auto [at, bNew] = FSeenMs.emplace(key, line.Line.TimeMs);
    bClear = bClear && (bNew || line.Line.TimeMs - at->second > history::TLineSource::CopyMs);
    at->second = line.Line.TimeMs;
  }
  bool bClear = true;

 private:
  int64_t FLatestMs = INT64_MIN;
  std::map<std::string, int64_t> FSeenMs;
};

// The links as the program puts them together: a reading that learns
// more starts over with a new builder; late and malformed lines are left out.
history::THistoryBuilder ReadLinks(const std::vector<std::string>& paths, int64_t windowMs,
                                   bool& bClear) {
  history::TMergedInput input(paths, windowMs);
  if (!input.Failures.empty()) std::abort();
  history::THistoryBuilder builder;
  TClearReading reading;
  do {
    builder = history::THistoryBuilder();
    reading = TClearReading();
    while (const history::TInputLine* line = input.Next()) {
      if (line->bOutOfWindow || line->Line.Kind == history::TMessageKind::Malformed) continue;
      reading.Given(*line);
      builder.Add(line->Line, line->Machine);
    }
  } while (input.StartOver());
  builder.Finish();
  bClear = reading.bClear;
  return builder;
}

bool SameOutage(const history::TOutage& a, const history::TOutage& b) {
  return a.StartMs == b.StartMs && a.EndMs == b.EndMs && a.MonitorDeltaS == b.MonitorDeltaS &&
         a.bDeltaAgrees == b.bDeltaAgrees && a.bOpen == b.bOpen && a.bCut == b.bCut &&
         a.CutBy == b.CutBy;
}

bool SameLink(const history::TLinkHistory& a, const history::TLinkHistory& b) {
  if (a.Host != b.Host || a.Target != b.Target || a.Sender != b.Sender ||
      a.UnconfirmedFromMs != b.UnconfirmedFromMs || a.Changes.size() != b.Changes.size() ||
      a.Outages.size() != b.Outages.size())
    return false;
  for (size_t i = 0; i < a.Changes.size(); ++i)
    if (a.Changes[i].TimeMs != b.Changes[i].TimeMs || a.Changes[i].State != b.Changes[i].State)
      return false;
  for (size_t i = 0; i < a.Outages.size(); ++i)
    if (!SameOutage(a.Outages[i], b.Outages[i])) return false;
  return true;
}

bool SameLinks(const history::THistoryBuilder& a, const history::THistoryBuilder& b) {
  if (a.Links().size() != b.Links().size()) return false;
  for (auto i = a.Links().begin(), j = b.Links().begin(); i != a.Links().end(); ++i, ++j)
    if (i->first != j->first || !SameLink(i->second, j->second)) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TFuzzReader reader(data, size);
  const int64_t windowMs = std::max<int64_t>(1000, static_cast<int64_t>(reader.Number(1)) * 5000);
  const size_t second = static_cast<size_t>(reader.Number(2));
  const std::string text = reader.Rest();
  std::vector<std::string> paths;
  if (second == 0 || second >= text.size()) {
    paths = {WriteFile("one", text)};
  } else {
    paths = {WriteFile("one", text.substr(0, second)), WriteFile("two", text.substr(second))};
  }
  bool bClear = true, bAgainClear = true;
  const history::THistoryBuilder once = ReadLinks(paths, windowMs, bClear);
  std::vector<std::string> twice = paths;
  twice.insert(twice.end(), paths.begin(), paths.end());
  const history::THistoryBuilder again = ReadLinks(twice, windowMs, bAgainClear);
  // Another machine's line a moment before the line before it comes where
  // it stands, and a copy of a line without a number is told only among
  // the lines of its time: the readings are compared where both are clear.
  if (bClear && bAgainClear && !SameLinks(once, again)) std::abort();
  return 0;
}
