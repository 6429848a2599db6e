#include "TimeWindows.h"

#include <algorithm>
#include <vector>

namespace {

// The digits with a comma before every group of three from the right.
std::string Grouped(std::string digits) {
  for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

// A block of numbers: its leading digits, the last of them running from
// first to last, then free digits that take every value.
struct TBlock {
  std::string Lead;
  char First, Last;
  int Free;
};

std::string Written(const TBlock& block, bool bGrouped) {
  const std::string last = block.First == block.Last
                               ? std::string(1, block.First)
                               : "[" + std::string(1, block.First) + "-" + block.Last + "]";
  // Each digit a placeholder first, so that the commas go where the digits are.
  std::string shape = block.Lead + "L" + std::string(block.Free, 'D');
  if (bGrouped) shape = Grouped(shape);
  std::string text;
  for (const char c : shape)
    text += c == 'D' ? std::string(R"(\d)") : c == 'L' ? last : std::string(1, c);
  return text;
}

// The numbers from low to high, each written with at least width digits,
// as alternatives: the range cut into blocks whose numbers share their
// leading digits and take every value in the rest (290 to 299, 300 to
// 999, ...).
std::string NumbersBetween(int low, int high, int width, bool bGrouped) {
  std::vector<TBlock> blocks;
  while (low <= high) {
    const int digits = std::max(width, static_cast<int>(std::to_string(low).size()));
    int size = 1, free = 0;
    while (free + 1 < digits && low % (size * 10) == 0 && low + size * 10 - 1 <= high) {
      size *= 10;
      ++free;
    }
    const std::string number = std::to_string(low / size);
    const std::string lead = std::string(digits - free - number.size(), '0') + number;
    const TBlock block{lead.substr(0, lead.size() - 1), lead.back(), lead.back(), free};
    if (!blocks.empty() && blocks.back().Lead == block.Lead && blocks.back().Free == free &&
        blocks.back().Last + 1 == block.First) {
      blocks.back().Last = block.First;
    } else {
      blocks.push_back(block);
    }
    low += size;
  }
  std::string pattern;
  for (const TBlock& block : blocks)
    pattern += (pattern.empty() ? "" : "|") + Written(block, bGrouped);
  return pattern;
}

}  // namespace

std::string MsBetween(int lowMs, int highMs) {
  return "(" + NumbersBetween(lowMs, highMs, 1, true) + ")";
}

std::string DeltaSecondsBetween(int lowSeconds, int highSeconds) {
  if (lowSeconds > 0) return "(" + NumbersBetween(lowSeconds, highSeconds, 2, false) + ")";
  return highSeconds == 0 ? "(0)" : "(0|" + NumbersBetween(1, highSeconds, 2, false) + ")";
}

std::string DelayedTime(int delayMs) {
  return MsBetween(delayMs - 10, std::min(delayMs + LoadSlackMs, ProbeTimeOutMs));
}
