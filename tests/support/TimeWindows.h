// The windows in which the tests expect the times that the monitor prints
// and the events that they time: each from what the program guarantees to
// that plus the room a loaded machine takes. The near end of a window is
// the program's own and never moves; only the far end allows for the load.
#pragma once

#include <string>

/// How long a probe waits for its reply.
constexpr int ProbeTimeOutMs = 5000;

/// The pause that follows every probe that completes.
constexpr int ProbePauseMs = 3000;

/// How much later than due a timed event may come on a loaded machine (two
/// processors, more runnable processes than processors): a late wake-up of
/// the monitor or of a peer, a slow start of a process, the scheduler.
constexpr int LoadSlackMs = 999;

/// A regular expression (one group) that matches the whole numbers from
/// low to high as a Time= figure shows them: grouped in thousands with
/// commas, "4,999" or "998".
std::string MsBetween(int lowMs, int highMs);

/// The same for the seconds of a link change delta under a minute, which
/// have two digits from 1 on: "05" or "10".
std::string DeltaSecondsBetween(int lowSeconds, int highSeconds);

/// Time= of a probe that got no reply: the whole wait, which is counted in
/// whole ticks and so shows the time-out less one tick at the least, and at
/// most the load's slack more than the time-out (5,999ms).
inline const std::string DownTime = MsBetween(ProbeTimeOutMs - 1, ProbeTimeOutMs + LoadSlackMs);

/// Time= of an answer that comes at once (the kernel's, or an ICMP error):
/// under a second, which no probe that waited for its time-out can show.
inline const std::string PromptTime = MsBetween(0, LoadSlackMs);

/// Time= of a reply that its peer holds back delayMs: from 10 ms before the
/// delay (the responder's clock counts whole milliseconds) to the load's
/// slack after it, never beyond the time-out.
std::string DelayedTime(int delayMs);
