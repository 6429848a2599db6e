#include "Zelk32.h"

std::string BooleanTStr(bool bValue, const std::string& TrueText, const std::string& FalseText) {
  return bValue ? TrueText : FalseText;
}

std::string DurationToStr(bool, double) { return "0s"; }
