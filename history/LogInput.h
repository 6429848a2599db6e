// The stored logs as one stream of lines in the order of their time
// stamps: plain or gzip files, or standard input, each read a buffer at a
// time on the one thread of the program.
//
// Files come in any order and may be concatenations (a rotated set piped
// in newest first, two receivers' files one after the other). Within a
// file, lines may be late by up to a window (5 minutes unless said
// otherwise); a file that goes back by more than the window and goes on
// from there is a concatenation, read as one part (a segment) per place
// it goes back, each merged by time with the rest; a single line that far
// back is late, given flagged and not merged. What a file turns out to be
// is learnt while it is read: when a file shows a new such place, or lines
// out of order within the window, it is read to its end to learn all of
// them, and the reading starts over (StartOver()). A rotated set, in any
// order of names, reads in one pass.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LogLine.h"

namespace history {

/// A file that cannot be opened or read.
class EHistoryInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLineSource;

/// The machines (MachineOf) of every monitor line read, numbered from 0 in
/// the order they first came: the reading of each file and the builder find
/// a machine's state by its number, so that a line's machine is hashed and
/// looked up once, in one table a power of two in size, probed in line.
/// Numbers stay as long as the table. (Before, a table in each file and one
/// in the builder, the name hashed in each: 1.27 to 1.22 s a year without
/// -s lines on one processor, 0.91 to 0.90 s with them; bench/README.md.)
/// A slot is 8 bytes (the table of 1,000 machines 16 kB instead of 32 kB,
/// which the file streaming through evicts less) and the name is hashed in
/// line: 0.83 to 0.79 s a year with -s lines on one processor,
/// 1.07 to 1.05 s without (with slots of 16 bytes or std::hash alone, no
/// gain; bench/README.md).
class TMachines {
 public:
  /// The number of the machine of this name, the next one the first time.
  uint32_t Number(std::string_view name);
  /// How many machines are numbered.
  size_t Count() const { return FNames.size(); }

 private:
  struct TSlot {
    uint32_t Tag = 0;    // the low half of its name's hash
    uint32_t Place = 0;  // in FNames, plus one; 0: empty
  };
  std::vector<TSlot> FSlots;
  std::vector<std::string> FNames;
  TSlot& Find(uint64_t hash, std::string_view name);
  static uint64_t Hash(std::string_view name);
  uint32_t Add(uint64_t hash, std::string_view name);  // a name not numbered yet
};

/// One line of a file, read, and where it came from.
struct TInputLine {
  TLogLine Line;
  std::string_view Text;
  const TLineSource* Source = nullptr;
  uint64_t LineNumber = 0;  ///< in its file, from 1
  /// The time it is merged at: a monitor line's own; any other line's is
  /// that of the monitor line given before it from its file, so that it
  /// comes where it stands.
  int64_t OrderMs = 0;
  uint32_t Epoch = 0;  ///< bumped where its file went back by more than moments
  /// Its machine's number in the input's TMachines: set for a monitor line
  /// given within the window.
  uint32_t Machine = 0;
  bool bTooLong = false;
  bool bOutOfWindow = false;  ///< more than the window before the lines around it
  /// A copy, from another address, of a message of its machine given
  /// before it: counted in Duplicates, and given only to tell the address.
  bool bCopy = false;
};

/// A line of a monitor, which the history puts in order; other lines are
/// given where they stand.
inline bool IsMonitorLine(const TLogLine& line) {
  return line.Kind != TMessageKind::Malformed && line.Kind != TMessageKind::Other;
}

/// One file named on the command line ("-" for standard input), and what
/// reading it taught.
struct TInputFile {
  /// Where a file goes back by more than the window and goes on from
  /// there: a segment starts at this byte (of its decompressed text).
  struct TSplit {
    uint64_t Offset = 0, LineNumber = 0;  ///< LineNumber: of the line before it
  };
  explicit TInputFile(const std::string& path);
  ~TInputFile();
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  const std::string Path, Name;
  const bool bStream;          ///< a pipe, a device or standard input: read once
  std::vector<TSplit> Splits;  ///< learnt, in order
  bool bLearnt = false;        ///< read to its end: Splits and bDisordered are whole
  bool bDisordered = false;    ///< lines out of order within the window
  bool bNews = false;          ///< a split or disorder found while not yet learnt
  bool bFailed = false;        ///< its failure has been said
  int CopyFile = -1;           ///< its text, decompressed, to read it again
  bool ReadsCopy() const { return bLearnt && CopyFile >= 0; }
};

/// The lines of one segment of a file, gzip or plain: a plain file is
/// read as it is, without zlib. Nothing is open until Open(); a file is
/// read through one buffer, and its line given last stays valid until the
/// next is asked for. A stream is copied, as it is read, to an unlinked
/// temporary file (in TMPDIR, else /tmp), read from there once learnt.
class TLineSource {
 public:
  /// Lines longer than this are cut off and reported as too long.
  static constexpr size_t MaxLine = 64 * 1024;
  /// Copies of a message arrive within moments of each other.
  static constexpr int64_t CopyMs = 2000;
  /// The parts a file is read in at most: a year of daily files piped in
  /// newest first is 365.
  static constexpr size_t MaxSplits = 10000;

  /// The segment `segment` of the file (0 before its first split), its
  /// machines numbered in `machines`; with bCopy, the file's text is also
  /// written to a copy of its own.
  TLineSource(TInputFile& file, size_t segment, int64_t windowMs, TMachines& machines,
              bool bCopy = false);
  ~TLineSource() { Release(); }
  TLineSource(const TLineSource&) = delete;
  TLineSource& operator=(const TLineSource&) = delete;

  /// Opens the segment from its start, with a buffer of about
  /// `bufferSize` bytes; a stream, which cannot be read twice, stays where
  /// it is once open. Throws EHistoryInput.
  void Open(size_t bufferSize);
  /// Lets the file and its buffer go; a stream stays open.
  void Close() {
    if (!IsStream()) Release();
  }
  /// A pipe, a device or standard input, not yet copied whole.
  bool IsStream() const { return File.bStream && !File.ReadsCopy(); }
  /// The next line, valid until the next call; false at the end. Throws
  /// EHistoryInput when the file cannot be read, after the lines before.
  bool Next(TInputLine& line);
  /// Whether its monitor lines are put in order before they are given.
  bool IsSorted() const { return FSorted; }
  /// Whether it reads a plain file (or a copy), which opens anywhere.
  bool IsPlain() const { return FPlain >= 0; }
  /// Whether `text`, of the line given last, stays valid through the next
  /// call of Next(): it lies in the buffer, before the bytes not yet given,
  /// and these hold two whole lines, the most that a call reads of a file
  /// not put in order (a line held as far back and the one after it), so
  /// that the buffer is not filled again.
  bool KeepsGiven(std::string_view text);

  TInputFile& File;
  const std::string& Name;

  /// A machine's monitor line read last: its time, kind, number, sender
  /// and target.
  struct TRecent {
    int64_t TimeMs = INT64_MIN;
    int Sequence = -1;
    TMessageKind Kind = TMessageKind::Other;
    std::string Sender, Target;
  };

 private:
  /// Each machine's TRecent by its number: empty until its first line.
  using TRecentMap = std::vector<TRecent>;
  /// Its machine's entry, room made for it the first time (in line, with
  /// the checks of each line: see Settle()).
  TRecent& RecentOf(TRecentMap& recent, uint32_t machine) {
    if (machine >= recent.size()) MakeRoom(recent, machine);
    return recent[machine];
  }
  void MakeRoom(TRecentMap& recent, uint32_t machine);

  struct TKept {  // a line put in order, with its own copy of the text
    std::string Text;
    TInputLine Line;
  };
  const int64_t FWindowMs;
  TMachines& FMachines;
  const bool FCopy, FSorted;
  uint64_t FBeginOffset = 0, FEndOffset = UINT64_MAX, FFirstLine = 0;
  uint64_t FRead = 0, FLineNumber = 0;     // bytes of text read; of the line given last
  uint64_t FLineOffset = 0;                // where the line read last starts
  int FPlain = -1;                         // a plain file's descriptor, or -1
  bool FOwnsPlain = false;                 // not the file's copy
  gzFile FFile = nullptr;                  // gzip, and streams of either kind
  bool FAtEnd = false, FSkipping = false;  // FSkipping: the rest of a line too long
  std::vector<char> FBuffer;
  size_t FBegin = 0, FEnd = 0;  // the bytes read and not yet given
  size_t FChunk = 0;            // read at once
  TStampCache FStamps;          // the minute of its last stamp
  // Where the second last line end of the buffer is, found once for the
  // bytes read up to FEndsRead and FEndsEnd (the buffer holds those before
  // FRead): SIZE_MAX when there are not two.
  uint64_t FEndsRead = UINT64_MAX;
  size_t FEndsEnd = 0, FSecondLastEnd = SIZE_MAX;
  // The window: the latest monitor time read, and the one given last.
  int64_t FLatestMs = INT64_MIN, FGivenMs = INT64_MIN, FPreviousMs = INT64_MIN;
  TRecentMap FLast;  // while learning: each machine's line read last
  TRecentMap FRuns;  // sorted: each machine's line kept last
  uint32_t FEpoch = 0;
  // A line far before the latest, held until the next monitor line tells
  // whether the file goes on from it (a split) or it alone is late.
  bool FHolding = false, FHasNext = false;
  std::string FHeldText;
  uint64_t FHeldOffset = 0, FHeldNumber = 0;
  TInputLine FNext;  // the monitor line after a late one, given after it
  // Sorted: the lines of the window, the earliest first, and the one given.
  std::vector<std::unique_ptr<TKept>> FKept;
  std::unique_ptr<TKept> FGivenKept;
  int64_t FKeptMs = INT64_MIN;  // the time of the monitor line kept last
  bool FReadAll = false;

  void Fill();
  size_t Read(char* into, size_t size);
  void Keep(const char* text, size_t size);
  bool SkipRest();
  void Release();
  void ResetWindow();
  std::string_view FindLine();
  bool ReadLine(TInputLine& line);
  bool NextInWindow(TInputLine& line);
  bool NextSorted(TInputLine& line);
  bool Settle(TInputLine& line);
  void GiveHeld(TInputLine& line, bool bLate);
  void Split();
  void Accept(TInputLine& line);
  void NoteOrder(TInputLine& line);
  void FollowRun(TInputLine& line);
};

/// Whether a comes before b in the merged order: by time, then, among one
/// machine's lines of one time, by sequence number, then by text.
bool IsBefore(const TInputLine& a, const TInputLine& b);

/// Every file, merged by time; copies of a message (two receivers, a
/// machine's several addresses, overlapping files) come once, those from
/// another address than the first flagged bCopy. Lines alike
/// in time come in one order whatever the order of the files on the
/// command line. A file is opened when its first line is due and closed at
/// its end: a rotated set of hundreds of files holds one or two open.
class TMergedInput {
 public:
  static constexpr int64_t DefaultWindowMs = 5 * 60 * 1000;
  /// Reads the first line of each file, and closes it again. A file that
  /// cannot be opened is said in Failures and left out.
  explicit TMergedInput(const std::vector<std::string>& paths, int64_t windowMs = DefaultWindowMs);
  TMergedInput(const TMergedInput&) = delete;
  TMergedInput& operator=(const TMergedInput&) = delete;
  /// The next line, valid until the next call; nullptr at the end, and
  /// when the reading must start over (StartOver()).
  const TInputLine* Next();
  /// After Next() gave nullptr: whether a file turned out to need another
  /// reading (a concatenation, lines out of order), so that every line
  /// given so far is to be forgotten; the next Next() gives the first line
  /// again. The counts start over too; Failures stay.
  bool StartOver();
  const int64_t WindowMs;
  uint64_t Duplicates = 0;
  /// "NAME: what went wrong", once for each file that could not be read.
  std::vector<std::string> Failures;

 private:
  struct TPending {
    std::unique_ptr<TLineSource> Source;
    TInputLine Line;        // its next line, while open
    std::string FirstText;  // its first monitor line, while not yet open
    bool bOpen = false;
  };
  struct TCopy {  // a numbered message given within moments
    int64_t TimeMs;
    std::string Key, Sender;
    const TLineSource* Source;
    uint32_t Epoch;
  };
  TMachines FMachines;  // of the lines given, by the numbers in TInputLine::Machine
  std::vector<std::unique_ptr<TInputFile>> FFiles;
  std::vector<std::unique_ptr<TPending>> FHeap;  // the earliest first
  std::unique_ptr<TPending> FGiven;              // the source of the line given last
  bool FRestart = false;
  int64_t FSeenTimeMs = INT64_MIN, FSeenOrderMs = INT64_MIN;
  std::string FSeenText;             // the lines of that stamp, one after another
  std::vector<size_t> FSeenLengths;  // reused, so that no line allocates
  // The line of that stamp given last, where its source gave it, and not
  // yet in FSeenText: copied only when another line of the stamp comes or
  // its source might move it (Next()).
  std::string_view FSeenGiven;
  bool bSeenGiven = false;
  // The numbered messages of the last moments, while files overlap.
  const TLineSource* FLastSource = nullptr;
  int64_t FSwitchMs = INT64_MIN;  // when the lines given last came from another file
  std::deque<TCopy> FCopies;
  uint64_t FCopiesBase = 0;  // the number of FCopies.front() among all kept
  int64_t FCopiesLatestMs = INT64_MIN;
  std::unordered_map<std::string_view, uint64_t> FLatestCopy;

  void Begin();
  void AddSegment(TInputFile& file, size_t segment);
  bool Read(TPending& pending);
  void Failed(TInputFile& file, const std::string& what);
  void Learn(TPending& pending);
  void LearnStreams();
  static bool IsLater(const std::unique_ptr<TPending>& a, const std::unique_ptr<TPending>& b);
  void Push(std::unique_ptr<TPending> pending);
  std::unique_ptr<TPending> Pop();
  void Advance(std::unique_ptr<TPending> pending);
  bool IsDuplicate(const TInputLine& line);
  void KeepSeenGiven();
  /// A file's lines may come out of order with other machines' by up to
  /// the window, and the copies of a line with them.
  int64_t CopySpanMs() const { return WindowMs + TLineSource::CopyMs; }
  /// Whether IsCopy() is to look at the line: a numbered monitor line
  /// within the window, while files overlap in time or its file is out of
  /// order, which is when copies of that kind can come. Apart and in line,
  /// so that a file alone and in order asks nothing more of its lines:
  /// 0.82 to 0.79 s a year with -s lines on one processor, 1.08 to 1.07 s
  /// without (bench/README.md).
  bool MayBeCopy(const TInputLine& line) const {
    const TLogLine& read = line.Line;
    if (read.Sequence < 0 || !IsMonitorLine(read) || line.bOutOfWindow) return false;
    const int64_t spanMs = CopySpanMs();
    return line.Source->IsSorted() || FSwitchMs >= read.TimeMs - spanMs ||
           (!FHeap.empty() && FHeap.front()->Line.OrderMs <= read.TimeMs + spanMs);
  }
  bool IsCopy(TInputLine& line);
  static bool IsCopyOf(const TCopy& copy, const TInputLine& line);
  bool Give(std::unique_ptr<TPending>& pending);
};

}  // namespace history
