// Numbers and date-times as the program writes them, with the user's
// regional separators.
#pragma once

#include <cstdint>
#include <string>

/// "#,##0" (decimals 0) or "#,##0.00" (decimals 2): rounded half away from
/// zero, grouped in thousands.
std::string FormatGrouped(double value, int decimals);

/// "%.*d": at least precision digits, zero-padded, the minus sign in front.
std::string FormatPadded(int64_t value, int precision);

/// Plain decimal, no grouping.
std::string IntToStr(int64_t value);

/// "HH:NN:SS" with the regional time separator.
std::string FormatTimeOfDay(double dateTime);

/// "YYYY-MM-DD HH:NN:SS.ZZZ" with the regional time separator.
std::string FormatLogDateTime(double dateTime);

/// "yyyymmddhhnnsszzz".
std::string FormatTimestamp(double dateTime);
