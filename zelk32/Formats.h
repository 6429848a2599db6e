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

/// A span as weeks, days, hours, minutes and seconds, each followed by its
/// letter, hours to seconds with two digits: "1w2d03h04m05s". With
/// bSkipLeadingZeros the units before the first that is not 0 are left out,
/// and a span of nothing but zeros is "0s".
std::string FormatWeeksToSeconds(const int32_t (&units)[5], bool bSkipLeadingZeros);
