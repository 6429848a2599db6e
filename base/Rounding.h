// Rounding to a whole number.
#pragma once

#include <cstdint>

/// value rounded half away from zero, as std::round does. Written out
/// because the program would load the maths library for std::round alone
/// (some 400 KiB of memory). Below 2^63 the fraction of a double or long
/// double is exact; from 2^63 up both are whole and come back unchanged, as
/// does NaN.
template <typename TReal>
TReal RoundHalfAwayFromZero(TReal value) {
  if (!(value > TReal(-0x1p63) && value < TReal(0x1p63))) return value;
  const int64_t whole = static_cast<int64_t>(value);
  const TReal rest = value - static_cast<TReal>(whole);
  return static_cast<TReal>(whole + (rest >= TReal(0.5)) - (rest <= TReal(-0.5)));
}
