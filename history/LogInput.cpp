#include "LogInput.h"

#include <algorithm>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace history {

namespace {

// A regular file that does not start with gzip's magic bytes; a pipe, a
// device or a file that cannot be read that way goes through zlib, which
// reads both kinds.
bool bPlainFile(int file) {
  unsigned char magic[2] = {};
  const ssize_t count = pread(file, magic, sizeof magic, 0);
  return count >= 0 && !(count == 2 && magic[0] == 0x1f && magic[1] == 0x8b);
}

// A pipe or a device gives its bytes to one reader only: zlib reads it
// through the descriptor at hand, since a second opening would lose what
// was read or written in between.
bool bStream(int file) {
  struct stat status {};
  return fstat(file, &status) == 0 &&
         (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode));
}

}  // namespace

// The buffer stays small enough to be in the processor's cache when the
// lines that were just read into it are parsed.
TLineSource::TLineSource(const std::string& path)
    : Name(path == "-" ? "(standard input)" : path), FBuffer(192 * 1024) {
  if (path == "-") {
    FFile = gzdopen(dup(STDIN_FILENO), "rb");
  } else {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0 && bPlainFile(file)) {
      FPlain = file;
      return;
    }
    if (file >= 0 && bStream(file)) {
      FFile = gzdopen(file, "rb");
    } else {
      // zlib names the file in its messages: it opens it by its name again.
      if (file >= 0) close(file);
      FFile = gzopen(path.c_str(), "rb");
    }
  }
  if (FFile == nullptr) throw EHistoryInput(Name + ": " + std::strerror(errno));
  gzbuffer(FFile, 256 * 1024);
}

TLineSource::~TLineSource() {
  if (FFile != nullptr) gzclose(FFile);
  if (FPlain >= 0) close(FPlain);
}

// Up to size bytes; 0 at the end.
size_t TLineSource::Read(char* into, size_t size) {
  if (FPlain >= 0) {
    ssize_t count;
    do count = read(FPlain, into, size);
    while (count < 0 && errno == EINTR);
    if (count < 0) throw EHistoryInput(Name + ": " + std::strerror(errno));
    return static_cast<size_t>(count);
  }
  const int count = gzread(FFile, into, static_cast<unsigned>(size));
  int error = Z_OK;
  const char* message = gzerror(FFile, &error);
  // A gzip file cut short ends with Z_BUF_ERROR: part of the record is missing.
  if (count < 0 || (count == 0 && error != Z_OK)) throw EHistoryInput(Name + ": " + message);
  return static_cast<size_t>(count);
}

// Moves what is left to the front and reads more after it.
bool TLineSource::Fill() {
  if (FAtEnd) return false;
  std::memmove(FBuffer.data(), FBuffer.data() + FStart, FEnd - FStart);
  FEnd -= FStart;
  FStart = 0;
  FNextEnd = nullptr;
  const size_t count = Read(FBuffer.data() + FEnd, FBuffer.size() - FEnd);
  FAtEnd = count == 0;
  FEnd += count;
  return count > 0;
}

// The next line when the one after the last was not yet found in the buffer.
bool TLineSource::NextAfterRead(std::string_view& line) {
  for (;;) {
    const char* const end = FindLineEnd();
    if (end != nullptr || (FAtEnd && FStart < FEnd)) {
      Take(end != nullptr ? end : FBuffer.data() + FEnd, line);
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
  if (FSeenLastSource == pending.Source.get() && !pending.Source->bHoldsNextLine()) KeepSeenLast();
  std::string_view text;
  pending.bHas = pending.Source->Next(text);
  if (!pending.bHas) return;
  pending.Line.Text = text;
  pending.Line.Source = pending.Source.get();
  pending.Line.bTooLong = pending.Source->bTooLong;
  if (pending.Line.bTooLong)
    pending.Line.Line = TLogLine{};
  else
    ReadLogLine(text, pending.Line.Line);
}

// The newest line of the stamp is compared where it lies in its source's
// buffer; it is copied only before that buffer moves, or when a line of the
// same stamp follows.
void TMergedInput::KeepSeenLast() {
  if (FSeenLastSource == nullptr) return;
  FSeenText.append(FSeenLast);
  FSeenLengths.push_back(FSeenLast.size());
  FSeenLastSource = nullptr;
}

// Copies of a line carry the same time stamp: only the lines of the
// current stamp are kept to compare with.
bool TMergedInput::bDuplicate(const TInputLine& line) {
  if (line.Line.Kind == TMessageKind::Malformed) return false;
  if (line.Line.TimeMs != FSeenTimeMs) {
    FSeenTimeMs = line.Line.TimeMs;
    FSeenText.clear();
    FSeenLengths.clear();
  } else if (bSeen(line.Text)) {
    return true;
  }
  FSeenLast = line.Text;
  FSeenLastSource = line.Source;
  return false;
}

// Whether a line of the current stamp came before; when not, the newest
// line is kept with the others, as another line of the stamp follows it.
bool TMergedInput::bSeen(std::string_view text) {
  if (FSeenLastSource != nullptr && FSeenLast == text) return true;
  for (size_t i = 0, at = 0; i < FSeenLengths.size(); at += FSeenLengths[i++]) {
    if (FSeenLengths[i] == text.size() &&
        std::memcmp(FSeenText.data() + at, text.data(), text.size()) == 0)
      return true;
  }
  KeepSeenLast();
  return false;
}

// Each file is read in its own order; across files the earliest line
// goes first.
TMergedInput::TPending* TMergedInput::Earliest() {
  TPending* first = nullptr;
  for (TPending& pending : FPending) {
    if (pending.bHas && (first == nullptr || pending.Line.Line.TimeMs < first->Line.Line.TimeMs))
      first = &pending;
  }
  return first;
}

const TInputLine* TMergedInput::Next() {
  // The line given last stays valid until its source reads on.
  if (FGiven != nullptr) Advance(*FGiven);
  FGiven = nullptr;
  for (TPending* first = Earliest(); first != nullptr; first = Earliest()) {
    if (!bDuplicate(first->Line)) {
      FGiven = first;
      return &first->Line;
    }
    ++Duplicates;
    Advance(*first);
  }
  return nullptr;
}

}  // namespace history
