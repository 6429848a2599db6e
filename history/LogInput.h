// The stored logs as one stream of lines in the order of their time
// stamps: plain or gzip files, or standard input, read a chunk at a time.
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "LateReader.h"
#include "LogLine.h"
#include "Prefetch.h"
#include "Workers.h"

namespace history {

/// A file that cannot be opened or read.
class EHistoryInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLineSource;

/// One line of a file, read, and where it came from. What the merging of
/// the files and the sharing out of the lines read of it fills its first
/// cache line, what the matching to runs reads the first two.
struct alignas(64) TInputLine {
  TLogLine Line;
  std::string_view Text;
  const TLineSource* Source = nullptr;
  bool bTooLong = false;
};
static_assert(sizeof(TInputLine) == 192);

/// The lines of one file ("-" for standard input), gzip or plain: a plain
/// file is read as it is, without zlib. A file is read ahead, a chunk at a
/// time, and the workers read its chunks line by line: a plain file's
/// chunks each by a worker at its place in the file, a gzip file's in turn
/// on a thread of its own. A pipe or a device, which may wait for its
/// writer, is read when its lines are asked for. A line's memory is used
/// again once the late reader, when there is one, read it.
class TLineSource {
 public:
  /// Lines longer than this are cut off and reported as too long.
  static constexpr size_t MaxLine = 64 * 1024;

  /// Reads ahead at most `chunks` chunks (2 or more); with no workers it
  /// reads as a pipe is read.
  TLineSource(const std::string& path, TWorkers& workers, size_t chunks, TLateReader* later);
  ~TLineSource();
  TLineSource(const TLineSource&) = delete;
  TLineSource& operator=(const TLineSource&) = delete;

  /// The next line, valid until the next call; nullptr at the end. Throws
  /// EHistoryInput when the file cannot be read, after the lines before.
  const TInputLine* Next() {
    if (FChunk == nullptr || FAt == FChunk->Lines.size()) return NextChunk();
    ++LineNumber;
    // Lines read on other processors: fetched some lines ahead.
    __builtin_prefetch(Ahead(FChunk->Lines.data() + FAt, 16 * sizeof(TInputLine)));
    return &FChunk->Lines[FAt++];
  }
  const std::string Name;
  uint64_t LineNumber = 0;  ///< of the line given last
  /// The next line is already read: giving it leaves the lines given before in place.
  bool bHoldsNextLine() const { return FChunk != nullptr && FAt < FChunk->Lines.size(); }

 private:
  static constexpr size_t ChunkSize = 1024 * 1024;
  // Lines read at once; a chunk of shorter lines has the rest read when they are asked for.
  static constexpr size_t LinesAtOnce = 16384;
  struct TChunk {
    // A plain file's chunk read at its place also has the byte before it
    // and the rest of its last line.
    std::vector<char> Text = std::vector<char>(1 + ChunkSize + MaxLine + 1);
    size_t Size = 0;             // of its whole lines, or up to the end of the file
    size_t Unread = 0;           // where its lines not yet read start
    bool bSkippedStart = false;  // its first line is the end of one too long to keep
    bool bLast = false;
    std::exception_ptr Failure;  // after its lines, the file could not be read
    std::vector<TInputLine> Lines;
    std::binary_semaphore Ready{0};
  };
  int FPlain = -1;         // a plain file's descriptor, or -1 when FFile reads
  gzFile FFile = nullptr;  // gzip, and standard input of either kind
  TWorkers& FWorkers;
  TLateReader* const FLater;
  size_t FChunkCount = 1;
  std::unique_ptr<TChunk[]> FChunks;
  uint64_t FTaken = 0;  // chunks taken by the reader of lines
  // The chunks taken before this one and not yet given back: the marks of
  // the late reader after their lines, oldest first.
  std::deque<uint64_t> FRetired;
  TChunk* FChunk = nullptr;
  size_t FAt = 0;
  // What the next chunk starts with: the start of a line that the last did not end.
  std::vector<char> FCarry;
  bool FSkipping = false;
  bool FAhead = false;  // a file read ahead: at places when FPlain, else by FProducer
  std::atomic<bool> FStopping = false;
  std::counting_semaphore<> FFree{0};
  uint64_t FProduced = 0;  // chunks given to be filled, read once FProducer ended
  std::thread FProducer;
  void Produce();
  void Fill(TChunk& chunk);
  void ReadAtPlace();
  void FillAt(TChunk& chunk, uint64_t index);
  size_t ReadAt(char* into, size_t size, uint64_t offset);
  void GiveBack();
  void ReadLines(TChunk& chunk);
  void ReadLinesOrFail(TChunk& chunk);
  const TInputLine* NextChunk();
  void TakeNextAhead();
  size_t Read(char* into, size_t size);
};

/// Every source, merged by time; exact copies of a line (overlapping
/// files) come once.
class TMergedInput {
 public:
  /// `threads`: the workers that read the files' lines; with none, this
  /// thread reads them, as they are asked for. `later`, when not nullptr,
  /// reads the lines given after they were given, until it is done or
  /// this input ends.
  TMergedInput(const std::vector<std::string>& paths, unsigned threads,
               TLateReader* later = nullptr);
  ~TMergedInput();
  TMergedInput(const TMergedInput&) = delete;
  TMergedInput& operator=(const TMergedInput&) = delete;
  /// The next line, valid until the next call; nullptr at the end.
  const TInputLine* Next();
  uint64_t Duplicates = 0;

 private:
  struct TPending {
    std::unique_ptr<TLineSource> Source;
    const TInputLine* Line = nullptr;  // nullptr at the end of the source
  };
  // Before the sources, which its threads read for until they end.
  TWorkers FWorkers;
  TLateReader* const FLater;
  std::vector<TPending> FPending;
  TPending* FGiven = nullptr;
  int64_t FSeenTimeMs = INT64_MIN;
  std::string FSeenText;             // the lines of that stamp, one after another
  std::vector<size_t> FSeenLengths;  // reused, so that no line allocates
  // The newest line of that stamp, not yet copied while its source is set.
  const TInputLine* FSeenLast = nullptr;
  const TLineSource* FSeenLastSource = nullptr;
  void KeepSeenLast();
  void Advance(TPending& pending);
  TPending* Earliest();
  bool bDuplicate(const TPending& pending);
  [[gnu::noinline]] bool bSeen(std::string_view text);
};

}  // namespace history
