// The stored logs as one stream of lines in the order of their time
// stamps: plain or gzip files, or standard input, each read a buffer at a
// time on the one thread of the program.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "LogLine.h"

namespace history {

/// A file that cannot be opened or read.
class EHistoryInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLineSource;

/// One line of a file, read, and where it came from.
struct TInputLine {
  TLogLine Line;
  std::string_view Text;
  const TLineSource* Source = nullptr;
  bool bTooLong = false;
};

/// The lines of one file ("-" for standard input), gzip or plain: a plain
/// file is read as it is, without zlib. Nothing is open until Open(); a
/// file is read through one buffer, and its line given last stays valid
/// until the next is asked for.
class TLineSource {
 public:
  /// Lines longer than this are cut off and reported as too long.
  static constexpr size_t MaxLine = 64 * 1024;

  explicit TLineSource(const std::string& path);
  ~TLineSource() { Release(); }
  TLineSource(const TLineSource&) = delete;
  TLineSource& operator=(const TLineSource&) = delete;

  /// Opens the file from its start, with a buffer of about `bufferSize`
  /// bytes; a pipe or standard input, which cannot be read twice, stays
  /// where it is once open. Throws EHistoryInput.
  void Open(size_t bufferSize);
  /// Lets the file and its buffer go; a stream stays open.
  void Close() {
    if (!FStream) Release();
  }
  /// A pipe, a device or standard input: read once, from one opening.
  bool IsStream() const { return FStream; }
  /// The next line, valid until the next call; false at the end. Throws
  /// EHistoryInput when the file cannot be read, after the lines before.
  bool Next(TInputLine& line);

  const std::string Name;
  uint64_t LineNumber = 0;  ///< of the line given last

 private:
  const std::string FPath;
  int FPlain = -1;         // a plain file's descriptor, or -1 when FFile reads
  gzFile FFile = nullptr;  // gzip, and standard input of either kind
  const bool FStream;
  bool FAtEnd = false, FSkipping = false;  // FSkipping: the rest of a line too long
  std::vector<char> FBuffer;
  size_t FBegin = 0, FEnd = 0;  // the bytes read and not yet given
  size_t FChunk = 0;            // read at once
  TStampCache FStamps;          // the minute of its last stamp
  void Fill();
  size_t Read(char* into, size_t size);
  bool SkipRest();
  void Release();
};

/// Every source, merged by time; exact copies of a line (overlapping
/// files) come once. Lines of one time from different files come in the
/// order of their text, so that the order of the files on the command line
/// changes nothing. A file is opened when its first line is due and closed
/// at its end: a rotated set of hundreds of files holds one or two open.
class TMergedInput {
 public:
  /// Reads the first line of each file, and closes it again. Throws
  /// EHistoryInput for a file that cannot be opened.
  explicit TMergedInput(const std::vector<std::string>& paths);
  TMergedInput(const TMergedInput&) = delete;
  TMergedInput& operator=(const TMergedInput&) = delete;
  /// The next line, valid until the next call; nullptr at the end.
  const TInputLine* Next();
  uint64_t Duplicates = 0;

 private:
  struct TPending {
    std::unique_ptr<TLineSource> Source;
    TInputLine Line;        // its next line, while open
    int64_t FirstMs = 0;    // of its first line, while not yet open
    std::string FirstText;  // its first line, while not yet open
    size_t Index = 0;       // on the command line: for lines alike in every other way
    bool bOpen = false;
    int64_t TimeMs() const { return bOpen ? Line.Line.TimeMs : FirstMs; }
    std::string_view Text() const { return bOpen ? Line.Text : std::string_view(FirstText); }
  };
  std::vector<std::unique_ptr<TPending>> FHeap;  // the earliest first
  std::unique_ptr<TPending> FGiven;              // the source of the line given last
  int64_t FSeenTimeMs = INT64_MIN;
  std::string FSeenText;             // the lines of that stamp, one after another
  std::vector<size_t> FSeenLengths;  // reused, so that no line allocates
  static bool IsLater(const std::unique_ptr<TPending>& a, const std::unique_ptr<TPending>& b);
  void Push(std::unique_ptr<TPending> pending);
  std::unique_ptr<TPending> Pop();
  void Advance(std::unique_ptr<TPending> pending);
  bool IsDuplicate(const TInputLine& line);
};

}  // namespace history
