// The link's state for Prometheus, and its file after every probe.
#include "TextfileExport.h"

#include <charconv>

#include "LinkMonitor.h"

namespace {

constexpr double UnixEpochDay = 25569.0;  // 1970-01-01 as days since 1899-12-30
constexpr double SecondsPerDay = 86400.0;
// Bounds the whole name, prefix and suffix included, which leaves 200 - 8 - 5 = 187 bytes for the
// encoded target.
constexpr size_t MaxNameSize = 200;
constexpr std::string_view NamePrefix = "vorlind_", NameSuffix = ".prom";
constexpr const char* HexDigits = "0123456789ABCDEF";

// The length of the valid UTF-8 sequence at text[at], or 0 when none
// starts there: no overlong forms, no surrogates, nothing past U+10FFFF.
size_t Utf8SequenceAt(std::string_view text, size_t at) {
  // Reads without a bounds check: the caller must pass at < text.size(), and later bytes may be
  // read only after the size test below.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  size_t size = 0;
  // Only the second byte has bounds that depend on the lead byte; the bytes after it range over
  // 0x80 to 0xBF.
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3;
    // E0 with a second byte below A0 would be an overlong form of something under U+0800, and ED
    // with one above 9F would be a surrogate, from U+D800 on.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4;
    // F0 needs 90 or more to reach U+10000; F4 90 would already be U+110000.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The length test must come first: it keeps byte(1) from reading past the end when a sequence is
  // cut off.
  if (at + size > text.size() || byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < size; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return size;
}

// Plain ASCII ranges, independent of the locale. '%' and '~' must stay outside them, because
// TextfileName uses the one to start a triplet and the other to mark a shortened name.
bool StandsInName(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_';
}

// FNV-1a, 64 bits: enough to keep the targets of one folder apart.
uint64_t NameHash(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : text) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed and the
    // hash, and so the file name, would differ between platforms. The multiplication wraps modulo
    // 2^64, as FNV requires.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

// Moments to the millisecond, as the clock reads them.
std::string Seconds(double seconds, int decimals = 3) {
  // to_chars ignores the locale, so the decimal sign is a point as the format demands. It writes
  // no terminating zero, hence the string is built from the range up to end.ptr.
  char text[64];
  const auto end =
      std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, decimals);
  return std::string(text, end.ptr);
}

// Nothing is escaped here: help must hold no backslash or line feed, and labels must come ready
// quoted from Labels, braces included.
void AddMetric(std::string& text, std::string_view name, std::string_view type,
               std::string_view help, const std::string& labels, const std::string& value) {
  text.append("# HELP ").append(name).append(" ").append(help).append("\n");
  text.append("# TYPE ").append(name).append(" ").append(type).append("\n");
  text.append(name).append(labels).append(" ").append(value).append("\n");
}

// Each value goes through LabelValue, since a target is free text from the command line: a"b
// becomes target="a\"b".
std::string Labels(const TLinkMetrics& metrics) {
  return "{target=\"" + LabelValue(metrics.Target) + "\",address=\"" + LabelValue(metrics.Address) +
         "\",host=\"" + LabelValue(metrics.Host) + "\"}";
}

void AddLinkState(std::string& text, const TLinkMetrics& metrics, const std::string& labels) {
  // A failed probe withholds only the up/down sample; the last change and the duration stay, as
  // they still describe the last completed probe.
  if (!metrics.bProbeCompleted) return;
  if (!metrics.bLastProbeFailed) {
    AddMetric(text, "vorlind_link_up", "gauge",
              "Whether the last probe found the link up (1) or down (0); left out while the "
              "last probe failed.",
              labels, metrics.bLinkUp ? "1" : "0");
  }
  AddMetric(text, "vorlind_link_last_change_timestamp_seconds", "gauge",
            "When the link last changed state (the first probe included): the time of the "
            "monitor's line that told it.",
            labels, Seconds(metrics.LastChangeSeconds));
  // Six decimals, because a reply may take less than a millisecond: 0.00025 s is written as
  // 0.000250, where three decimals would give 0.000.
  AddMetric(text, "vorlind_last_probe_duration_seconds", "gauge",
            "The time of the last completed probe, as its line's Time= shows it: from before "
            "the name look-up until the answer or the end of the 5 s wait.",
            labels, Seconds(metrics.LastProbeDurationSeconds, 6));
}

void AddCounts(std::string& text, const TLinkMetrics& metrics, const std::string& labels) {
  AddMetric(text, "vorlind_probes_sent_total", "counter", "Probes sent since the monitor started.",
            labels, std::to_string(metrics.Sent));
  AddMetric(text, "vorlind_probes_answered_total", "counter",
            "Probes answered by an echo reply since the monitor started.", labels,
            std::to_string(metrics.Answered));
  AddMetric(text, "vorlind_probes_lost_total", "counter",
            "Probes that got no echo reply since the monitor started: no answer in time, or an "
            "ICMP error.",
            labels, std::to_string(metrics.Lost));
  AddMetric(text, "vorlind_probes_failed_total", "counter",
            "Probes that failed before they completed since the monitor started: a name that "
            "does not resolve, no socket, a network that cannot be reached.",
            labels, std::to_string(metrics.Failed));
}

// ---- The run's file ----------------------------------------------------------

std::string UnwritableText(const std::string& folder, const std::string& reason) {
  return "The link's state for Prometheus cannot be written in the folder " + folder + ": " +
         reason + ". The file there is not updated while this lasts; this is told once.";
}

std::string WritableText(const std::string& folder) {
  return "The link's state for Prometheus can be written in the folder " + folder + " again.";
}

// Applies the update and replaces the file. Told once when the file cannot
// be written, and once when it can again. The probes never depend on it: a
// failure here, even for want of memory, leaves the file as it was.
template <typename TUpdate>
void UpdateTextfile(TConsoleState& state, TMonitorEnvironment& env, const TUpdate& update) {
  TTextfileExport& file = state.Textfile;
  // An empty folder switches the export off, which makes ExportProbe and ExportFailure do nothing.
  if (file.Folder.empty()) return;
  try {
    update(file);
    // The counts are copied from the run on every update, so the callers' updates set only what is
    // particular to them.
    file.Metrics.Sent = state.Sent;
    file.Metrics.Answered = state.Received;
    file.Metrics.Lost = state.Lost;
    // Failed probes have no counter of their own: with 10 sent, 7 received and 2 lost, 1 failed. A
    // probe must be counted in Sent before its outcome is exported.
    file.Metrics.Failed = state.Sent - state.Received - state.Lost;
    const std::string reason = env.ReplaceFile(file.Path, ExpositionText(file.Metrics));
    // Returns when there is no news: written and no trouble told, or still failing and already
    // told. Only a change between the two gets a line.
    if (reason.empty() != file.bUnwritableTold) return;
    WriteLine(env,
              reason.empty() ? WritableText(file.Folder) : UnwritableText(file.Folder, reason));
    // Set after the line is written, so that if WriteLine throws, the next update tries to tell it
    // again.
    file.bUnwritableTold = !reason.empty();
  } catch (const std::exception&) {
  }
}

// back() needs a non-empty folder; StartTextfile returns before this call when the setting is
// empty.
bool EndsInSeparator(const std::string& folder) {
#ifdef _WIN32
  if (folder.back() == '\\') return true;
#endif
  return folder.back() == '/';
}

double NowInUnixSeconds(TMonitorEnvironment& env) {
  return UnixSeconds(env.Clock().Now(), env.Clock().UtcOffsetSeconds());
}

}  // namespace

std::string LabelValue(std::string_view text) {
  std::string value;
  for (size_t at = 0; at < text.size();) {
    const size_t size = Utf8SequenceAt(text, at);
    if (size == 0) {
      // These three bytes are U+FFFD in UTF-8. Only one input byte is skipped, so valid text right
      // after a bad byte survives: C3 followed by 'A' gives U+FFFD and 'A'.
      value += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    // Looking at the first byte is enough, as no byte of a multi-byte sequence is in the ASCII
    // range.
    const char c = text[at];
    if (c == '\\' || c == '"') {
      value += {'\\', c};
    } else if (c == '\n') {
      // A raw line feed would end the sample line in the middle of the label.
      value += "\\n";
    } else {
      value.append(text.substr(at, size));
    }
    at += size;
  }
  return value;
}

std::string TextfileName(std::string_view target) {
  std::string encoded;
  for (const char c : target) {
    if (StandsInName(c)) {
      encoded += c;
    } else {
      // The cast keeps the index in 0 to 15; a negative char would read before HexDigits. ':' is
      // 0x3A and becomes "%3A".
      const auto byte = static_cast<unsigned char>(c);
      encoded += {'%', HexDigits[byte >> 4], HexDigits[byte & 15]};
    }
  }
  const size_t room = MaxNameSize - NamePrefix.size() - NameSuffix.size();
  if (encoded.size() > room) {
    // '%' starts a triplet only: the target's own '%' is "%25".
    size_t cut = room - 17;
    // The cut starts at 187 - 17 = 170, leaving room for '~' and 16 digits. A '%' at index 169
    // would be kept alone and one at 168 with a single digit, so the cut moves back to 169 or 168;
    // a '%' at 167 has its triplet whole.
    if (encoded[cut - 1] == '%') {
      cut -= 1;
    } else if (encoded[cut - 2] == '%') {
      cut -= 2;
    }
    encoded.resize(cut);
    char hash[17];
    // Hashes the whole target, not the shortened text, so long targets with the same beginning
    // still get different names.
    const uint64_t value = NameHash(target);
    // Highest four bits first: i = 0 shifts by 60, i = 15 by 0. The array has no terminating zero,
    // so the append below gives the length.
    for (int i = 0; i < 16; ++i) hash[i] = HexDigits[(value >> (60 - 4 * i)) & 15];
    encoded.append("~").append(hash, 16);
  }
  return std::string(NamePrefix) + encoded + std::string(NameSuffix);
}

double UnixSeconds(double localDateTime, int32_t utcOffsetSeconds) {
  // For 25570.5 at an offset of 3600 this is 1.5 * 86400 - 3600 = 126000.
  return (localDateTime - UnixEpochDay) * SecondsPerDay - utcOffsetSeconds;
}

std::string ExpositionText(const TLinkMetrics& metrics) {
  const std::string labels = Labels(metrics);
  std::string text;
  AddLinkState(text, metrics, labels);
  AddCounts(text, metrics, labels);
  AddMetric(text, "vorlind_start_timestamp_seconds", "gauge", "When the monitor started.", labels,
            Seconds(metrics.StartSeconds));
  return text;
}

// Must run after the command line has set the target and StartUp the host name, since both are
// stored here once. The file is written at once, before the first probe.
void StartTextfile(TConsoleState& state, TMonitorEnvironment& env) {
  const std::string folder = env.Setting(TextfileFolderVariable);
  if (folder.empty()) return;
  // Set before the update, which would otherwise return at the empty folder.
  state.Textfile.Folder = folder;
  UpdateTextfile(state, env, [&](TTextfileExport& file) {
    file.Path = folder + (EndsInSeparator(folder) ? "" : "/") + TextfileName(state.Target);
    file.Metrics.Target = state.Target;
    file.Metrics.Host = GlobalSettings.HostName;
    file.Metrics.StartSeconds = NowInUnixSeconds(env);
  });
}

void ExportProbe(TConsoleState& state, TMonitorEnvironment& env, const TProbeResult& probe,
                 const TProbeObservation& seen, const std::string& address, double lineTime) {
  UpdateTextfile(state, env, [&](TTextfileExport& file) {
    TLinkMetrics& metrics = file.Metrics;
    metrics.bProbeCompleted = true;
    metrics.bLastProbeFailed = false;
    metrics.bLinkUp = seen.Link.bLinkUp;
    // Without a change the earlier moment stays. The line's own time is used, not a new clock
    // reading, so file and console agree.
    if (seen.bChange)
      metrics.LastChangeSeconds = UnixSeconds(lineTime, env.Clock().UtcOffsetSeconds());
    // Duration is in days, like the date-times: 0.00001 becomes 0.864 s.
    metrics.LastProbeDurationSeconds = probe.Duration * SecondsPerDay;
    metrics.Address = address;
  });
}

void ExportFailure(TConsoleState& state, TMonitorEnvironment& env) {
  // Link state, address and last change are left alone; the next ExportProbe clears the flag.
  UpdateTextfile(state, env, [](TTextfileExport& file) { file.Metrics.bLastProbeFailed = true; });
}
