// Stored lines of made-up runs, for the history tests.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace history::test {

/// An rsyslog line at the given second (and millisecond) of 2026-12-16 00:00 UTC.
inline std::string At(double seconds, const std::string& sender, const std::string& rest) {
  char stamp[64];
  // The cast cuts toward zero and the hour is not wrapped, so seconds must lie from 0 to below
  // 86400.
  const int whole = static_cast<int>(seconds);
  // Half a microsecond is added before the cut, because a fraction such as that of 100.01 is not
  // exact in a double: it gives 00:01:40.010000. Nothing carries into the seconds, so a fraction
  // has to stay below 0.9999995.
  std::snprintf(stamp, sizeof stamp, "2026-12-16T%02d:%02d:%02d.%06d+00:00 ", whole / 3600,
                whole / 60 % 60, whole % 60, static_cast<int>((seconds - whole) * 1e6 + 0.5));
  return stamp + sender + " " + rest;
}

/// A syslog message of the monitor as rsyslog stores it.
inline std::string Message(double seconds, int sequence, const std::string& text, int id,
                           const std::string& host = "gw", const std::string& sender = "10.0.0.1") {
  char head[32], tail[32];
  // The number in angle brackets is the id without its last four digits: 71001 gives <7>, 20000
  // gives <2> and 0 gives <0>.
  std::snprintf(head, sizeof head, "<%d>VORLIND:%05d ", id / 10000, sequence);
  std::snprintf(tail, sizeof tail, " (ID=%05d)", id);
  // The host goes in unescaped, which lets a test pass control bytes through it.
  return At(seconds, sender, head + text + " H=\"" + host + "\"" + tail);
}

// Takes number 1, so the next message of the same run is given 2.
inline std::string Started(double seconds, const std::string& host = "gw",
                           const std::string& sender = "10.0.0.1") {
  return Message(seconds, 1, "VORLIND.EXE v1.2.3.4 Started.", 71001, host, sender);
}

// The delta is written as passed and not worked out from seconds; a test that compares the two
// must pass a fitting one.
inline std::string Up(double seconds, int sequence, const std::string& delta,
                      const std::string& target = "10.0.0.2", const std::string& host = "gw") {
  return Message(seconds, sequence,
                 target + " is Up. Bytes Rx=72. Time=0ms. Link change delta=" + delta + ".", 20000,
                 host);
}

// The 5,000ms matter for expected times: the history tests let an outage begin 5 s before this
// line, so Down(200, ...) starts one at 00:03:15.
inline std::string Down(double seconds, int sequence, const std::string& delta,
                        const std::string& target = "10.0.0.2", const std::string& host = "gw") {
  return Message(seconds, sequence,
                 target + " is Down. Time=5,000ms. Link change delta=" + delta + ".", 0, host);
}

// The text names no target, so a test that needs one gives it in another line of the run.
inline std::string Failure(double seconds, int sequence, const std::string& host = "gw") {
  return Message(seconds, sequence, "Cannot allocate socket.", 10000, host);
}

inline std::string Stopped(double seconds, int sequence, const std::string& host = "gw",
                           const std::string& sender = "10.0.0.1") {
  return Message(seconds, sequence, "VORLIND.EXE v1.2.3.4 Stopped.", 71002, host, sender);
}

/// "TARGET is still Up. Link change delta=DELTA. Mark interval=SECONDSs." (or Down).
inline std::string Mark(double seconds, int sequence, bool bUp, int intervalS,
                        const std::string& target = "10.0.0.2", const std::string& host = "gw") {
  // Id and delta are the same for both states and for every interval; only the word Up or Down
  // tells the state.
  return Message(seconds, sequence,
                 target + " is still " + (bUp ? "Up" : "Down") + ". Link change delta=05m00s. " +
                     "Mark interval=" + std::to_string(intervalS) + "s.",
                 60000, host);
}

/// UTC milliseconds of the given second of 2026-12-16.
inline int64_t Ms(double seconds) {
  // The constant is midnight in milliseconds. Adding 0.5 rounds to the nearest one, so 100.01 ends
  // in 300010 as At's stamp does.
  return 1797379200000 + static_cast<int64_t>(seconds * 1000 + 0.5);
}

}  // namespace history::test
