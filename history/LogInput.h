// The stored logs as one stream of lines in the order of their time
// stamps: plain or gzip files, or standard input, read a buffer at a time.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

/// The lines of one file ("-" for standard input), gzip or plain: a plain
/// file is read as it is, without zlib.
class TLineSource {
 public:
  /// Lines longer than this are cut off and reported as too long.
  static constexpr size_t MaxLine = 64 * 1024;

  explicit TLineSource(const std::string& path);
  ~TLineSource();
  TLineSource(const TLineSource&) = delete;
  TLineSource& operator=(const TLineSource&) = delete;

  /// The next line without its line end, valid until the next call; false
  /// at the end. Throws EHistoryInput when the file cannot be read.
  bool Next(std::string_view& line) {
    if (FNextEnd == nullptr) return NextAfterRead(line);
    Take(FNextEnd, line);
    return true;
  }
  const std::string Name;
  uint64_t LineNumber = 0;
  bool bTooLong = false;  ///< the line just given was longer than MaxLine
  /// The next line is already read: giving it leaves the lines given before in place.
  bool bHoldsNextLine() const { return FNextEnd != nullptr; }

 private:
  int FPlain = -1;         // a plain file's descriptor, or -1 when FFile reads
  gzFile FFile = nullptr;  // gzip, and standard input of either kind
  std::vector<char> FBuffer;
  size_t FStart = 0, FEnd = 0;
  const char* FNextEnd = nullptr;  // the end of the next line when it is in the buffer
  bool FSkipping = false, FAtEnd = false;
  bool Fill();
  bool NextAfterRead(std::string_view& line);
  size_t Read(char* into, size_t size);
  const char* FindLineEnd() const {
    return static_cast<const char*>(std::memchr(FBuffer.data() + FStart, '\n', FEnd - FStart));
  }
  // The line that ends at `end` (a line end, or the end of the file).
  void Take(const char* end, std::string_view& line) {
    const char* const start = FBuffer.data() + FStart;
    line = std::string_view(start, static_cast<size_t>(end - start));
    if (line.ends_with('\r')) line.remove_suffix(1);
    FStart = std::min(FEnd, static_cast<size_t>(end - FBuffer.data()) + 1);
    bTooLong = FSkipping || line.size() > MaxLine;
    FSkipping = false;
    ++LineNumber;
    FNextEnd = FindLineEnd();
  }
};

/// One line of the merged stream and where it came from.
struct TInputLine {
  TLogLine Line;
  std::string_view Text;
  const TLineSource* Source = nullptr;
  bool bTooLong = false;
};

/// Every source, merged by time; exact copies of a line (overlapping
/// files) come once.
class TMergedInput {
 public:
  explicit TMergedInput(const std::vector<std::string>& paths);
  /// The next line, valid until the next call; nullptr at the end.
  const TInputLine* Next();
  uint64_t Duplicates = 0;

 private:
  struct TPending {
    std::unique_ptr<TLineSource> Source;
    TInputLine Line;
    bool bHas = false;
  };
  std::vector<TPending> FPending;
  TPending* FGiven = nullptr;
  int64_t FSeenTimeMs = INT64_MIN;
  std::string FSeenText;             // the lines of that stamp, one after another
  std::vector<size_t> FSeenLengths;  // reused, so that no line allocates
  // The newest line of that stamp, not yet copied while its source is set.
  std::string_view FSeenLast;
  const TLineSource* FSeenLastSource = nullptr;
  void KeepSeenLast();
  void Advance(TPending& pending);
  TPending* Earliest();
  bool bDuplicate(const TInputLine& line);
  [[gnu::noinline]] bool bSeen(std::string_view text);
};

}  // namespace history
