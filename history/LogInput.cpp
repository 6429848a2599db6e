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

TLineSource::TLineSource(const std::string& path, TWorkers& workers, size_t chunks,
                         TLateReader* later)
    : Name(path == "-" ? "(standard input)" : path), FWorkers(workers), FLater(later) {
  if (path == "-") {
    FFile = gzdopen(dup(STDIN_FILENO), "rb");
  } else {
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool bFromStream = file >= 0 && bStream(file);
    FAhead = file >= 0 && !bFromStream && workers.Threads() > 0;
    if (file >= 0 && bPlainFile(file)) {
      FPlain = file;
    } else if (bFromStream) {
      FFile = gzdopen(file, "rb");
    } else {
      // zlib names the file in its messages: it opens it by its name again.
      if (file >= 0) close(file);
      FFile = gzopen(path.c_str(), "rb");
    }
  }
  if (FPlain < 0 && FFile == nullptr) throw EHistoryInput(Name + ": " + std::strerror(errno));
  if (FFile != nullptr) gzbuffer(FFile, 256 * 1024);
  FChunkCount = FAhead ? chunks : 1;
  FChunks = std::make_unique<TChunk[]>(FChunkCount);
  if (!FAhead) return;
  if (FPlain >= 0) {
    for (size_t i = 0; i < FChunkCount; ++i) ReadAtPlace();
    return;
  }
  FFree.release(static_cast<std::ptrdiff_t>(FChunkCount));
  FProducer = std::thread([this] { Produce(); });
}

TLineSource::~TLineSource() {
  if (FProducer.joinable()) {
    FStopping = true;
    FFree.release();
    FProducer.join();
  }
  if (FAhead) {
    // The workers may still read the chunks that were not taken.
    for (uint64_t i = FTaken; i < FProduced; ++i) FChunks[i % FChunkCount].Ready.acquire();
  }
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

// Up to size bytes from offset; fewer at the end of the file.
size_t TLineSource::ReadAt(char* into, size_t size, uint64_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t count =
        pread(FPlain, into + done, size - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw EHistoryInput(Name + ": " + std::strerror(errno));
    if (count == 0) break;
    done += static_cast<size_t>(count);
  }
  return done;
}

// The next chunk of a plain file, read with its lines on a worker, into
// the place of the one given back.
void TLineSource::ReadAtPlace() {
  const uint64_t index = FProduced++;
  TChunk& chunk = FChunks[index % FChunkCount];
  FWorkers.Run([this, &chunk, index] {
    FillAt(chunk, index);
    ReadLinesOrFail(chunk);
    chunk.Ready.release();
  });
}

// Chunk `index` of a plain file holds the lines that start in its stretch
// of ChunkSize bytes. The byte before the stretch tells whether a line
// starts at its first byte, else the stretch starts with the end of the
// line before; its last line is read on past it, up to MaxLine bytes, after
// which it is too long, and the chunks after it skip the rest.
void TLineSource::FillAt(TChunk& chunk, uint64_t index) {
  const size_t lead = index == 0 ? 0 : 1;
  const uint64_t from = index * ChunkSize - lead;
  char* const text = chunk.Text.data();
  chunk.bSkippedStart = false;
  chunk.Failure = nullptr;
  chunk.Size = chunk.Unread = 0;
  try {
    size_t size = ReadAt(text, lead + ChunkSize, from);
    chunk.bLast = size < lead + ChunkSize;
    size_t start = 0;
    if (lead == 1) {
      const void* const found = std::memchr(text, '\n', size);
      start = found == nullptr ? size : static_cast<const char*>(found) - text + 1;
    }
    if (!chunk.bLast && start < size && text[size - 1] != '\n') {
      const size_t more = ReadAt(text + size, MaxLine + 1, from + size);
      const void* const found = std::memchr(text + size, '\n', more);
      size = found == nullptr ? size + more : static_cast<const char*>(found) - text + 1;
    }
    chunk.Unread = start;
    chunk.Size = std::max(start, size);
  } catch (...) {
    chunk.Failure = std::current_exception();
    chunk.bLast = true;
  }
}

void TLineSource::GiveBack() {
  if (FPlain >= 0)
    ReadAtPlace();
  else
    FFree.release();
}

// The chunks in turn, each as soon as the reader of lines gave it back.
void TLineSource::Produce() {
  for (bool bLast = false; !bLast; ++FProduced) {
    FFree.acquire();
    if (FStopping) return;
    TChunk& chunk = FChunks[FProduced % FChunkCount];
    Fill(chunk);
    bLast = chunk.bLast;  // read before a worker may change it
    FWorkers.Run([this, &chunk] {
      ReadLinesOrFail(chunk);
      chunk.Ready.release();
    });
  }
}

// The rest of the line the last chunk did not end, then as much as fits:
// the whole lines in it, and what is left over for the next.
void TLineSource::Fill(TChunk& chunk) {
  char* const text = chunk.Text.data();
  std::copy(FCarry.begin(), FCarry.end(), text);
  size_t size = FCarry.size();
  chunk.bSkippedStart = FSkipping;
  chunk.Failure = nullptr;
  bool bAtEnd = false;
  try {
    while (size < ChunkSize && !bAtEnd) {
      const size_t count = Read(text + size, ChunkSize - size);
      bAtEnd = count == 0;
      size += count;
    }
  } catch (...) {
    chunk.Failure = std::current_exception();
  }
  chunk.bLast = bAtEnd || chunk.Failure != nullptr;
  chunk.Size = size;
  if (!bAtEnd) {  // a line cut off by the end of the chunk, or by a failure, is not given
    const void* const lastEnd = memrchr(text, '\n', size);
    chunk.Size = lastEnd == nullptr ? 0 : static_cast<const char*>(lastEnd) - text + 1;
  }
  FCarry.assign(text + chunk.Size, text + size);
  // A line too long to keep: what came of it so far is dropped.
  FSkipping = FCarry.size() > MaxLine;
  if (FSkipping) FCarry.clear();
  chunk.Unread = 0;
}

// Up to LinesAtOnce lines of the chunk, from where the last reading ended.
void TLineSource::ReadLines(TChunk& chunk) {
  chunk.Lines.clear();
  const char* at = chunk.Text.data() + chunk.Unread;
  const char* const end = chunk.Text.data() + chunk.Size;
  // A line whose end never came is too long as well.
  bool bTooLong = chunk.bSkippedStart && chunk.Unread == 0;
  const bool bHashing = FWorkers.Threads() > 0;
  if (bTooLong && at == end && chunk.bLast)
    chunk.Lines.push_back({.Line = {}, .Text = {}, .Source = this, .bTooLong = true});
  while (at != end && chunk.Lines.size() < LinesAtOnce) {
    const void* const found = std::memchr(at, '\n', static_cast<size_t>(end - at));
    const char* const lineEnd = found == nullptr ? end : static_cast<const char*>(found);
    std::string_view text(at, static_cast<size_t>(lineEnd - at));
    if (text.ends_with('\r')) text.remove_suffix(1);
    TInputLine& line = chunk.Lines.emplace_back();
    line.Text = text;
    line.Source = this;
    line.bTooLong = bTooLong || text.size() > MaxLine;
    if (!line.bTooLong) ReadLogLine(text, line.Line);
    // On threads, the hashes by which the lines are shared out are made here.
    if (!line.bTooLong && bHashing) HashNames(line.Line);
    bTooLong = false;
    at = lineEnd == end ? end : lineEnd + 1;
  }
  chunk.Unread = static_cast<size_t>(at - chunk.Text.data());
}

// A worker's reading: what it cannot do (no memory left) ends the file,
// and the reader of lines hears of it.
void TLineSource::ReadLinesOrFail(TChunk& chunk) {
  try {
    ReadLines(chunk);
  } catch (...) {
    chunk.Lines.clear();
    chunk.Unread = chunk.Size;
    chunk.bLast = true;
    chunk.Failure = std::current_exception();
  }
}

// The next chunk's lines, or the rest of this one's; the chunk given back
// is read into again.
const TInputLine* TLineSource::NextChunk() {
  for (;;) {
    if (FChunk != nullptr && FChunk->Unread != FChunk->Size) {
      WaitForLateReader(FLater);  // the lines read now take the places of those given
      ReadLinesOrFail(*FChunk);
    } else {
      if (FChunk != nullptr && FChunk->Failure != nullptr) std::rethrow_exception(FChunk->Failure);
      if (FChunk != nullptr && FChunk->bLast) return nullptr;
      if (FAhead) {
        TakeNextAhead();
      } else {
        WaitForLateReader(FLater);
        FChunk = &FChunks[FTaken++ % FChunkCount];
        Fill(*FChunk);
        ReadLinesOrFail(*FChunk);
      }
    }
    FAt = 0;
    if (!FChunk->Lines.empty()) return Next();
  }
}

// The chunk left is given back to the reading ahead once the late reader
// read its lines; the one whose place the next chunk takes must be.
void TLineSource::TakeNextAhead() {
  if (FChunk != nullptr) FRetired.push_back(FLater == nullptr ? 0 : FLater->Mark());
  while (!FRetired.empty() &&
         (FRetired.size() >= FChunkCount || FLater == nullptr || FLater->bDone(FRetired.front()))) {
    if (FLater != nullptr) FLater->WaitDone(FRetired.front());
    FRetired.pop_front();
    GiveBack();
  }
  FChunk = &FChunks[FTaken++ % FChunkCount];
  FChunk->Ready.acquire();
}

TMergedInput::TMergedInput(const std::vector<std::string>& paths, unsigned threads,
                           TLateReader* later)
    : FWorkers(threads), FLater(later) {
  // Many files read ahead fewer chunks each.
  const size_t chunks =
      std::clamp<size_t>((4 * threads + 4) / std::max<size_t>(paths.size(), 1), 3, 16);
  for (const std::string& path : paths)
    FPending.push_back({std::make_unique<TLineSource>(path, FWorkers, chunks, later)});
  for (TPending& pending : FPending) Advance(pending);
}

// The lines given may still be read.
TMergedInput::~TMergedInput() { WaitForLateReader(FLater); }

void TMergedInput::Advance(TPending& pending) {
  if (FSeenLastSource == pending.Source.get() && !pending.Source->bHoldsNextLine()) KeepSeenLast();
  pending.Line = pending.Source->Next();
}

// The newest line of the stamp is compared where it lies in its source's
// buffer; it is copied only before that buffer moves, or when a line of the
// same stamp follows.
void TMergedInput::KeepSeenLast() {
  if (FSeenLastSource == nullptr) return;
  FSeenText.append(FSeenLast->Text);
  FSeenLengths.push_back(FSeenLast->Text.size());
  FSeenLastSource = nullptr;
}

// Copies of a line carry the same time stamp: only the lines of the
// current stamp are kept to compare with. The text of each line is read
// only when the next has its stamp.
bool TMergedInput::bDuplicate(const TPending& pending) {
  const TInputLine& line = *pending.Line;
  if (line.Line.Kind == TMessageKind::Malformed) return false;
  if (line.Line.TimeMs != FSeenTimeMs) {
    FSeenTimeMs = line.Line.TimeMs;
    FSeenText.clear();
    FSeenLengths.clear();
  } else if (bSeen(line.Text)) {
    return true;
  }
  FSeenLast = &line;
  FSeenLastSource = pending.Source.get();
  return false;
}

// Whether a line of the current stamp came before; when not, the newest
// line is kept with the others, as another line of the stamp follows it.
bool TMergedInput::bSeen(std::string_view text) {
  if (FSeenLastSource != nullptr && FSeenLast->Text == text) return true;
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
    if (pending.Line != nullptr &&
        (first == nullptr || pending.Line->Line.TimeMs < first->Line->Line.TimeMs))
      first = &pending;
  }
  return first;
}

const TInputLine* TMergedInput::Next() {
  // The line given last stays valid until its source reads on.
  if (FGiven != nullptr) Advance(*FGiven);
  FGiven = nullptr;
  for (TPending* first = Earliest(); first != nullptr; first = Earliest()) {
    if (!bDuplicate(*first)) {
      FGiven = first;
      return first->Line;
    }
    ++Duplicates;
    Advance(*first);
  }
  return nullptr;
}

}  // namespace history
