#include "Zelk32.h"

// Comes with the exception report.
int32_t WriteTextFile(const std::string& text, const std::string&, bool, const std::string&) {
  return text.empty() ? -1 : 0;
}
