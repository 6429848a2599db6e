/*
 * Passes over label hits in mid-line, so that "Cached" is not read out of "SwapCached:".
 */
#include <cstdlib>

#include "PlatformSystem.h"

namespace platform {

uint64_t KilobyteFigure(const std::string& text, std::string_view key) {
  const std::string label = std::string(key) + ":";
  size_t at = text.find(label);
  while (at != std::string::npos && at > 0 && text[at - 1] != '\n') at = text.find(label, at + 1);
  if (at == std::string::npos) return 0;
  // strtoull skips the blanks and stops at the unit.
  return std::strtoull(text.c_str() + at + label.size(), nullptr, 10) * 1024;
}

}  // namespace platform
