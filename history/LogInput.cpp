#include "LogInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "SameText.h"
#include "StateLineReader.h"

namespace history {

namespace {

// A daily file's first line is read with little: hundreds of them are
// looked at before any is read on.
constexpr size_t FirstLineBuffer = 4096, ReadBuffer = 256 * 1024;
// zlib's own buffers (it takes three times this) are smaller than a read:
// it then inflates into the read buffer itself, without a copy through
// its own. The year as 365 daily files went from 2.28 to 2.03 s with -s
// lines and 2.85 to 2.45 s without on one processor, and its peak memory
// from 16.1 to 14.4 MB and 238 to 200 MB (one plain file: 13.6 and 197
// MB), against 256 kB (bench/README.md).
constexpr size_t ZlibBuffer = 64 * 1024;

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

// An unlinked file of our own for the text of a file read once, in
// TMPDIR or else /tmp: gone when the program ends, however it ends.
int MakeCopyFile(const std::string& name) {
  const char* folder = std::getenv("TMPDIR");
  const std::string where = folder != nullptr && *folder != '\0' ? folder : "/tmp";
  int file = open(where.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file < 0) {  // a file system without O_TMPFILE
    std::string pattern = where + "/vorlind-history-XXXXXX";
    file = mkostemp(pattern.data(), O_CLOEXEC);
    if (file >= 0) unlink(pattern.c_str());
  }
  if (file < 0)
    throw EHistoryInput(name + ": cannot keep a copy to read it again in " + where + ": " +
                        std::strerror(errno));
  return file;
}

// Numbers run 1, 2, 3, ... 32767, then 0. Among the lines of one machine
// of one time, a comes before b when b is a few numbers ahead: a burst of
// one run. A start begins a run of its own, and numbers far apart are of
// different runs: these keep the order of their text.
constexpr int RunBurst = 64;
bool IsEarlierInRun(TMessageKind aKind, int a, TMessageKind bKind, int b) {
  if (a < 0 || b < 0 || aKind == TMessageKind::Start || bKind == TMessageKind::Start) return false;
  const int ahead = ((b - a) % 32768 + 32768) % 32768;
  return ahead != 0 && ahead <= RunBurst;
}

bool IsEarlierInRun(const TLogLine& a, const TLogLine& b) {
  return IsEarlierInRun(a.Kind, a.Sequence, b.Kind, b.Sequence);
}

// Numbers a burst apart tell the order only of lines stamped within
// moments: farther apart they may be of two runs (a file concatenated
// newest first puts a later run's last line before an earlier run's next).
bool IsNextInRun(TMessageKind aKind, int a, int64_t aMs, TMessageKind bKind, int b, int64_t bMs) {
  // The numbers first: a machine not yet seen has none, nor a time.
  return IsEarlierInRun(aKind, a, bKind, b) && std::llabs(aMs - bMs) <= TLineSource::CopyMs;
}

// The order of one file's lines put in order: by time; a machine's lines
// of one time by number; then as they stand in the file.
bool IsKeptBefore(const TInputLine& a, const TInputLine& b) {
  if (a.OrderMs != b.OrderMs) return a.OrderMs < b.OrderMs;
  if (MachineOf(a.Line) == MachineOf(b.Line)) {
    if (IsEarlierInRun(a.Line, b.Line)) return true;
    if (IsEarlierInRun(b.Line, a.Line)) return false;
  }
  return a.LineNumber < b.LineNumber;
}

// A message as its sender sent it: without the priority, which receivers
// keep or leave out, and without the receiver's stamp.
std::string_view CopyKey(const TLogLine& line) {
  std::string_view message = line.Message;
  if (message.starts_with('<')) {
    const size_t end = message.find('>');
    if (end != std::string_view::npos) message.remove_prefix(end + 1);
  }
  return message;
}

}  // namespace

TInputFile::TInputFile(const std::string& path)
    : Path(path), Name(path == "-" ? "(standard input)" : path), bStream(IsStreamPath(path)) {}

TInputFile::~TInputFile() {
  if (CopyFile >= 0) close(CopyFile);
}

TLineSource::TLineSource(TInputFile& file, size_t segment, int64_t windowMs, TMachines& machines,
                         bool bCopy)
    : File(file),
      Name(file.Name),
      FWindowMs(windowMs),
      FMachines(machines),
      FCopy(bCopy),
      FSorted(file.bLearnt && file.bDisordered) {
  if (segment > 0) {
    FBeginOffset = file.Splits[segment - 1].Offset;
    FFirstLine = file.Splits[segment - 1].LineNumber;
  }
  if (segment < file.Splits.size()) FEndOffset = file.Splits[segment].Offset;
}

void TLineSource::Open(size_t bufferSize) {
  if (FPlain >= 0 || FFile != nullptr) return;
  if (File.ReadsCopy()) {
    FPlain = File.CopyFile;
  } else if (File.Path == "-") {
    FFile = gzdopen(dup(STDIN_FILENO), "rb");
  } else {
    const int file = open(File.Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file >= 0 && !File.bStream && IsPlainFile(file)) {
      FPlain = file;
      FOwnsPlain = true;
    } else if (file >= 0 && File.bStream) {
      FFile = gzdopen(file, "rb");
    } else if (file >= 0) {
      // zlib names the file in its messages: it opens it by its name again.
      close(file);
      FFile = gzopen(File.Path.c_str(), "rb");
    }
  }
  if (FPlain < 0 && FFile == nullptr) throw EHistoryInput(Name + ": " + std::strerror(errno));
  if (FFile != nullptr) gzbuffer(FFile, static_cast<unsigned>(std::min(bufferSize, ZlibBuffer)));
  // Only what zlib reads needs a copy: a plain file reads again as it is.
  if (FCopy && FFile != nullptr && File.CopyFile < 0) File.CopyFile = MakeCopyFile(Name);
  FChunk = bufferSize;
  // A line that fits is always whole in it, with a chunk read after it.
  FBuffer.resize(FChunk + MaxLine + 1);
  FBegin = FEnd = 0;
  FAtEnd = FSkipping = FReadAll = false;
  FRead = FBeginOffset;
  FLineNumber = FFirstLine;
  ResetWindow();
}

void TLineSource::ResetWindow() {
  FEndsRead = UINT64_MAX;
  FLatestMs = FGivenMs = FPreviousMs = INT64_MIN;
  FLast.clear();
  FRuns.clear();
  FEpoch = 0;
  FHolding = FHasNext = false;
  FKept.clear();
  FKeptMs = INT64_MIN;
}

void TLineSource::Release() {
  if (FFile != nullptr) gzclose(FFile);
  if (FOwnsPlain) close(FPlain);
  FFile = nullptr;
  FPlain = -1;
  FOwnsPlain = false;
  std::vector<char>().swap(FBuffer);  // its memory too, not only its bytes
  TRecentMap().swap(FLast);           // their memory too: a closed file holds none
  TRecentMap().swap(FRuns);
}

void TLineSource::Keep(const char* text, size_t size) {
  while (size > 0) {
    const ssize_t count = write(File.CopyFile, text, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0)
      throw EHistoryInput(Name + ": cannot keep a copy to read it again: " +
                          std::strerror(count < 0 ? errno : ENOSPC));
    text += count;
    size -= static_cast<size_t>(count);
  }
}

// Up to size bytes of the segment; 0 at its end.
size_t TLineSource::Read(char* into, size_t size) {
  if (FPlain >= 0) {
    size = static_cast<size_t>(std::min<uint64_t>(size, FEndOffset - FRead));
    if (size == 0) return 0;
    ssize_t count;
    do count = pread(FPlain, into, size, static_cast<off_t>(FRead));
    while (count < 0 && errno == EINTR);
    if (count < 0) throw EHistoryInput(Name + ": " + std::strerror(errno));
    FRead += static_cast<uint64_t>(count);
    return static_cast<size_t>(count);
  }
  const int count = gzread(FFile, into, static_cast<unsigned>(size));
  int error = Z_OK;
  const char* message = gzerror(FFile, &error);
  // A gzip file cut short ends with Z_BUF_ERROR: part of the record is missing.
  if (count < 0 || (count == 0 && error != Z_OK)) throw EHistoryInput(Name + ": " + message);
  if (FCopy && File.CopyFile >= 0) Keep(into, static_cast<size_t>(count));
  FRead += static_cast<uint64_t>(count);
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

// The bytes up to the next line end, or the start of a line too long
// (FSkipping then); no bytes at nullptr at the end of the segment.
std::string_view TLineSource::FindLine() {
  for (;;) {
    const char* const at = FBuffer.data() + FBegin;
    const size_t size = FEnd - FBegin;
    if (const void* found = std::memchr(at, '\n', size))
      return std::string_view(at, static_cast<size_t>(static_cast<const char*>(found) - at));
    if (size > MaxLine) {  // given by its start, which stays in place until the next call
      FSkipping = true;
      return std::string_view(at, 120);
    }
    if (FAtEnd) return size == 0 ? std::string_view() : std::string_view(at, size);
    Fill();
  }
}

// The next line as it stands in the file, read. A state line of the
// monitor's own form is read at its fixed places where it stands, its end
// found as it is read, before any search for the line's end: the bytes of
// such a line, nine in ten of a year with -s lines, are gone through once
// instead of by memchr for the end and again by the reader (0.82 to 0.74 s
// a year with -s lines on one processor, 1.07 to 1.04 s without;
// bench/README.md).
bool TLineSource::ReadLine(TInputLine& line) {
  if (FSkipping && !SkipRest()) return false;
  const char* const at = FBuffer.data() + FBegin;
  const size_t stateLine = ReadRsyslogStateLine(at, FBuffer.data() + FEnd, line.Line, FStamps);
  std::string_view text = stateLine != 0 ? std::string_view(at, stateLine) : FindLine();
  if (text.data() == nullptr) return false;
  const bool bTooLong = FSkipping;
  FLineOffset = FRead - (FEnd - FBegin);
  FBegin = bTooLong ? FEnd : std::min(FEnd, FBegin + text.size() + 1);
  if (text.ends_with('\r')) text.remove_suffix(1);
  line.Text = text;
  line.Source = this;
  line.LineNumber = ++FLineNumber;
  line.bTooLong = bTooLong;
  line.bOutOfWindow = line.bCopy = false;
  line.Epoch = FEpoch;
  line.OrderMs = FGivenMs;
  if (bTooLong)
    line.Line = TLogLine{};
  else if (stateLine == 0)
    ReadLogLine(text, line.Line, FStamps);
  return true;
}

bool TLineSource::KeepsGiven(std::string_view text) {
  const auto at = reinterpret_cast<uintptr_t>(text.data());
  const auto buffer = reinterpret_cast<uintptr_t>(FBuffer.data());
  if (FSorted || at < buffer || at + text.size() > buffer + FBegin) return false;
  // The buffer is filled again only for a line whose end it does not hold.
  if (FRead != FEndsRead || FEnd != FEndsEnd) {
    FEndsRead = FRead;
    FEndsEnd = FEnd;
    const char* const bytes = FBuffer.data();
    const void* last = memrchr(bytes, '\n', FEnd);
    const void* before =
        last == nullptr
            ? nullptr
            : memrchr(bytes, '\n', static_cast<size_t>(static_cast<const char*>(last) - bytes));
    FSecondLastEnd = before == nullptr
                         ? SIZE_MAX
                         : static_cast<size_t>(static_cast<const char*>(before) - bytes);
  }
  return FSecondLastEnd != SIZE_MAX && FBegin <= FSecondLastEnd;
}

bool TLineSource::Next(TInputLine& line) {
  FGivenKept.reset();
  return FSorted ? NextSorted(line) : NextInWindow(line);
}

// The lines of the segment, each monitor line within the window of the
// latest before it, or given flagged as late.
bool TLineSource::NextInWindow(TInputLine& line) {
  for (;;) {
    if (FHasNext) {
      FHasNext = false;
      line = FNext;  // its text is still in the buffer: nothing was read since
    } else if (!ReadLine(line)) {
      if (!FHolding) return false;
      GiveHeld(line, true);
      return true;
    } else if (!IsMonitorLine(line.Line)) {
      return true;
    }
    if (Settle(line)) return true;
  }
}

// Where a monitor line goes: given (true), or held as far back. This and
// the checks of each line below it are in line: the steps of a line read
// in order, each a call, took 0.80 to 0.78 s a year with -s lines on one
// processor and 1.08 to 1.02 s without (bench/README.md).
inline bool TLineSource::Settle(TInputLine& line) {
  const bool bFarBack = FLatestMs != INT64_MIN && line.Line.TimeMs < FLatestMs - FWindowMs;
  if (FHolding) {
    FNext = line;
    FHasNext = true;
    // The file goes on from the held line: a segment starts there, up to
    // a bound that a hostile file cannot push its memory past. Otherwise
    // the held line alone is late.
    const bool bSplit = bFarBack && !File.bLearnt && File.Splits.size() < MaxSplits;
    if (bSplit) Split();
    GiveHeld(line, !bSplit);
    if (bSplit) Accept(line);
    return true;
  }
  if (bFarBack) {
    FHeldText.assign(line.Text);
    FHeldOffset = FLineOffset;
    FHeldNumber = line.LineNumber;
    FHolding = true;
    return false;
  }
  Accept(line);
  return true;
}

void TLineSource::GiveHeld(TInputLine& line, bool bLate) {
  FHolding = false;
  ReadLogLine(FHeldText, line.Line);
  line.Text = FHeldText;
  line.Source = this;
  line.LineNumber = FHeldNumber;
  line.bTooLong = line.bCopy = false;
  line.bOutOfWindow = bLate;
  line.OrderMs = FGivenMs;
}

// A file read for the first time learns where it goes back.
void TLineSource::Split() {
  File.Splits.push_back({FHeldOffset, FHeldNumber - 1});
  File.bNews = true;
  FLatestMs = FPreviousMs = INT64_MIN;
  FLast.clear();
  ++FEpoch;
}

namespace {

// Whether a line read comes before the line of its machine read last.
// Within a run the numbers tell the order, whatever the stamps say (a
// stamp a moment early); lines of different machines out of order by
// moments (a receiver that keeps the senders' stamps) tell their links
// nothing different, and cost nothing.
bool IsBehind(const TLogLine& read, int64_t lastMs, TMessageKind lastKind, int lastSequence) {
  if (IsNextInRun(read.Kind, read.Sequence, read.TimeMs, lastKind, lastSequence, lastMs))
    return true;
  return lastMs > read.TimeMs &&
         !IsNextInRun(lastKind, lastSequence, lastMs, read.Kind, read.Sequence, read.TimeMs);
}

// A machine with several addresses broadcasts each message from each of
// them: the same number, kind and target from another address within
// moments. (Two monitors of one machine started together from different
// addresses send starts alike: the second is taken for a copy, as the
// builder takes it; their state lines differ in their targets.)
bool IsAddressCopy(const TLogLine& read, const TLineSource::TRecent& last) {
  return read.Sequence >= 0 && read.Sequence == last.Sequence && read.Kind == last.Kind &&
         std::llabs(read.TimeMs - last.TimeMs) <= TLineSource::CopyMs &&
         !IsSameText(read.Sender, last.Sender) && IsSameText(read.Target, last.Target);
}

}  // namespace

// A name of up to 16 bytes (a host name mostly) hashed in line from the
// words that cover it, every bit of them moving every bit of the hash
// (splitmix64's finish: 1,000 names "site-N" and 1,000 addresses take 1.56
// and 1.61 probes on average in a table half full, as a random hash does);
// a longer name by std::hash.
inline uint64_t TMachines::Hash(std::string_view name) {
  const char* const text = name.data();
  const size_t size = name.size();
  if (size > 16) return std::hash<std::string_view>{}(name);
  uint64_t head = 0, tail = 0;
  if (size >= 8) {
    head = same_text::Load<uint64_t>(text);
    tail = same_text::Load<uint64_t>(text + size - 8);
  } else if (size >= 4) {
    head = same_text::Load<uint32_t>(text) | uint64_t{same_text::Load<uint32_t>(text + size - 4)}
                                                 << 32;
  } else {
    for (size_t i = 0; i < size; ++i) head = head << 8 | static_cast<unsigned char>(text[i]);
  }
  uint64_t hash = head * 0x9e3779b97f4a7c15 + tail + size;
  hash = (hash ^ hash >> 30) * 0xbf58476d1ce4e5b9;
  hash = (hash ^ hash >> 27) * 0x94d049bb133111eb;
  return hash ^ hash >> 31;
}

// A slot's place from the high half of the hash, its Tag the low half.
inline TMachines::TSlot& TMachines::Find(uint64_t hash, std::string_view name) {
  const size_t mask = FSlots.size() - 1;
  for (size_t i = (hash >> 32) & mask;; i = (i + 1) & mask) {
    TSlot& slot = FSlots[i];
    if (slot.Place == 0 ||
        (slot.Tag == static_cast<uint32_t>(hash) && IsSameText(FNames[slot.Place - 1], name)))
      return slot;
  }
}

// Every line asks: found in line, the rest (Add) apart.
uint32_t TMachines::Number(std::string_view name) {
  const uint64_t hash = Hash(name);
  if (!FSlots.empty()) {
    const TSlot& slot = Find(hash, name);
    if (slot.Place != 0) return slot.Place - 1;
  }
  return Add(hash, name);
}

uint32_t TMachines::Add(uint64_t hash, std::string_view name) {
  if (FSlots.empty()) FSlots.resize(64);
  if ((FNames.size() + 1) * 2 > FSlots.size()) {  // at most half full
    std::vector<TSlot> old(FSlots.size() * 2);
    old.swap(FSlots);
    for (const TSlot& moved : old) {
      if (moved.Place == 0) continue;
      const std::string& movedName = FNames[moved.Place - 1];
      Find(Hash(movedName), movedName) = moved;
    }
  }
  FNames.emplace_back(name);
  Find(hash, name) = {static_cast<uint32_t>(hash), static_cast<uint32_t>(FNames.size())};
  return static_cast<uint32_t>(FNames.size() - 1);
}

void TLineSource::MakeRoom(TRecentMap& recent, uint32_t machine) {
  // At once for every machine known, so that a file's entries grow in one
  // step mostly: grown by a step for each new largest number, they left
  // holes that held the peak memory at 365 files 1.1 MB above it.
  recent.resize(std::max<size_t>(machine + 1, FMachines.Count()));
}

// In a file put in order, a line of a run comes after the one numbered
// before it, even when its stamp is a moment earlier.
void TLineSource::FollowRun(TInputLine& line) {
  const TLogLine& read = line.Line;
  TRecent& run = RecentOf(FRuns, line.Machine);
  if (run.TimeMs > line.OrderMs &&
      IsNextInRun(run.Kind, run.Sequence, run.TimeMs, read.Kind, read.Sequence, line.OrderMs))
    line.OrderMs = run.TimeMs;
  run.TimeMs = line.OrderMs;
  run.Sequence = read.Sequence;
  run.Kind = read.Kind;
}

// Each line against the line of its machine read last: a copy of it from
// another address, or (for a file read for the first time) before it.
inline void TLineSource::NoteOrder(TInputLine& line) {
  const TLogLine& read = line.Line;
  TRecent& last = RecentOf(FLast, line.Machine);
  line.bCopy = IsAddressCopy(read, last);
  if (line.bCopy) return;
  if (!File.bLearnt && read.TimeMs <= FLatestMs &&
      IsBehind(read, last.TimeMs, last.Kind, last.Sequence)) {
    File.bDisordered = true;
    File.bNews = true;
  }
  last.TimeMs = read.TimeMs;
  last.Sequence = read.Sequence;
  last.Kind = read.Kind;
  if (!IsSameText(last.Sender, read.Sender)) last.Sender.assign(read.Sender);
  if (!IsSameText(last.Target, read.Target)) last.Target.assign(read.Target);
}

inline void TLineSource::Accept(TInputLine& line) {
  const TLogLine& read = line.Line;
  line.Machine = FMachines.Number(MachineOf(read));
  NoteOrder(line);
  // Copies within one file (two receivers' files one after the other)
  // come after a step back: they are of another epoch.
  if (FPreviousMs != INT64_MIN && read.TimeMs < FPreviousMs - CopyMs) ++FEpoch;
  FPreviousMs = read.TimeMs;
  FLatestMs = std::max(FLatestMs, read.TimeMs);
  line.Epoch = FEpoch;
  line.OrderMs = read.TimeMs;
  if (!FSorted) FGivenMs = read.TimeMs;
}

// A file with lines out of order: its monitor lines wait, in order, until
// no line within the window can come before them.
bool TLineSource::NextSorted(TInputLine& line) {
  // More than the window before the latest line, without overflow for any
  // stamps: the latest is the lowest time before any line was read.
  const auto isFarBack = [this](int64_t timeMs) {
    int64_t aheadMs = 0;
    return FLatestMs > timeMs &&
           (__builtin_sub_overflow(FLatestMs, timeMs, &aheadMs) || aheadMs > FWindowMs);
  };
  const auto isLater = [](const std::unique_ptr<TKept>& a, const std::unique_ptr<TKept>& b) {
    return IsKeptBefore(b->Line, a->Line);
  };
  for (;;) {
    if (!FKept.empty() && (FReadAll || isFarBack(FKept.front()->Line.OrderMs))) {
      std::pop_heap(FKept.begin(), FKept.end(), isLater);
      FGivenKept = std::move(FKept.back());
      FKept.pop_back();
      line = FGivenKept->Line;
      FGivenMs = line.OrderMs;
      return true;
    }
    if (FReadAll) return false;
    if (!NextInWindow(line)) {
      FReadAll = true;
      continue;
    }
    if (line.bOutOfWindow) return true;
    auto kept = std::make_unique<TKept>();
    kept->Text.assign(line.Text);
    kept->Line = line;
    if (!line.bTooLong) ReadLogLine(kept->Text, kept->Line.Line);
    kept->Line.Text = kept->Text;
    // Any other line waits too, after the monitor line read before it, so
    // that copies of it from overlapping parts come side by side.
    if (IsMonitorLine(line.Line)) {
      FollowRun(kept->Line);
      FKeptMs = kept->Line.OrderMs;
    } else {
      kept->Line.OrderMs = FKeptMs;
    }
    FKept.push_back(std::move(kept));
    std::push_heap(FKept.begin(), FKept.end(), isLater);
  }
}

bool IsBefore(const TInputLine& a, const TInputLine& b) {
  if (a.OrderMs != b.OrderMs) return a.OrderMs < b.OrderMs;
  if (const int order = MachineOf(a.Line).compare(MachineOf(b.Line))) return order < 0;
  if (IsEarlierInRun(a.Line, b.Line)) return true;
  if (IsEarlierInRun(b.Line, a.Line)) return false;
  return a.Text < b.Text;
}

TMergedInput::TMergedInput(const std::vector<std::string>& paths, int64_t windowMs)
    : WindowMs(windowMs) {
  for (const std::string& path : paths) FFiles.push_back(std::make_unique<TInputFile>(path));
  Begin();
}

void TMergedInput::Begin() {
  for (const std::unique_ptr<TInputFile>& file : FFiles) {
    for (size_t segment = 0; segment <= file->Splits.size(); ++segment) AddSegment(*file, segment);
  }
}

// A file is looked at up to its first monitor line, which tells when it is
// due, and closed again; a stream stays open, at its first line.
void TMergedInput::AddSegment(TInputFile& file, size_t segment) {
  auto pending = std::make_unique<TPending>();
  pending->Source = std::make_unique<TLineSource>(file, segment, WindowMs, FMachines,
                                                  file.bStream && !file.ReadsCopy());
  TLineSource& source = *pending->Source;
  try {
    source.Open(source.IsStream() ? ReadBuffer : FirstLineBuffer);
  } catch (const EHistoryInput& failure) {
    return Failed(file, failure.what());
  }
  if (source.IsStream()) {
    pending->bOpen = true;
    if (Read(*pending)) Push(std::move(pending));
    return;
  }
  bool bRead;
  while ((bRead = Read(*pending)) && !IsMonitorLine(pending->Line.Line)) {
  }
  if (!bRead && !file.bFailed) {  // no monitor line: its other lines come at the end
    pending->Line = TInputLine{};
    pending->Line.OrderMs = INT64_MAX;
  } else if (bRead) {
    pending->FirstText = pending->Line.Text;
    ReadLogLine(pending->FirstText, pending->Line.Line);
    pending->Line.Text = pending->FirstText;
  }
  file.bNews = false;  // nothing found before a first monitor line
  source.Close();
  if (!file.bFailed) Push(std::move(pending));
}

bool TMergedInput::Read(TPending& pending) {
  TLineSource& source = *pending.Source;
  try {
    if (source.Next(pending.Line)) return true;
    if (source.File.bStream) source.File.bLearnt = true;  // its copy is whole
  } catch (const EHistoryInput& failure) {
    Failed(source.File, failure.what());
  }
  return false;
}

void TMergedInput::Failed(TInputFile& file, const std::string& what) {
  if (file.bFailed) return;
  file.bFailed = true;
  Failures.push_back(what);
}

// A file that showed where it goes back, or lines out of order, is read
// to its end to learn all of them (a gzip file anew, into a copy that its
// segments read); so is every stream, which the next reading reads from
// its copy.
void TMergedInput::Learn(TPending& pending) {
  TInputFile& file = pending.Source->File;
  if (file.bStream || pending.Source->IsPlain()) {
    while (Read(pending)) {
    }
  } else {
    file.Splits.clear();
    file.bDisordered = false;
    TPending fresh;
    fresh.Source = std::make_unique<TLineSource>(file, 0, WindowMs, FMachines, true);
    try {
      fresh.Source->Open(ReadBuffer);
      while (Read(fresh)) {
      }
    } catch (const EHistoryInput& failure) {
      Failed(file, failure.what());
    }
  }
  file.bLearnt = true;
  file.bNews = false;
  LearnStreams();
  FRestart = true;
}

void TMergedInput::LearnStreams() {
  const auto learn = [this](TPending& pending) {
    if (!pending.Source->File.bStream || pending.Source->File.bLearnt) return;
    while (Read(pending)) {
    }
    pending.Source->File.bLearnt = true;
    pending.Source->File.bNews = false;
  };
  if (FGiven != nullptr) learn(*FGiven);
  for (const std::unique_ptr<TPending>& pending : FHeap) learn(*pending);
}

bool TMergedInput::StartOver() {
  if (!FRestart) return false;
  FRestart = false;
  FGiven.reset();
  FHeap.clear();
  FSeenTimeMs = FSeenOrderMs = INT64_MIN;
  FSeenText.clear();
  FSeenLengths.clear();
  bSeenGiven = false;
  FLastSource = nullptr;
  FSwitchMs = INT64_MIN;
  FLatestCopy.clear();
  FCopies.clear();
  FCopiesBase = 0;
  FCopiesLatestMs = INT64_MIN;
  Duplicates = 0;
  Begin();
  return true;
}

// Whether a's line comes after b's.
bool TMergedInput::IsLater(const std::unique_ptr<TPending>& a, const std::unique_ptr<TPending>& b) {
  return IsBefore(b->Line, a->Line);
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

// Copies of a line carry the same time stamp, and come at the same place:
// only the lines of the current stamp and place are kept to compare with.
bool TMergedInput::IsDuplicate(const TInputLine& line) {
  if (line.Line.Kind == TMessageKind::Malformed || line.bOutOfWindow) return false;
  // A line of no monitor that comes among the copies of a moment's monitor
  // lines with another time (a boot marker after them, a file's first lines
  // before its first monitor line) is passed, and leaves them be.
  if (!IsMonitorLine(line.Line) &&
      (line.OrderMs < FSeenOrderMs ||
       (line.OrderMs == FSeenOrderMs && line.Line.TimeMs != FSeenTimeMs)))
    return false;
  if (line.Line.TimeMs != FSeenTimeMs || line.OrderMs != FSeenOrderMs) {
    FSeenTimeMs = line.Line.TimeMs;
    FSeenOrderMs = line.OrderMs;
    FSeenText.clear();
    FSeenLengths.clear();
  } else {
    if (bSeenGiven && FSeenGiven == line.Text) return true;
    for (size_t i = 0, at = 0; i < FSeenLengths.size(); at += FSeenLengths[i++]) {
      if (FSeenLengths[i] == line.Text.size() &&
          std::memcmp(FSeenText.data() + at, line.Text.data(), line.Text.size()) == 0)
        return true;
    }
    KeepSeenGiven();
  }
  // Mostly the next line has another stamp: its text is copied only when
  // it is needed, instead of for every line (0.77 to 0.74 s a year with -s
  // lines on one processor, 1.01 s without as before; bench/README.md).
  FSeenGiven = line.Text;
  bSeenGiven = true;
  return false;
}

void TMergedInput::KeepSeenGiven() {
  if (!bSeenGiven) return;
  FSeenText.append(FSeenGiven);
  FSeenLengths.push_back(FSeenGiven.size());
  bSeenGiven = false;
}

// A numbered message that another receiver, another of the machine's
// addresses (flagged bCopy) or another file gave within moments, stamped a little apart.
// The same message twice from one address in one stretch of one file is
// two messages (two runs of a machine started at once), unless the stamp
// too is the same. Asked only where MayBeCopy() says so.
bool TMergedInput::IsCopy(TInputLine& line) {
  const TLogLine& read = line.Line;
  const int64_t spanMs = CopySpanMs();
  FCopiesLatestMs = std::max(FCopiesLatestMs, read.TimeMs);
  while (!FCopies.empty() && FCopies.front().TimeMs < FCopiesLatestMs - spanMs) {
    const auto found = FLatestCopy.find(FCopies.front().Key);
    if (found != FLatestCopy.end() && found->second == FCopiesBase) FLatestCopy.erase(found);
    FCopies.pop_front();
    ++FCopiesBase;
  }
  const std::string_view key = CopyKey(read);
  if (const auto found = FLatestCopy.find(key); found != FLatestCopy.end()) {
    const TCopy& copy = FCopies[found->second - FCopiesBase];
    if (IsCopyOf(copy, line)) {
      line.bCopy = copy.Sender != read.Sender;
      return true;
    }
    FLatestCopy.erase(found);
  }
  FCopies.push_back(
      {read.TimeMs, std::string(key), std::string(read.Sender), line.Source, line.Epoch});
  FLatestCopy.emplace(FCopies.back().Key, FCopiesBase + FCopies.size() - 1);
  return false;
}

bool TMergedInput::IsCopyOf(const TCopy& copy, const TInputLine& line) {
  const TLogLine& read = line.Line;
  if (std::llabs(copy.TimeMs - read.TimeMs) > TLineSource::CopyMs) return false;
  return copy.Source != line.Source || copy.Epoch != line.Epoch || copy.Sender != read.Sender ||
         copy.TimeMs == read.TimeMs;
}

// Whether the pending source's line is given: not a copy of one given,
// or a copy from another address, flagged.
bool TMergedInput::Give(std::unique_ptr<TPending>& pending) {
  TInputLine& line = pending->Line;
  if (line.Source != FLastSource && IsMonitorLine(line.Line)) {
    FLastSource = line.Source;
    FSwitchMs = line.OrderMs;
  }
  if (!line.bCopy && !IsDuplicate(line) && !(MayBeCopy(line) && IsCopy(line))) return true;
  ++Duplicates;
  return line.bCopy;
}

const TInputLine* TMergedInput::Next() {
  for (;;) {
    if (FRestart) return nullptr;
    std::unique_ptr<TPending> next;
    // The line given last stays valid until its source reads on. Its next
    // line is mostly the next of all (one file, or files that do not
    // overlap): it is given without going through the heap.
    if (FGiven != nullptr) {
      if (bSeenGiven && !FGiven->Source->KeepsGiven(FSeenGiven)) KeepSeenGiven();
      const bool bRead = Read(*FGiven);
      if (FGiven->Source->File.bNews)
        Learn(*FGiven);
      else if (!bRead)
        FGiven.reset();
      else if (FHeap.empty() || !IsLater(FGiven, FHeap.front()))
        next = std::move(FGiven);
      else
        Push(std::move(FGiven));
      if (FRestart) return nullptr;
    }
    if (next == nullptr) {
      if (FHeap.empty()) return nullptr;
      next = Pop();
      if (!next->bOpen) {  // its first line is due: it is opened, and read from its start
        next->bOpen = true;
        try {
          next->Source->Open(ReadBuffer);
        } catch (const EHistoryInput& failure) {
          Failed(next->Source->File, failure.what());
          continue;
        }
        next->FirstText = {};
        const bool bRead = Read(*next);
        if (next->Source->File.bNews) {
          Learn(*next);
          return nullptr;
        }
        if (bRead) Push(std::move(next));
        continue;
      }
    }
    FGiven = std::move(next);
    if (Give(FGiven)) return &FGiven->Line;
  }
}

}  // namespace history
