#include "IdStack.h"

#include <cctype>
#include <cstdio>

#include "IdException.h"

bool ParseDottedIPv4(const std::string& text, TIdIPv4& address) {
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (pos >= text.size() || text[pos] != '.') return false;
      ++pos;
    }
    unsigned value = 0;
    size_t digits = 0;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      value = value * 10 + static_cast<unsigned>(text[pos] - '0');
      if (++digits > 3) return false;
      ++pos;
    }
    if (digits == 0 || value > 255) return false;
    address.Bytes[part] = static_cast<uint8_t>(value);
  }
  return pos == text.size();
}

std::string TIdStack::TInAddrToString(const uint8_t bytes[4]) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  return text;
}

int TIdStack::CheckForSocketError(int result) {
  if (result == -1) RaiseSocketError(WSGetLastError());
  return result;
}

void TIdStack::RaiseSocketError(int lastError) {
  throw EIdSocketError(lastError, SocketErrorMessage(lastError));
}
