#include "LogInput.h"

#include <algorithm>
#include <cstring>

#include <unistd.h>

namespace history {

TLineSource::TLineSource(const std::string& path)
    : Name(path == "-" ? "(standard input)" : path), FBuffer(1024 * 1024) {
  FFile = path == "-" ? gzdopen(dup(STDIN_FILENO), "rb") : gzopen(path.c_str(), "rb");
  if (FFile == nullptr) throw EHistoryInput(Name + ": " + std::strerror(errno));
  gzbuffer(FFile, 256 * 1024);
}

TLineSource::~TLineSource() { gzclose(FFile); }

// Moves what is left to the front and reads more after it.
bool TLineSource::Fill() {
  if (FAtEnd) return false;
  std::memmove(FBuffer.data(), FBuffer.data() + FStart, FEnd - FStart);
  FEnd -= FStart;
  FStart = 0;
  const int count =
      gzread(FFile, FBuffer.data() + FEnd, static_cast<unsigned>(FBuffer.size() - FEnd));
  int error = Z_OK;
  const char* message = gzerror(FFile, &error);
  // A gzip file cut short ends with Z_BUF_ERROR: part of the record is missing.
  if (count < 0 || (count == 0 && error != Z_OK)) throw EHistoryInput(Name + ": " + message);
  FAtEnd = count == 0;
  FEnd += static_cast<size_t>(count);
  return count > 0;
}

bool TLineSource::Next(std::string_view& line) {
  for (;;) {
    const char* start = FBuffer.data() + FStart;
    const char* end = static_cast<const char*>(std::memchr(start, '\n', FEnd - FStart));
    if (end != nullptr || (FAtEnd && FStart < FEnd)) {
      if (end == nullptr) end = FBuffer.data() + FEnd;
      line = std::string_view(start, static_cast<size_t>(end - start));
      if (line.ends_with('\r')) line.remove_suffix(1);
      FStart = std::min(FEnd, static_cast<size_t>(end - FBuffer.data()) + 1);
      bTooLong = FSkipping || line.size() > MaxLine;
      FSkipping = false;
      ++LineNumber;
      return true;
    }
    if (FEnd - FStart > MaxLine) {  // a line too long to keep: drop what came so far
      FSkipping = true;
      FStart = FEnd;
    }
    if (!Fill() && FStart == FEnd) return false;
  }
}

TMergedInput::TMergedInput(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    FPending.push_back({std::make_unique<TLineSource>(path), {}, false});
  }
  for (TPending& pending : FPending) Advance(pending);
}

void TMergedInput::Advance(TPending& pending) {
  std::string_view text;
  pending.bHas = pending.Source->Next(text);
  if (!pending.bHas) return;
  pending.Line.Text = text;
  pending.Line.Source = pending.Source.get();
  pending.Line.bTooLong = pending.Source->bTooLong;
  pending.Line.Line = pending.Line.bTooLong ? TLogLine{} : ParseLogLine(text);
}

// Copies of a line carry the same time stamp: only the lines of the
// current stamp are kept to compare with.
bool TMergedInput::bDuplicate(const TInputLine& line) {
  if (line.Line.Kind == TMessageKind::Malformed) return false;
  if (line.Line.TimeMs != FSeenTimeMs) {
    FSeenTimeMs = line.Line.TimeMs;
    FSeenCount = 0;
  }
  const auto seen = FSeenAtTime.begin() + static_cast<ptrdiff_t>(FSeenCount);
  if (std::find(FSeenAtTime.begin(), seen, line.Text) != seen) return true;
  if (FSeenCount == FSeenAtTime.size()) FSeenAtTime.emplace_back();
  FSeenAtTime[FSeenCount++].assign(line.Text);
  return false;
}

// Each file is read in its own order; across files the earliest line
// goes first.
bool TMergedInput::Next(TInputLine& line) {
  // The line given last stays valid until its source reads on.
  if (FGiven != nullptr) Advance(*FGiven);
  FGiven = nullptr;
  for (;;) {
    TPending* first = nullptr;
    for (TPending& pending : FPending) {
      if (pending.bHas && (first == nullptr || pending.Line.Line.TimeMs < first->Line.Line.TimeMs))
        first = &pending;
    }
    if (first == nullptr) return false;
    line = first->Line;
    if (!bDuplicate(line)) {
      FGiven = first;
      return true;
    }
    ++Duplicates;
    Advance(*first);
  }
}

}  // namespace history
