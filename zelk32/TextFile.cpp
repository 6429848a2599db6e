/*
 * Writes a whole text to a file through C stdio and reduces the outcome to a status code.
 */
#include <cstdio>
#include <exception>

#include "Platform.h"
#include "Zelk32.h"

namespace {

// Writes, flushes and closes; the file is closed whatever the others did.
bool WriteAndClose(std::FILE* file, const std::string& text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  const bool flushed = written && std::fflush(file) == 0;
  // Closing can still report a write error, so its result counts towards success.
  const bool closed = std::fclose(file) == 0;
  return flushed && closed;
}

}  // namespace

int32_t WriteTextFile(const std::string& text, const std::string& fileName, bool bAppend,
                      const std::string&) {
  // Returning before the file is opened keeps an empty text from truncating an existing file.
  if (text.empty()) return -1;
  try {
    // Anything but an existing regular file is opened with "wb", even when appending was asked
    // for.
    const bool append = bAppend && platform::IsRegularFile(fileName);
    std::FILE* file = std::fopen(fileName.c_str(), append ? "ab" : "wb");
    if (!file) return -5;
    return WriteAndClose(file, text) ? 0 : -5;
  } catch (const std::exception&) {
    return -5;
  }
}
