// The reader of lines that reads them after they were given, on other
// threads: the memory of a line is used again only once it is done.
#pragma once

#include <cstdint>

namespace history {

class TLateReader {
 public:
  /// A mark after the lines given so far.
  virtual uint64_t Mark() = 0;
  /// Whether every line given before the mark is read.
  virtual bool bDone(uint64_t mark) const = 0;
  virtual void WaitDone(uint64_t mark) const = 0;

 protected:
  ~TLateReader() = default;
};

/// Waits until the late reader, when there is one, read every line given.
inline void WaitForLateReader(TLateReader* later) {
  if (later != nullptr) later->WaitDone(later->Mark());
}

}  // namespace history
