#include "LogLine.h"

#include <string.h>

#include <algorithm>

#include "DateTime.h"
#include "MessageForms.h"
#include "StateLineReader.h"

namespace history {
namespace {

using std::string_view;
namespace forms = MessageForms;

// Length, then bytes: with the literal's length known where this is
// inlined, the comparison is a load or two instead of a call of memcmp.
inline bool StartsWith(string_view text, string_view literal) {
  return text.size() >= literal.size() && memcmp(text.data(), literal.data(), literal.size()) == 0;
}

inline bool TakeLiteral(string_view& text, string_view literal) {
  if (!StartsWith(text, literal)) return false;
  text.remove_prefix(literal.size());
  return true;
}

inline bool TakePrefix(string_view& text, char prefix) {
  if (text.empty() || text[0] != prefix) return false;
  text.remove_prefix(1);
  return true;
}

// The text up to the first space, and the text after that space.
inline bool TakeWord(string_view& text, string_view& word) {
  const void* found = memchr(text.data(), ' ', text.size());
  if (found == nullptr || found == text.data()) return false;
  const size_t space = static_cast<size_t>(static_cast<const char*>(found) - text.data());
  word = text.substr(0, space);
  text.remove_prefix(space + 1);
  return true;
}

inline bool TakeNumber(string_view& text, int64_t& value, size_t maxDigits = 18) {
  const char *at = text.data(), *const end = at + text.size();
  uint64_t number = 0;  // unsigned: a longer run of digits wraps, and is refused below
  for (unsigned digit; at != end && (digit = static_cast<unsigned char>(*at) - '0') <= 9; ++at)
    number = number * 10 + digit;
  const size_t digits = static_cast<size_t>(at - text.data());
  if (digits == 0 || digits > maxDigits) return false;
  value = static_cast<int64_t>(number);
  text.remove_prefix(digits);
  return true;
}

// The last place of pattern in text that starts before `before`; a search
// from the end by its first letter, since the fields sought end the line.
size_t FindLast(string_view text, string_view pattern, size_t before = string_view::npos) {
  size_t end = std::min(before, text.size());
  while (end > 0) {
    const void* at = memrchr(text.data(), pattern[0], end);
    if (at == nullptr) return string_view::npos;
    const size_t place = static_cast<size_t>(static_cast<const char*>(at) - text.data());
    if (text.size() - place >= pattern.size() &&
        memcmp(text.data() + place, pattern.data(), pattern.size()) == 0)
      return place;
    end = place;
  }
  return string_view::npos;
}

inline bool TakeFixedDigits(string_view& text, size_t count, int64_t& value) {
  if (text.size() < count) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - '0';
    if (digit > 9) return false;
    value = value * 10 + digit;
  }
  text.remove_prefix(count);
  return true;
}

// Milliseconds grouped in thousands by whatever separator the sender's
// region uses ("5,004", "5.004", "5 004", "5'004" or a non-ASCII space).
bool TakeGroupedNumber(string_view& text, int64_t& value) {
  value = 0;
  size_t used = 0, digits = 0;
  for (; used < text.size() && digits <= 15; ++used) {
    const unsigned char c = text[used];
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      ++digits;
    } else if (c != ',' && c != '.' && c != ' ' && c != '\'' && c < 0x80) {
      break;
    }
  }
  text.remove_prefix(used);
  return digits > 0 && digits <= 15;
}

std::optional<int64_t> ParseZone(string_view zone) {
  if (zone == "Z" || zone == "z") return 0;
  if (zone.size() != 5 && zone.size() != 6) return std::nullopt;
  const int sign = zone[0] == '+' ? 1 : zone[0] == '-' ? -1 : 0;
  zone.remove_prefix(1);
  int64_t hours = 0, minutes = 0;
  if (sign == 0 || !TakeFixedDigits(zone, 2, hours)) return std::nullopt;
  if (zone.size() == 3 && !TakePrefix(zone, ':')) return std::nullopt;
  if (!TakeFixedDigits(zone, 2, minutes) || !zone.empty()) return std::nullopt;
  if (hours > 18 || minutes > 59) return std::nullopt;
  return sign * (hours * 60 + minutes) * 60000;
}

bool TakeFraction(string_view& text, int64_t& milliseconds, bool& bWholeSeconds) {
  milliseconds = 0;
  bWholeSeconds = !TakePrefix(text, '.');
  if (bWholeSeconds) return true;
  size_t digits = 0;
  for (unsigned digit;
       digits < text.size() && (digit = static_cast<unsigned char>(text[digits]) - '0') <= 9;
       ++digits) {
    if (digits < 3) milliseconds = milliseconds * 10 + digit;
  }
  for (size_t scale = digits; scale < 3; ++scale) milliseconds *= 10;
  text.remove_prefix(digits);
  return digits > 0 && digits <= 9;
}

// The place of `" (ID=` before the number that ends a syslog message, read
// from the end; npos when the text does not end that way.
size_t FindTrailerId(string_view text) {
  constexpr size_t PatternLength = forms::IdField.size();
  if (!text.ends_with(')')) return string_view::npos;
  size_t at = text.size() - 1;
  while (at > 0 && static_cast<unsigned char>(text[at - 1]) - unsigned{'0'} <= 9) --at;
  if (at > 0 && text[at - 1] == '-') --at;
  if (at < PatternLength || !StartsWith(text.substr(at - PatternLength), forms::IdField))
    return string_view::npos;
  return at - PatternLength;
}

// The last place of " H=\"" before idStart: mostly the last space before it.
size_t FindTrailerHost(string_view text, size_t idStart) {
  if (idStart == 0) return string_view::npos;
  const size_t place = text.rfind(' ', idStart - 1);
  if (place == string_view::npos) return place;
  if (StartsWith(text.substr(place), forms::HostField)) return place;
  return FindLast(text, forms::HostField, place);
}

// The place of `" (ID=` and the number after it; npos when the text does
// not end that way.
size_t ReadTrailerId(string_view text, int64_t& id) {
  const size_t idStart = FindTrailerId(text);
  if (idStart == string_view::npos) return idStart;
  string_view idText = text.substr(idStart + 6, text.size() - idStart - 7);
  const bool bNegative = TakePrefix(idText, '-');
  if (!TakeNumber(idText, id, 10) || !idText.empty()) return string_view::npos;
  if (bNegative) id = -id;
  return idStart;
}

// " H=\"HOST\" (ID=NNNNN)" at the end of a syslog message: the host, the
// number, and the message before them. The last H=" is the one the sender
// added, whatever the message itself holds.
bool SplitSyslogTrailer(string_view text, string_view& message, string_view& host, int64_t& id) {
  const size_t idStart = ReadTrailerId(text, id);
  if (idStart == string_view::npos) return false;
  const size_t hostStart = FindTrailerHost(text, idStart);
  if (hostStart == string_view::npos) return false;
  host = text.substr(hostStart + forms::HostField.size(),
                     idStart - hostStart - forms::HostField.size());
  message = text.substr(0, hostStart);
  return true;
}

struct TStateFields {
  int64_t ProbeMs = 0;
  string_view Delta;
};

// The first place of pattern (which starts with a space) in text: mostly
// at the first space, after a target without one.
size_t FindFirst(string_view text, string_view pattern) {
  const size_t place = text.find(' ');
  if (place == string_view::npos) return place;
  if (text.size() - place >= pattern.size() &&
      memcmp(text.data() + place, pattern.data(), pattern.size()) == 0)
    return place;
  return text.find(pattern, place);
}

// The fields after the marker of a state line.
bool TakeStateFields(string_view text, bool bUp, TStateFields& fields) {
  int64_t bytes = 0;
  if (bUp && !(TakeNumber(text, bytes) && TakeLiteral(text, ". "))) return false;
  if (!TakeLiteral(text, forms::TimeField) || !TakeGroupedNumber(text, fields.ProbeMs))
    return false;
  if (!TakeLiteral(text, forms::DeltaField) || !text.ends_with('.')) return false;
  fields.Delta = text.substr(0, text.size() - 1);
  return true;
}

// Where the target of a state line ends. The marker's last place is the
// one the monitor wrote, whatever the target holds; the first place is
// that one too when the fields read after it and the delta has no space or
// reads, as a later marker would need a space where they have none.
size_t FindStateMarker(string_view text, bool bUp, string_view marker, TStateFields& fields) {
  const size_t first = FindFirst(text, marker);
  if (first == string_view::npos) return first;
  if (first != 0 && TakeStateFields(text.substr(first + marker.size()), bUp, fields) &&
      (fields.Delta.find(' ') == string_view::npos || ParseMonitorDuration(fields.Delta) >= 0))
    return first;
  const size_t at = FindLast(text, marker);
  if (at == 0 || !TakeStateFields(text.substr(at + marker.size()), bUp, fields))
    return string_view::npos;
  return at;
}

// "TARGET is Up. Bytes Rx=72. Time=0ms. Link change delta=11s." or
// "TARGET is Down. Time=5,004ms. Link change delta=11s."
bool ParseStateLine(string_view text, bool bUp, TLogLine& line) {
  const string_view marker = bUp ? forms::UpMarker : forms::DownMarker;
  TStateFields fields;
  const size_t at = FindStateMarker(text, bUp, marker, fields);
  if (at == string_view::npos) return false;
  line.Target = text.substr(0, at);
  line.ProbeMs = fields.ProbeMs;
  line.Delta = fields.Delta;
  line.Kind = bUp ? TMessageKind::Up : TMessageKind::Down;
  return true;
}

// "pinging TARGET with 96 bytes of data..."
bool ParseAnnouncement(string_view text, TLogLine& line) {
  if (!TakeLiteral(text, forms::AnnouncementStart) || !text.ends_with(forms::AnnouncementEnd))
    return false;
  const size_t with = FindLast(text, forms::AnnouncementWith);
  if (with == string_view::npos || with == 0) return false;
  line.Target = text.substr(0, with);
  line.Kind = TMessageKind::Announcement;
  return true;
}

// "TARGET is still Up. Link change delta=1h05m00s. Mark interval=300s." (or
// "is still Down"): the fields from the end, as the target may hold anything.
bool ParseMark(string_view text, TLogLine& line) {
  if (!text.ends_with(forms::MarkEnd)) return false;
  const size_t interval = FindLast(text, forms::MarkIntervalField);
  if (interval == string_view::npos) return false;
  const size_t secondsAt = interval + forms::MarkIntervalField.size();
  string_view seconds = text.substr(secondsAt, text.size() - forms::MarkEnd.size() - secondsAt);
  int64_t intervalS = 0;
  if (!TakeNumber(seconds, intervalS, 9) || !seconds.empty() || intervalS == 0) return false;
  const size_t delta = FindLast(text, forms::MarkDeltaField, interval);
  if (delta == string_view::npos) return false;
  string_view state = text.substr(0, delta);
  const bool bUp = state.ends_with(forms::UpWord);
  if (!bUp && !state.ends_with(forms::DownWord)) return false;
  state.remove_suffix(bUp ? forms::UpWord.size() : forms::DownWord.size());
  if (!state.ends_with(forms::MarkIs) || state.size() == forms::MarkIs.size()) return false;
  line.Target = state.substr(0, state.size() - forms::MarkIs.size());
  const size_t deltaAt = delta + forms::MarkDeltaField.size();
  line.Delta = text.substr(deltaAt, interval - deltaAt);
  line.MarkIntervalS = intervalS;
  line.bMarkUp = bUp;
  line.Kind = TMessageKind::Mark;
  return true;
}

TMessageKind KindOfId(int64_t id) {
  switch (id) {
    case forms::IdStarted:
      return TMessageKind::Start;
    case forms::IdUp:
      return TMessageKind::Up;
    case forms::IdDown:
      return TMessageKind::Down;
    case forms::IdProbeFailed:
      return TMessageKind::Failure;
    case forms::IdReportNotice:
      return TMessageKind::ReportNotice;
    case forms::IdStopped:
      return TMessageKind::Stop;
    case forms::IdMark:
      return TMessageKind::Mark;
    default:
      return TMessageKind::Other;
  }
}

// The monitor's command of each change (VORLIND_EXEC) fails at a step of
// its own: its failure message, report notice and console line tell nothing
// of the link, which is probed on as before.
bool StartsWithStep(string_view text, string_view before) {
  return text.starts_with(before) && text.substr(before.size()).starts_with(forms::CommandStep) &&
         text.substr(before.size() + forms::CommandStep.size()).starts_with(" ");
}

bool IsCommandFailureLine(string_view text) {
  return StartsWithStep(text, forms::FailureLineStart);
}

TMessageKind KindOfMessage(TMessageKind kind, string_view message) {
  if (kind == TMessageKind::Failure && message.starts_with(forms::CommandFailureStart))
    return TMessageKind::Other;
  if (kind == TMessageKind::ReportNotice && StartsWithStep(message, "EXCEPTION:Func=main() Trace="))
    return TMessageKind::Other;
  return kind;
}

enum class TTag : uint8_t { None, Monitor, Foreign };

// "TAG:" of a syslog message: the monitor's own, or another program's word
// without spaces before a colon.
TTag TakeTag(string_view& text) {
  if (StartsWith(text, forms::Tag) && text.size() > forms::Tag.size() &&
      text[forms::Tag.size()] == ':') {
    text.remove_prefix(forms::Tag.size() + 1);
    return TTag::Monitor;
  }
  size_t colon = 0;
  while (colon < text.size() && text[colon] != ':' && text[colon] != ' ') ++colon;
  return colon == 0 || colon == text.size() || text[colon] != ':' ? TTag::None : TTag::Foreign;
}

// "MESSAGE H="HOST" (ID=NNNNN)" after the message's number.
void ParseNumberedMessage(string_view text, int64_t sequence, TLogLine& line) {
  int64_t id = 0;
  string_view message;
  if (!SplitSyslogTrailer(text, message, line.HostName, id)) return;
  line.Sequence = static_cast<int>(sequence);
  const TMessageKind kind = KindOfId(id);
  if (kind == TMessageKind::Up || kind == TMessageKind::Down) {
    ParseStateLine(message, kind == TMessageKind::Up, line);
  } else if (kind == TMessageKind::Mark) {
    ParseMark(message, line);
  } else {
    line.Kind = KindOfMessage(kind, message);
  }
}

// "VORLIND:NNNNN MESSAGE H="HOST" (ID=NNNNN)", after the priority when there
// is one. Another program's message tells nothing of a link, whatever it says.
void ParseSyslogMessage(string_view text, TLogLine& line) {
  int64_t sequence = 0;
  const TTag tag = TakeTag(text);
  if (tag == TTag::Foreign) line.Kind = TMessageKind::Other;
  if (tag == TTag::Monitor && TakeNumber(text, sequence, 6) && TakePrefix(text, ' '))
    ParseNumberedMessage(text, sequence, line);
}

bool TakePriority(string_view& text) {
  int64_t priority = 0;
  return TakePrefix(text, '<') && TakeNumber(text, priority, 3) && TakePrefix(text, '>');
}

// A console line of the journal, after "IDENT[PID]: ". The statistics,
// which end every series, are the run's stop: the journal has no stop message.
void ParseConsoleLine(string_view text, TLogLine& line) {
  line.Kind = TMessageKind::Other;
  if (text.starts_with(forms::BannerStart)) {
    line.Kind = TMessageKind::Start;
    return;
  }
  if (text.starts_with(forms::StatisticsStart)) {
    line.Kind = TMessageKind::Stop;
    return;
  }
  if (text.starts_with(forms::FailureLineStart)) {
    line.Kind = IsCommandFailureLine(text) ? TMessageKind::Other : TMessageKind::Failure;
    return;
  }
  // The time of day before state lines and the announcement.
  if (text.size() > 9 && text[2] == text[5] && text[8] == ' ') text.remove_prefix(9);
  if (ParseAnnouncement(text, line)) return;
  const bool bUp = text.find(forms::UpMarker) != string_view::npos;
  const bool bDown = text.find(forms::DownMarker) != string_view::npos;
  if ((bUp || bDown) && !ParseStateLine(text, bUp, line)) line.Kind = TMessageKind::Malformed;
}

// The journal names the program by its executable, "vorlind[PID]": the
// lines of any other (a command of a change that echoes a state line among
// them) tell nothing of a link.
bool IsMonitorProcess(string_view process) {
  constexpr string_view Program = "vorlind";
  return StartsWith(process, Program) &&
         (process.size() == Program.size() || process[Program.size()] == '[');
}

bool ParseJournalLine(string_view text, TLogLine& line) {
  const size_t colon = text.find(": ");
  if (colon == string_view::npos || colon == 0) return false;
  line.Process = text.substr(0, colon);
  if (line.Process.find(' ') != string_view::npos) return false;
  line.Form = TLineForm::Journal;
  line.HostName = line.Sender;
  if (IsMonitorProcess(line.Process))
    ParseConsoleLine(text.substr(colon + 2), line);
  else
    line.Kind = TMessageKind::Other;
  return true;
}

void ParseAfterSender(string_view rest, TLogLine& line) {
  const TLineForm plainForm = line.bWholeSeconds ? TLineForm::SyslogNg : TLineForm::Rsyslog;
  if (rest.starts_with("<")) {
    line.Form = TLineForm::Rsyslog;
    if (TakePriority(rest)) ParseSyslogMessage(rest, line);
  } else if (StartsWith(rest, forms::AnnouncementStart)) {
    line.Form = plainForm;
    ParseAnnouncement(rest, line);
  } else if (rest.find(": ") != string_view::npos &&
             !(rest.starts_with(forms::Tag) && rest.substr(forms::Tag.size()).starts_with(':'))) {
    ParseJournalLine(rest, line);
  } else {
    line.Form = TLineForm::SyslogNg;
    ParseSyslogMessage(rest, line);
  }
}

}  // namespace

namespace {

// "YYYY-MM-DDTHH:MM" as milliseconds since 1970, the zone not yet applied.
bool TakeMinute(string_view& text, int64_t& minuteMs) {
  int64_t year, month, day, hour, minute;
  if (!(TakeFixedDigits(text, 4, year) && TakePrefix(text, '-') &&
        TakeFixedDigits(text, 2, month) && TakePrefix(text, '-') && TakeFixedDigits(text, 2, day) &&
        (TakePrefix(text, 'T') || TakePrefix(text, ' ')) && TakeFixedDigits(text, 2, hour) &&
        TakePrefix(text, ':') && TakeFixedDigits(text, 2, minute)))
    return false;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59) return false;
  const int64_t days =
      DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  minuteMs = ((days * 24 + hour) * 60 + minute) * 60000;
  return true;
}

// The minute of the stamp, from the cache when it is the last one read.
bool TakeMinute(string_view& text, int64_t& minuteMs, TStampCache& stamps) {
  constexpr size_t Size = sizeof stamps.Minute;
  if (stamps.bValid && text.size() >= Size && memcmp(text.data(), stamps.Minute, Size) == 0) {
    minuteMs = stamps.MinuteMs;
    text.remove_prefix(Size);
    return true;
  }
  const string_view minute = text;
  if (!TakeMinute(text, minuteMs)) return false;
  // Only the one form of 16 bytes is kept: TakeMinute reads nothing else.
  memcpy(stamps.Minute, minute.data(), Size);
  stamps.MinuteMs = minuteMs;
  stamps.bValid = true;
  return true;
}

std::optional<int64_t> ParseZonedTime(string_view text, bool& bWholeSeconds, TStampCache& stamps) {
  int64_t minuteMs, second, milliseconds;
  if (!TakeMinute(text, minuteMs, stamps)) return std::nullopt;
  if (!(TakePrefix(text, ':') && TakeFixedDigits(text, 2, second) &&
        TakeFraction(text, milliseconds, bWholeSeconds)))
    return std::nullopt;
  if (second > 60) return std::nullopt;
  const std::optional<int64_t> offset = ParseZone(text);
  if (!offset) return std::nullopt;
  return minuteMs + second * 1000 + milliseconds - *offset;
}

// Whether the line begins with another minute than the one kept, which
// reads: it is kept then.
bool KeepsNewMinute(string_view text, TStampCache& stamps) {
  const bool bKept =
      stamps.bValid && text.starts_with(string_view(stamps.Minute, sizeof stamps.Minute));
  int64_t minuteMs;
  return !bKept && TakeMinute(text, minuteMs, stamps);
}

}  // namespace

std::optional<int64_t> ParseZonedTime(string_view text, bool& bWholeSeconds) {
  TStampCache stamps;
  return ParseZonedTime(text, bWholeSeconds, stamps);
}

int64_t ParseMonitorDuration(string_view text) { return forms::ParseDuration(text); }

namespace {

// The reading of every form: any line, its fields looked for where any
// form may have them.
void ReadEveryForm(string_view text, TLogLine& line, TStampCache& stamps) {
  line = TLogLine{};
  if (text.starts_with("-- ") || text.empty()) {  // the journal's own notes
    line.Kind = TMessageKind::Other;
    line.Form = TLineForm::Journal;
    return;
  }
  string_view stamp;
  if (!TakeWord(text, stamp) || !TakeWord(text, line.Sender)) return;
  const std::optional<int64_t> time = ParseZonedTime(stamp, line.bWholeSeconds, stamps);
  if (!time) return;
  line.TimeMs = *time;
  line.Message = text;
  ParseAfterSender(text, line);
  if (line.Form == TLineForm::Unknown) line.Kind = TMessageKind::Malformed;
}

}  // namespace

void ReadLogLine(string_view text, TLogLine& line, TStampCache& stamps) {
  // The first line of each minute, one in twenty of a year, keeps its
  // minute here and is read at its fixed places too, not by the reading of
  // every form: on one processor the year of 1,000 links without -s lines
  // went from 1.31 to 1.28 s (1.35 to 1.27 s in another round), and with
  // them by 0 to 2 % (0.97 to 0.95 s) (bench/README.md).
  if (ReadRsyslogStateLine(text, line, stamps) ||
      (KeepsNewMinute(text, stamps) && ReadRsyslogStateLine(text, line, stamps)))
    return;
  ReadEveryForm(text, line, stamps);
}

void ReadLogLine(string_view text, TLogLine& line) {
  TStampCache stamps;
  ReadEveryForm(text, line, stamps);
}

TLogLine ParseLogLine(string_view text) {
  TLogLine line;
  ReadLogLine(text, line);
  return line;
}

}  // namespace history
