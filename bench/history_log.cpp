// history_log: writes the stored messages of many monitors over a year, in
// the order a receiver stores them (rsyslog's file), for the history
// program's benchmark.
//
//   history_log LINKS DAYS SHOW_ALL_HOURS [SEED [OUTAGE_FACTOR]] > vorlind.log
//
// Each link's monitor runs without -s, goes down about 50 times a year (a
// twentieth of the links, flapping, 2,000 times), is stopped and started
// again 4 times, fails a probe 10 times; and prints every probe (-s) for
// SHOW_ALL_HOURS of the period, which sets the number of lines without
// adding outages.
// OUTAGE_FACTOR multiplies the rate of outages (default 1).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <queue>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int64_t Start2026Ms = 1767225600000;  // 2026-01-01T00:00:00Z
// A down probe's line is written 5004 ms after the probe starts (see Probe); with the 3000 ms
// pause that also separates up probes this makes 8004.
constexpr int64_t UpStepMs = 3000, DownStepMs = 8004, YearMs = 365LL * 86400000;

// The simulated state of one monitor and its link. The outage and the show-all window include
// their start and exclude their end. bStarted is false from a restart until the next probe, which
// makes that probe write its state even if it is the same as before.
struct TLink {
  int Index = 0;
  std::string Host, Target, Sender;
  int64_t NextMs = 0, LastChangeMs = 0;
  int64_t OutageStartMs = 0, OutageEndMs = 0, RestartMs = 0, FailureMs = 0;
  int64_t ShowFromMs = 0, ShowToMs = 0;
  double OutageRate = 0;  // per millisecond
  int Sequence = 0;
  bool bUp = true, bStarted = false;
};

// The one generator behind the whole log, drawn from by the events and also by the digits in
// Stamp. An added, removed or reordered draw therefore changes the rest of the output for the same
// seed.
std::mt19937_64 Random;

// Draws the time of the next random event, with a mean distance of 1 / perMs, which must be
// positive. At 4.0 / YearMs that mean is 91.25 days. The added 1 keeps the result later than
// fromMs even when the draw truncates to 0.
int64_t After(int64_t fromMs, double perMs) {
  return fromMs + static_cast<int64_t>(std::exponential_distribution<double>(perMs)(Random)) + 1;
}

void Stamp(int64_t timeMs, char* text, int microseconds) {
  const int64_t days = timeMs / 86400000, ms = timeMs % 86400000;
  // Civil date of days since 1970 (Howard Hinnant's algorithm).
  const int64_t z = days + 719468, era = z / 146097, doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1, month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2);
  std::sprintf(text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lld%03d+00:00", (long long)year,
               (long long)month, (long long)day, (long long)(ms / 3600000),
               (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60), (long long)(ms % 1000),
               microseconds);
}

void Stamp(int64_t timeMs, char* text) { Stamp(timeMs, text, static_cast<int>(Random() % 1000)); }

std::string Delta(int64_t ms) {
  // Rounds down after adding a tenth of a second: 59,899 ms gives "59s", 59,900 ms gives "01m00s".
  // The largest unit decides the form, so 90,061,000 ms gives "1d01h01m01s".
  const int64_t s = (ms + 100) / 1000;
  char text[64];
  if (s >= 86400)
    std::sprintf(text, "%lldd%02lldh%02lldm%02llds", (long long)(s / 86400),
                 (long long)(s / 3600 % 24), (long long)(s / 60 % 60), (long long)(s % 60));
  else if (s >= 3600)
    std::sprintf(text, "%02lldh%02lldm%02llds", (long long)(s / 3600), (long long)(s / 60 % 60),
                 (long long)(s % 60));
  else if (s >= 60)
    std::sprintf(text, "%02lldm%02llds", (long long)(s / 60), (long long)(s % 60));
  else
    std::sprintf(text, "%llds", (long long)s);
  return text;
}

void Message(const TLink& link, const char* stamp, int id, const std::string& text) {
  std::printf("%s %s <%d>VORLIND:%05d %s H=\"%s\" (ID=%05d)\n", stamp, link.Sender.c_str(),
              id / 10000, link.Sequence, text.c_str(), link.Host.c_str(), id);
}

void Message(const TLink& link, int64_t timeMs, int id, const std::string& text) {
  char stamp[64];
  Stamp(timeMs, stamp);
  Message(link, stamp, id, text);
}

void StateLine(TLink& link, int64_t timeMs, bool bUp, bool bChange) {
  // The sequence number runs up to 32767 and then starts again at 0.
  link.Sequence = link.Sequence == 32767 ? 0 : link.Sequence + 1;
  // Taken before LastChangeMs moves, so the line that reports a change gives the length of the
  // state that has just ended.
  const std::string delta = Delta(timeMs - link.LastChangeMs);
  if (bChange) link.LastChangeMs = timeMs;
  Message(link, timeMs, bUp ? 20000 : 0,
          link.Target + (bUp ? " is Up. Bytes Rx=72. Time=1ms." : " is Down. Time=5,004ms.") +
              " Link change delta=" + delta + ".");
}

// A run that was started before stops first, a moment before, as the
// monitor does when it is stopped: its stamp draws nothing from the random
// numbers, so that the year is the one it was before the monitor said so.
void Restart(TLink& link, int64_t timeMs) {
  if (link.Sequence > 0) {
    char stamp[64];
    Stamp(timeMs - 1, stamp, 999);
    link.Sequence = link.Sequence == 32767 ? 0 : link.Sequence + 1;
    Message(link, stamp, 71002, "VORLIND.EXE v2026.1.22.1439 Stopped.");
  }
  link.Sequence = 1;
  Message(link, timeMs, 71001, "VORLIND.EXE v2026.1.22.1439 Started.");
  char stamp[64];
  Stamp(timeMs + 1, stamp);
  std::printf("%s %s pinging %s with 96 bytes of data...\n", stamp, link.Sender.c_str(),
              link.Target.c_str());
  link.bStarted = false;
  link.LastChangeMs = timeMs;
  link.RestartMs = After(timeMs, 4.0 / YearMs);
}

void Fail(TLink& link, int64_t timeMs) {
  link.Sequence = link.Sequence == 32767 ? 0 : link.Sequence + 1;
  // #015#012 is how rsyslog stores a carriage return and a line feed inside a message.
  Message(link, timeMs, 10000, "Socket Error # 10051#015#012Network is unreachable.");
  link.Sequence = link.Sequence == 32767 ? 0 : link.Sequence + 1;
  Message(link, timeMs + 2, 5003,
          "EXCEPTION:Func=main() Trace=800 File=\"E!VORLIND-20260101000000000.xml\" "
          "SelfNameVORLIND Version=2026.1.22.1439");
  link.FailureMs = After(timeMs, 10.0 / YearMs);
}

// One probe of the link at NextMs; returns false when the period is over.
void Probe(TLink& link, int64_t endMs) {
  const int64_t t = link.NextMs;
  // The restart goes first, so that a failure or state line of the same probe is numbered after
  // the start message.
  if (t >= link.RestartMs) Restart(link, t);
  if (t >= link.FailureMs) Fail(link, t);
  if (t >= link.OutageEndMs) {
    // The next outage is drawn once the last one is over. It lasts 8000 ms plus a random part with
    // a mean of 60,000 ms. The 8000 exceeds the 3000 ms step between up probes, so an outage
    // cannot fall between two of them.
    link.OutageStartMs = After(t, link.OutageRate);
    link.OutageEndMs =
        link.OutageStartMs + 8000 +
        static_cast<int64_t>(std::exponential_distribution<double>(1 / 60000.0)(Random));
  }
  const bool bUp = t < link.OutageStartMs || t >= link.OutageEndMs;
  const bool bChange = !link.bStarted || bUp != link.bUp;
  const bool bShow = t >= link.ShowFromMs && t < link.ShowToMs;
  const int64_t lineMs = bUp ? t + 1 : t + 5004;
  if (bChange || bShow) StateLine(link, lineMs, bUp, bChange);
  link.bUp = bUp;
  link.bStarted = true;
  const int64_t step = bUp ? UpStepMs : DownStepMs;
  int64_t next = t + step;
  // Nothing is sent while nothing changes: skip to the probe before the next event.
  if (!bShow || next >= link.ShowToMs) {
    // The window's start counts as an event only while it lies ahead; otherwise endMs stands in
    // and has no effect on the minimum. Inside the window this is not reached until its last
    // probe, so each probe there prints its line.
    int64_t event = std::min({link.RestartMs, link.FailureMs, endMs,
                              bUp ? link.OutageStartMs : link.OutageEndMs,
                              t < link.ShowFromMs ? link.ShowFromMs : endMs});
    // Rounds up to whole steps, so the skipped probes keep their rhythm. With t = 0, next = 3000
    // and event = 10000, three steps are added and the next probe is at 12000, the first one not
    // before the event.
    if (event > next) next += (event - next + step - 1) / step * step;
  }
  link.NextMs = next;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: history_log LINKS DAYS SHOW_ALL_HOURS [SEED [OUTAGE_FACTOR]]\n");
    return 2;
  }
  const int links = std::atoi(argv[1]);
  const int64_t endMs = Start2026Ms + std::atoll(argv[2]) * 86400000;
  const int64_t showMs = static_cast<int64_t>(std::atof(argv[3]) * 3600000);
  Random.seed(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 24);
  const double factor = argc > 5 ? std::atof(argv[5]) : 1.0;
  // Static, because the stream still uses the buffer when it is flushed at exit, after main has
  // returned.
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  std::vector<TLink> all(links);
  using TNext = std::pair<int64_t, int>;
  // std::greater puts the earliest probe on top, and the lower index first when times are equal.
  // Lines therefore come out in order of their probes across all links.
  std::priority_queue<TNext, std::vector<TNext>, std::greater<>> queue;
  for (int i = 0; i < links; ++i) {
    TLink& link = all[i];
    link.Host = "site-" + std::to_string(i);
    link.Target = "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".1";
    link.Sender = "10.200." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 2);
    link.OutageRate = factor * (i % 20 == 0 ? 2000.0 : 50.0) / YearMs;
    link.NextMs = Start2026Ms + static_cast<int64_t>(Random() % 3600000);
    // Due at once, so a link's first probe writes the start message and draws the later restarts.
    // OutageEndMs below is set the same way, to have the first outage drawn.
    link.RestartMs = link.NextMs;
    link.FailureMs = After(link.NextMs, 10.0 / YearMs);
    link.OutageEndMs = link.NextMs;
    // The window is placed so that it ends within the period, which needs SHOW_ALL_HOURS to be no
    // longer than DAYS.
    link.ShowFromMs =
        Start2026Ms + static_cast<int64_t>(Random() % (endMs - Start2026Ms - showMs + 1));
    link.ShowToMs = link.ShowFromMs + showMs;
    queue.push({link.NextMs, i});
  }
  while (!queue.empty()) {
    const int i = queue.top().second;
    queue.pop();
    Probe(all[i], endMs);
    // A link whose next probe is not before endMs leaves the queue, and the run ends when the
    // queue is empty.
    if (all[i].NextMs < endMs) queue.push({all[i].NextMs, i});
  }
  return 0;
}
