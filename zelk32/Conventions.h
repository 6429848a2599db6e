// The library's conventions: call depth and the record of a caught failure.
#pragma once

#include <exception>
#include <string>

#include "Zelk32.h"

/// Counts a call in GlobalSettings.CallDepth for as long as it lives, so the
/// counter returns to its former value on every way out.
class TCallDepthGuard {
 public:
  TCallDepthGuard() { ++GlobalSettings.CallDepth; }
  ~TCallDepthGuard() { --GlobalSettings.CallDepth; }
  TCallDepthGuard(const TCallDepthGuard&) = delete;
  TCallDepthGuard& operator=(const TCallDepthGuard&) = delete;
};

/// The record of a failure caught by a library operation: its label, the
/// failure's class name and message, the trace number of the moment, the
/// report file pattern of the settings and the alarm tones on.
tExceptionRec CaughtFailureRec(const std::string& function, const std::exception& failure,
                               int32_t trace);

/// Hands the record of a caught failure to SaveExceptionRecAsXML. When even
/// the record cannot be built, for want of memory, the failure stays
/// unreported, so that the caller can still return what it promises.
void ReportCaughtFailure(const char* function, const std::exception& failure, int32_t trace);
