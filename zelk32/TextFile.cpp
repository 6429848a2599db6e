#include <cstdio>
#include <exception>

#include "Platform.h"
#include "Zelk32.h"

namespace {

// Writes, flushes and closes; the file is closed whatever the others did.
bool WriteAndClose(std::FILE* file, const std::string& text) {
  const bool bWritten = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool bFlushed = bWritten && std::fflush(file) == 0;
  const bool bClosed = std::fclose(file) == 0;
  return bFlushed && bClosed;
}

// A file that is replaced is written whole under another name first, so
// that its name never holds a part of the text. What is not a regular file
// (a device, a link) is written into as it stands.
int32_t Replace(const std::string& fileName, const std::string& text) {
  const platform::TWriteOutcome outcome =
      platform::WriteWholeFile(fileName, text, platform::TPlacing::Replace);
  if (outcome.Outcome != platform::TCreateOutcome::NameTaken)
    return outcome.Outcome == platform::TCreateOutcome::Created ? 0 : -5;
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  return file && WriteAndClose(file, text) ? 0 : -5;
}

}  // namespace

int32_t WriteTextFile(const std::string& text, const std::string& fileName, bool bAppend,
                      const std::string&) {
  if (text.empty()) return -1;
  try {
    if (!bAppend || !platform::IsRegularFile(fileName)) return Replace(fileName, text);
    std::FILE* file = std::fopen(fileName.c_str(), "ab");
    if (!file) return -5;
    return WriteAndClose(file, text) ? 0 : -5;
  } catch (const std::exception&) {
    return -5;
  }
}
