#include "LogInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace history {

namespace {

// A daily file's first line is read with little: hundreds of them are
// looked at before any is read on.
constexpr size_t FirstLineBuffer = 4096, ReadBuffer = 256 * 1024;

// A regular file that does not start with gzip's magic bytes; a pipe, a
// device or a file that cannot be read that way goes through zlib, which
// reads both kinds.
bool IsPlainFile(int file) {
  unsigned char magic[2] = {};
  const ssize_t count = pread(file, magic, sizeof magic, 0);
  return count >= 0 && !(count == 2 && magic[0] == 0x1f && magic[1] == 0x8b);
}

// A pipe or a device gives its bytes to one reader only: it is opened
// once and read through that opening, since a second would lose what was
// read or written in between.
bool IsStreamPath(const std::string& path) {
  struct stat status {};
  return path == "-" ||
         (stat(path.c_str(), &status) == 0 &&
          (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode)));
}

}  // namespace

TLineSource::TLineSource(const std::string& path)
    : Name(path == "-" ? "(standard input)" : path), FPath(path), FStream(IsStreamPath(path)) {}

void TLineSource::Open(size_t bufferSize) {
  if (FPlain >= 0 || FFile != nullptr) return;
  if (FPath == "-") {
    FFile = gzdopen(dup(STDIN_FILENO), "rb");
  } else {
    const int file = open(FPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0 && !FStream && IsPlainFile(file)) {
      FPlain = file;
    } else if (file >= 0 && FStream) {
      FFile = gzdopen(file, "rb");
    } else if (file >= 0) {
      // zlib names the file in its messages: it opens it by its name again.
      close(file);
      FFile = gzopen(FPath.c_str(), "rb");
    }
  }
  if (FPlain < 0 && FFile == nullptr) throw EHistoryInput(Name + ": " + std::strerror(errno));
  if (FFile != nullptr) gzbuffer(FFile, static_cast<unsigned>(bufferSize));
  FChunk = bufferSize;
  // A line that fits is always whole in it, with a chunk read after it.
  FBuffer.resize(FChunk + MaxLine + 1);
  FBegin = FEnd = 0;
  FAtEnd = false;
  LineNumber = 0;
}

void TLineSource::Release() {
  if (FFile != nullptr) gzclose(FFile);
  if (FPlain >= 0) close(FPlain);
  FFile = nullptr;
  FPlain = -1;
  std::vector<char>().swap(FBuffer);  // its memory too, not only its bytes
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

// The bytes not yet given to the buffer's start, and a chunk more after them.
void TLineSource::Fill() {
  char* const text = FBuffer.data();
  std::memmove(text, text + FBegin, FEnd - FBegin);
  FEnd -= FBegin;
  FBegin = 0;
  const size_t count = Read(text + FEnd, std::min(FChunk, FBuffer.size() - FEnd));
  FAtEnd = count == 0;
  FEnd += count;
}

// After a line too long to keep: the bytes up to its end go unread.
bool TLineSource::SkipRest() {
  for (;;) {
    const char* const at = FBuffer.data() + FBegin;
    if (const void* found = std::memchr(at, '\n', FEnd - FBegin)) {
      FBegin = static_cast<size_t>(static_cast<const char*>(found) - FBuffer.data()) + 1;
      FSkipping = false;
      return true;
    }
    FBegin = FEnd;
    if (FAtEnd) return false;
    Fill();
  }
}

bool TLineSource::Next(TInputLine& line) {
  if (FSkipping && !SkipRest()) return false;
  std::string_view text;
  bool bTooLong = false;
  for (;;) {
    const char* const at = FBuffer.data() + FBegin;
    const size_t size = FEnd - FBegin;
    if (const void* found = std::memchr(at, '\n', size)) {
      text = std::string_view(at, static_cast<size_t>(static_cast<const char*>(found) - at));
      FBegin += text.size() + 1;
      break;
    }
    if (size > MaxLine) {  // given by its start, which stays in place until the next call
      text = std::string_view(at, 120);
      bTooLong = FSkipping = true;
      FBegin = FEnd;
      break;
    }
    if (FAtEnd) {
      if (size == 0) return false;
      text = std::string_view(at, size);
      FBegin = FEnd;
      break;
    }
    Fill();
  }
  if (text.ends_with('\r')) text.remove_suffix(1);
  ++LineNumber;
  line.Text = text;
  line.Source = this;
  line.bTooLong = bTooLong;
  if (bTooLong)
    line.Line = TLogLine{};
  else
    ReadLogLine(text, line.Line, FStamps);
  return true;
}

TMergedInput::TMergedInput(const std::vector<std::string>& paths) {
  for (size_t i = 0; i < paths.size(); ++i) {
    auto pending = std::make_unique<TPending>();
    pending->Source = std::make_unique<TLineSource>(paths[i]);
    pending->Index = i;
    TLineSource& source = *pending->Source;
    source.Open(source.IsStream() ? ReadBuffer : FirstLineBuffer);
    if (!source.Next(pending->Line)) continue;
    if (source.IsStream()) {
      pending->bOpen = true;
    } else {
      pending->FirstMs = pending->Line.Line.TimeMs;
      pending->FirstText = pending->Line.Text;
      source.Close();
    }
    Push(std::move(pending));
  }
}

// Whether a's line comes after b's: by time, then by text, then by the
// file's name.
bool TMergedInput::IsLater(const std::unique_ptr<TPending>& a, const std::unique_ptr<TPending>& b) {
  if (a->TimeMs() != b->TimeMs()) return a->TimeMs() > b->TimeMs();
  if (const int order = a->Text().compare(b->Text())) return order > 0;
  if (const int order = a->Source->Name.compare(b->Source->Name)) return order > 0;
  return a->Index > b->Index;
}

void TMergedInput::Push(std::unique_ptr<TPending> pending) {
  FHeap.push_back(std::move(pending));
  std::push_heap(FHeap.begin(), FHeap.end(), IsLater);
}

std::unique_ptr<TMergedInput::TPending> TMergedInput::Pop() {
  std::pop_heap(FHeap.begin(), FHeap.end(), IsLater);
  std::unique_ptr<TPending> first = std::move(FHeap.back());
  FHeap.pop_back();
  return first;
}

// A source at its end is closed and let go.
void TMergedInput::Advance(std::unique_ptr<TPending> pending) {
  if (pending->Source->Next(pending->Line)) Push(std::move(pending));
}

// Copies of a line carry the same time stamp: only the lines of the
// current stamp are kept to compare with.
bool TMergedInput::IsDuplicate(const TInputLine& line) {
  if (line.Line.Kind == TMessageKind::Malformed) return false;
  if (line.Line.TimeMs != FSeenTimeMs) {
    FSeenTimeMs = line.Line.TimeMs;
    FSeenText.clear();
    FSeenLengths.clear();
  } else {
    for (size_t i = 0, at = 0; i < FSeenLengths.size(); at += FSeenLengths[i++]) {
      if (FSeenLengths[i] == line.Text.size() &&
          std::memcmp(FSeenText.data() + at, line.Text.data(), line.Text.size()) == 0)
        return true;
    }
  }
  FSeenText.append(line.Text);
  FSeenLengths.push_back(line.Text.size());
  return false;
}

const TInputLine* TMergedInput::Next() {
  // The line given last stays valid until its source reads on. Its next
  // line is mostly the next of all (one file, or files that do not
  // overlap): it is given without going through the heap, unless it is a
  // copy of the line before.
  if (FGiven != nullptr) {
    if (!FGiven->Source->Next(FGiven->Line)) {
      FGiven.reset();
    } else if ((FHeap.empty() || !IsLater(FGiven, FHeap.front())) && !IsDuplicate(FGiven->Line)) {
      return &FGiven->Line;
    } else {
      Push(std::move(FGiven));
    }
  }
  while (!FHeap.empty()) {
    std::unique_ptr<TPending> first = Pop();
    if (!first->bOpen) {  // its first line is due: it is opened, and read from its start
      first->Source->Open(ReadBuffer);
      first->bOpen = true;
      first->FirstText = {};
      Advance(std::move(first));
    } else if (IsDuplicate(first->Line)) {
      ++Duplicates;
      Advance(std::move(first));
    } else {
      FGiven = std::move(first);
      return &FGiven->Line;
    }
  }
  return nullptr;
}

}  // namespace history
