#include "LogLine.h"

#include <string.h>

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "TextMap.h"

namespace history {
namespace {

using std::string_view;

// Eight bytes as a number whose lowest byte is the first, on any machine.
inline uint64_t WordAt(const char* at) {
  uint64_t word;
  memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// Whether the bytes at `at` are the literal's: a comparison of fixed
// length, made of a few loads of eight bytes (the last one overlapping)
// rather than a call.
template <size_t N>
inline bool bBytesAre(const char* at, const char (&literal)[N]) {
  constexpr size_t Length = N - 1;
  if constexpr (Length < 4) {
    return memcmp(at, literal, Length) == 0;
  } else if constexpr (Length < 8) {  // two loads of four bytes, overlapping
    uint32_t text[2], expected[2];
    memcpy(&text[0], at, 4);
    memcpy(&text[1], at + Length - 4, 4);
    memcpy(&expected[0], literal, 4);
    memcpy(&expected[1], literal + Length - 4, 4);
    return ((text[0] ^ expected[0]) | (text[1] ^ expected[1])) == 0;
  } else {
    uint64_t differ = WordAt(at + Length - 8) ^ WordAt(literal + Length - 8);
    for (size_t i = 0; i + 8 < Length; i += 8) differ |= WordAt(at + i) ^ WordAt(literal + i);
    return differ == 0;
  }
}

template <size_t N>
inline bool bStartsWith(string_view text, const char (&literal)[N]) {
  return text.size() >= N - 1 && bBytesAre(text.data(), literal);
}

template <size_t N>
inline bool TakeLiteral(string_view& text, const char (&literal)[N]) {
  if (!bStartsWith(text, literal)) return false;
  text.remove_prefix(N - 1);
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

// The number whose digits, 0 to 9 each, are the bytes of values, the first
// in the lowest byte: pairs, then fours, then the eight, in three products.
inline int64_t ValueOfEightDigits(uint64_t values) {
  values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FF;
  values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFF;
  return static_cast<int64_t>((values * 10000 + (values >> 32)) & 0xFFFFFFFF);
}

// The bytes of word that are not digits, as the high half of each.
inline uint64_t NonDigitsIn(uint64_t word) {
  const uint64_t bits = word ^ 0x3030303030303030;  // a digit becomes 0 to 9
  return (bits | ((bits & 0x0F0F0F0F0F0F0F0F) + 0x0606060606060606)) & 0xF0F0F0F0F0F0F0F0;
}

// The N digits that end the eight readable bytes before `at` + N, as a
// number; -1 when one of them is not a digit. The bytes before the digits
// are read, not used: all eight are checked and converted together.
template <size_t N>
[[gnu::always_inline]] inline int64_t DigitsEndingWord(const char* at) {
  static_assert(N >= 1 && N <= 8);
  constexpr uint64_t Zeros = 0x3030303030303030;
  constexpr uint64_t Before = N == 8 ? 0 : (uint64_t{1} << (8 * (8 - N))) - 1;
  uint64_t word = WordAt(at + N - 8);
  word = (word & ~Before) | (Zeros & Before);  // the bytes before become leading zeros
  if (NonDigitsIn(word) != 0) return -1;
  return ValueOfEightDigits(word - Zeros);
}

// One to seven digits at the start of text, read as one word when text has
// eight bytes: taken with their value; false, text untouched, for any
// other start, which the readings of longer runs then take.
inline bool TakeDigitsInWord(string_view& text, int64_t& value) {
  if (text.size() < 8) return false;
  const uint64_t word = WordAt(text.data()), nonDigits = NonDigitsIn(word);
  const unsigned digits =
      nonDigits == 0 ? 8 : static_cast<unsigned>(__builtin_ctzll(nonDigits)) / 8;
  if (digits == 0 || digits == 8) return false;
  value = ValueOfEightDigits((word ^ 0x3030303030303030) << (8 * (8 - digits)));
  text.remove_prefix(digits);
  return true;
}

// The bytes of word that are spaces, as the high bit of each.
inline uint64_t SpacesIn(uint64_t word) {
  constexpr uint64_t Lows = 0x7F7F7F7F7F7F7F7F;
  const uint64_t spaces = word ^ 0x2020202020202020;  // a space becomes 0
  return ~(((spaces & Lows) + Lows) | spaces | Lows);
}

// The first space in [from, end), eight bytes at a time; end when there is none.
inline const char* FindSpace(const char* from, const char* end) {
  for (; end - from >= 8; from += 8) {
    if (const uint64_t found = SpacesIn(WordAt(from))) return from + __builtin_ctzll(found) / 8;
  }
  while (from != end && *from != ' ') ++from;
  return from;
}

inline bool bHasSpace(string_view text) {
  return FindSpace(text.data(), text.data() + text.size()) != text.data() + text.size();
}

// The place after the last space in [from, end), eight bytes at a time;
// from when there is none.
inline const char* AfterLastSpace(const char* from, const char* end) {
  for (; end - from >= 8; end -= 8) {
    if (const uint64_t found = SpacesIn(WordAt(end - 8)))
      return end - 8 + (63 - __builtin_clzll(found)) / 8 + 1;
  }
  while (end != from && end[-1] != ' ') --end;
  return end;
}

// Eight bytes of a fixed layout: '#' for a digit, '?' for any byte, and
// any other character for itself.
struct TWordLayout {
  uint64_t Expected = 0;  // the literal bytes, and '0' under the digits
  uint64_t Literals = 0;  // 0xFF under the literal bytes
  uint64_t Digits = 0;    // 0x0F under the digits
  consteval explicit TWordLayout(const char (&layout)[9]) {
    for (size_t i = 0; i < 8; ++i) {
      const uint64_t byte = static_cast<unsigned char>(layout[i]);
      if (layout[i] == '#') {
        Expected |= uint64_t{'0'} << (8 * i);
        Digits |= uint64_t{0x0F} << (8 * i);
      } else if (layout[i] != '?') {
        Expected |= byte << (8 * i);
        Literals |= uint64_t{0xFF} << (8 * i);
      }
    }
  }
};

// Whether the eight bytes at `at` have the layout; values then holds the
// value of each digit in its byte.
inline bool bInLayout(const char* at, const TWordLayout& layout, uint64_t& values) {
  const uint64_t bits = WordAt(at) ^ layout.Expected, highs = layout.Digits << 4;
  values = bits & layout.Digits;
  // A digit's bits are 0 to 9: no high half, and no carry out of its low one with 6 added.
  return ((bits & layout.Literals) | (bits & highs) |
          ((values + (layout.Digits & 0x0606060606060606)) & highs)) == 0;
}

// The value of byte `at` of values.
inline int64_t DigitAt(uint64_t values, unsigned at) { return (values >> (8 * at)) & 0xF; }

// The first space in [from, end) of a field after the stamp: the 16 bytes
// before end are readable, so the last bytes are read in one overlapping load.
inline const char* FindSpaceInField(const char* from, const char* end) {
#if defined(__SSE2__)
  const __m128i spaces = _mm_set1_epi8(' ');
  for (; end - from >= 16; from += 16) {
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), spaces)));
    if (found != 0) return from + __builtin_ctz(found);
  }
  if (from == end) return end;
  const unsigned last = static_cast<unsigned>(_mm_movemask_epi8(
      _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16)), spaces)));
  const unsigned found = last >> (16 - (end - from));
  return found != 0 ? from + __builtin_ctz(found) : end;
#else
  for (; end - from >= 8; from += 8) {
    if (const uint64_t found = SpacesIn(WordAt(from))) return from + __builtin_ctzll(found) / 8;
  }
  if (from == end) return end;
  const uint64_t found = SpacesIn(WordAt(end - 8)) >> (8 * (8 - (end - from)));
  return found != 0 ? from + __builtin_ctzll(found) / 8 : end;
#endif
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
  for (; digits < text.size() && text[digits] >= '0' && text[digits] <= '9'; ++digits) {
    if (digits < 3) milliseconds = milliseconds * 10 + (text[digits] - '0');
  }
  for (size_t scale = digits; scale < 3; ++scale) milliseconds *= 10;
  text.remove_prefix(digits);
  return digits > 0 && digits <= 9;
}

// The place of `" (ID=` before the number that ends a syslog message, read
// from the end; npos when the text does not end that way.
size_t FindTrailerId(string_view text) {
  constexpr size_t PatternLength = 6;
  if (!text.ends_with(')')) return string_view::npos;
  size_t at = text.size() - 1;
  while (at > 0 && text[at - 1] >= '0' && text[at - 1] <= '9') --at;
  if (at > 0 && text[at - 1] == '-') --at;
  if (at < PatternLength || !bStartsWith(text.substr(at - PatternLength), "\" (ID="))
    return string_view::npos;
  return at - PatternLength;
}

// The last place of " H=\"" before idStart: mostly the last space before it.
size_t FindTrailerHost(string_view text, size_t idStart) {
  const char* const after = AfterLastSpace(text.data(), text.data() + idStart);
  if (after == text.data()) return string_view::npos;
  const size_t place = static_cast<size_t>(after - text.data()) - 1;
  if (bStartsWith(text.substr(place), " H=\"")) return place;
  return FindLast(text, " H=\"", place);
}

// The monitor's own trailer, "\" (ID=NNNNN)" with five digits, read at its
// fixed places; npos for any other.
size_t TakeFiveDigitId(string_view text, int64_t& id) {
  constexpr size_t Length = 12;  // "\" (ID=NNNNN)"
  if (text.size() < Length || text.back() != ')' ||
      !bStartsWith(text.substr(text.size() - Length), "\" (ID="))
    return string_view::npos;
  id = DigitsEndingWord<5>(text.data() + text.size() - 6);
  return id < 0 ? string_view::npos : text.size() - Length;
}

// The place of `" (ID=` and the number after it; npos when the text does
// not end that way.
size_t ReadTrailerId(string_view text, int64_t& id) {
  const size_t fixed = TakeFiveDigitId(text, id);
  if (fixed != string_view::npos) return fixed;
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
  host = text.substr(hostStart + 4, idStart - hostStart - 4);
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
  const size_t place =
      static_cast<size_t>(FindSpace(text.data(), text.data() + text.size()) - text.data());
  if (place == text.size()) return string_view::npos;
  if (text.size() - place >= pattern.size() &&
      memcmp(text.data() + place, pattern.data(), pattern.size()) == 0)
    return place;
  return text.find(pattern, place);
}

// The fields after the marker of a state line.
bool TakeStateFields(string_view text, bool bUp, TStateFields& fields) {
  int64_t bytes = 0;
  if (bUp && !(TakeNumber(text, bytes) && TakeLiteral(text, ". "))) return false;
  if (!TakeLiteral(text, "Time=") || !TakeGroupedNumber(text, fields.ProbeMs)) return false;
  if (!TakeLiteral(text, "ms. Link change delta=") || !text.ends_with('.')) return false;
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
      (!bHasSpace(fields.Delta) || ParseMonitorDuration(fields.Delta) >= 0))
    return first;
  const size_t at = FindLast(text, marker);
  if (at == 0 || !TakeStateFields(text.substr(at + marker.size()), bUp, fields))
    return string_view::npos;
  return at;
}

// "TARGET is Up. Bytes Rx=72. Time=0ms. Link change delta=11s." or
// "TARGET is Down. Time=5,004ms. Link change delta=11s."
bool ParseStateLine(string_view text, bool bUp, TLogLine& line) {
  const string_view marker = bUp ? " is Up. Bytes Rx=" : " is Down. ";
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
  if (!TakeLiteral(text, "pinging ") || !text.ends_with(" bytes of data...")) return false;
  const size_t with = FindLast(text, " with ");
  if (with == string_view::npos || with == 0) return false;
  line.Target = text.substr(0, with);
  line.Kind = TMessageKind::Announcement;
  return true;
}

TMessageKind KindOfId(int64_t id) {
  switch (id) {
    case 71001:
      return TMessageKind::Start;
    case 20000:
      return TMessageKind::Up;
    case 0:
      return TMessageKind::Down;
    case 10000:
      return TMessageKind::Failure;
    case 5003:
      return TMessageKind::ReportNotice;
    default:
      return TMessageKind::Other;
  }
}

// "TAG:" of a syslog message: a word without spaces before a colon.
bool TakeTag(string_view& text) {
  if (TakeLiteral(text, "VORLIND:")) return true;
  size_t colon = 0;
  while (colon < text.size() && text[colon] != ':' && text[colon] != ' ') ++colon;
  if (colon == 0 || colon == text.size() || text[colon] != ':') return false;
  text.remove_prefix(colon + 1);
  return true;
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
  } else {
    line.Kind = kind;
  }
}

// "TAG:NNNNN MESSAGE H="HOST" (ID=NNNNN)", after the priority when there is one.
void ParseSyslogMessage(string_view text, TLogLine& line) {
  int64_t sequence = 0;
  if (TakeTag(text) && TakeNumber(text, sequence, 6) && TakePrefix(text, ' '))
    ParseNumberedMessage(text, sequence, line);
}

bool TakePriority(string_view& text) {
  int64_t priority = 0;
  return TakePrefix(text, '<') && TakeNumber(text, priority, 3) && TakePrefix(text, '>');
}

// A console line of the journal, after "IDENT[PID]: ".
void ParseConsoleLine(string_view text, TLogLine& line) {
  line.Kind = TMessageKind::Other;
  if (text.starts_with("Vorlind v")) {
    line.Kind = TMessageKind::Start;
    return;
  }
  if (text.starts_with("main():")) {
    line.Kind = TMessageKind::Failure;
    return;
  }
  // The time of day before state lines and the announcement.
  if (text.size() > 9 && text[2] == text[5] && text[8] == ' ') text.remove_prefix(9);
  if (ParseAnnouncement(text, line)) return;
  const bool bUp = text.find(" is Up. Bytes Rx=") != string_view::npos;
  const bool bDown = text.find(" is Down. ") != string_view::npos;
  if ((bUp || bDown) && !ParseStateLine(text, bUp, line)) line.Kind = TMessageKind::Malformed;
}

bool ParseJournalLine(string_view text, TLogLine& line) {
  const size_t colon = text.find(": ");
  if (colon == string_view::npos || colon == 0) return false;
  line.Process = text.substr(0, colon);
  if (line.Process.find(' ') != string_view::npos) return false;
  line.Form = TLineForm::Journal;
  line.HostName = line.Sender;
  ParseConsoleLine(text.substr(colon + 2), line);
  return true;
}

void ParseAfterSender(string_view rest, TLogLine& line) {
  const TLineForm plainForm = line.bWholeSeconds ? TLineForm::SyslogNg : TLineForm::Rsyslog;
  if (rest.starts_with("<")) {
    line.Form = TLineForm::Rsyslog;
    if (TakePriority(rest)) ParseSyslogMessage(rest, line);
  } else if (rest.starts_with("pinging ")) {
    line.Form = plainForm;
    ParseAnnouncement(rest, line);
  } else if (rest.find(": ") != string_view::npos && !rest.starts_with("VORLIND:")) {
    ParseJournalLine(rest, line);
  } else {
    line.Form = TLineForm::SyslogNg;
    ParseSyslogMessage(rest, line);
  }
}

}  // namespace

int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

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

// The lines of a log come in the order of time, thousands to a minute: the
// minute read last is kept with its value, so that most lines only read
// their seconds. It holds no more than the text it was read from.
struct TLastMinute {
  static constexpr size_t Length = 16;
  char Text[Length] = {};
  int64_t Ms = 0;
};
thread_local TLastMinute LastMinute;

// The same 16 bytes as the minute read last, compared 8 at a time.
inline bool bLastMinute(const char* text) {
  uint64_t words[2], last[2];
  memcpy(words, text, sizeof words);
  memcpy(last, LastMinute.Text, sizeof last);
  return ((words[0] ^ last[0]) | (words[1] ^ last[1])) == 0;
}

[[gnu::always_inline]] inline bool TakeMinuteCached(string_view& text, int64_t& minuteMs) {
  static_assert(TLastMinute::Length == 2 * sizeof(uint64_t));
  if (text.size() >= TLastMinute::Length && bLastMinute(text.data())) {
    minuteMs = LastMinute.Ms;
    text.remove_prefix(TLastMinute::Length);
    return true;
  }
  const string_view whole = text;
  if (!TakeMinute(text, minuteMs)) return false;
  memcpy(LastMinute.Text, whole.data(), TLastMinute::Length);
  LastMinute.Ms = minuteMs;
  return true;
}

// rsyslog's stamp "YYYY-MM-DDTHH:MM:SS.ffffff+HH:MM" at fixed places, the
// minute from the minute read last when it is the same.
[[gnu::always_inline]] inline bool ReadRsyslogStamp(const char* stamp, int64_t& timeMs) {
  static constexpr TWordLayout Seconds(":##.####"), Rest("##??????");
  uint64_t seconds, rest;
  string_view minute(stamp, TLastMinute::Length);
  if (!bInLayout(stamp + 16, Seconds, seconds) || !bInLayout(stamp + 24, Rest, rest) ||
      stamp[10] != 'T' || !TakeMinuteCached(minute, timeMs))
    return false;
  const int64_t second = DigitAt(seconds, 1) * 10 + DigitAt(seconds, 2);
  if (second > 60) return false;
  timeMs +=
      second * 1000 + DigitAt(seconds, 4) * 100 + DigitAt(seconds, 5) * 10 + DigitAt(seconds, 6);
  if (bBytesAre(stamp + 26, "+00:00")) return true;
  const std::optional<int64_t> offset = ParseZone(string_view(stamp + 26, 6));
  if (offset) timeMs -= *offset;
  return offset.has_value();
}

}  // namespace

std::optional<int64_t> ParseZonedTime(string_view text, bool& bWholeSeconds) {
  int64_t timeMs, minuteMs, second, milliseconds;
  if (text.size() == 32 && ReadRsyslogStamp(text.data(), timeMs)) {
    bWholeSeconds = false;
    return timeMs;
  }
  if (!TakeMinuteCached(text, minuteMs)) return std::nullopt;
  if (!(TakePrefix(text, ':') && TakeFixedDigits(text, 2, second) &&
        TakeFraction(text, milliseconds, bWholeSeconds)))
    return std::nullopt;
  if (second > 60) return std::nullopt;
  const std::optional<int64_t> offset = ParseZone(text);
  if (!offset) return std::nullopt;
  return minuteMs + second * 1000 + milliseconds - *offset;
}

// Groups of up to 9 digits and a unit, each unit of "wdhms" at most once
// and in that order, the seconds last.
int64_t ParseMonitorDuration(string_view text) {
  static constexpr int64_t Seconds[] = {604800, 86400, 3600, 60, 1};
  static constexpr char Units[] = {'w', 'd', 'h', 'm', 's'};
  const char *at = text.data(), *const end = at + text.size();
  int64_t total = 0;
  size_t unit = 0;
  while (at != end) {
    const char* const digits = at;
    uint64_t value = 0;  // unsigned: a longer run of digits wraps, and is refused below
    for (unsigned digit; at != end && (digit = static_cast<unsigned char>(*at) - '0') <= 9; ++at)
      value = value * 10 + digit;
    if (at == digits || at - digits > 9 || at == end) return -1;
    while (unit < 5 && Units[unit] != *at) ++unit;
    if (unit == 5) return -1;
    total += static_cast<int64_t>(value) * Seconds[unit++];
    ++at;
  }
  return unit == 5 ? total : -1;
}

namespace {

// "<P>VORLIND:NNNNN " with the one-digit priority that the monitor gives
// its messages: the place after it and the number; nullptr for any other
// start.
const char* ReadOwnTag(const char* at, const char* end, int64_t& sequence) {
  static constexpr TWordLayout Head("<#>VORLI"), Number("ND:#####");
  uint64_t priority, digits;
  if (end - at < 17 || !bInLayout(at, Head, priority) || !bInLayout(at + 8, Number, digits) ||
      at[16] != ' ')
    return nullptr;
  sequence = ValueOfEightDigits(digits);
  return at + 17;
}

// The probe's time before its "ms" as the monitor mostly writes it: a run
// of digits, then perhaps one group of three after an ASCII separator
// ("5,004"); false, text untouched, for any other time, which
// TakeGroupedNumber then reads.
bool TakeOwnProbeTime(string_view& text, int64_t& milliseconds) {
  string_view rest = text;
  int64_t value;
  if (!TakeDigitsInWord(rest, value)) return false;
  if (rest[0] != 'm') {
    const char separator = rest[0];
    if (rest.size() < 5 || rest[4] != 'm' ||
        !(separator == ',' || separator == '.' || separator == ' ' || separator == '\''))
      return false;
    const int64_t group = DigitsEndingWord<3>(rest.data() + 1);
    if (group < 0) return false;
    value = value * 1000 + group;
    rest.remove_prefix(4);
  }
  milliseconds = value;
  text = rest;
  return true;
}

// The fields of a state message.
struct TOwnState {
  TMessageKind Kind = TMessageKind::Malformed;
  string_view Host, Target, Delta;
  int64_t ProbeMs = 0;
};

// A state message as the monitor sends it, read forward once:
//   TARGET is Up. Bytes Rx=NN. Time=Nms. Link change delta=DELTA. H="HOST" (ID=20000)
//   TARGET is Down. Time=N,NNNms. Link change delta=DELTA. H="HOST" (ID=00000)
// with no space in the target, the delta or the host. The general reading
// gives such a message the same fields: with no space in the host its H="
// is the last one, and with none in the delta the first marker is the one
// taken. False for any other message, which is then read the general way.
bool ReadOwnStateMessage(string_view text, TOwnState& state) {
  constexpr size_t TrailerLength = 12;  // "\" (ID=NNNNN)"
  if (text.size() < TrailerLength) return false;
  const char *const begin = text.data(), *const trailer = begin + text.size() - TrailerLength;
  const bool bUp = bBytesAre(trailer, "\" (ID=20000)");
  if (!bUp && !bBytesAre(trailer, "\" (ID=00000)")) return false;
  const char* const targetEnd = FindSpaceInField(begin, trailer);
  if (targetEnd == begin) return false;
  string_view rest(targetEnd, static_cast<size_t>(trailer - targetEnd));
  int64_t bytes;
  if (bUp ? !(TakeLiteral(rest, " is Up. Bytes Rx=") &&
              (TakeDigitsInWord(rest, bytes) || TakeNumber(rest, bytes)) &&
              TakeLiteral(rest, ". Time="))
          : !TakeLiteral(rest, " is Down. Time="))
    return false;
  if (!TakeOwnProbeTime(rest, state.ProbeMs) && !TakeGroupedNumber(rest, state.ProbeMs))
    return false;
  if (!TakeLiteral(rest, "ms. Link change delta=")) return false;
  const char* const delta = rest.data();
  const char* const hostMark = FindSpaceInField(delta, trailer);  // the space of " H=\""
  const char* const host = hostMark + 4;
  if (hostMark[-1] != '.' || trailer - hostMark < 4 || !bBytesAre(hostMark, " H=\"") ||
      FindSpaceInField(host, trailer) != trailer)
    return false;
  state.Kind = bUp ? TMessageKind::Up : TMessageKind::Down;
  state.Host = string_view(host, static_cast<size_t>(trailer - host));
  state.Target = string_view(begin, static_cast<size_t>(targetEnd - begin));
  state.Delta = string_view(delta, static_cast<size_t>(hostMark - 1 - delta));
  return true;
}

// The monitor's messages as rsyslog stores them, in the one shape the
// monitor sends:
//   STAMP SENDER <P>VORLIND:NNNNN MESSAGE H="HOST" (ID=NNNNN)
// with rsyslog's stamp of microseconds. Nearly every line of a large log
// has it, so its start (the stamp, the sender, the priority, the tag and
// the number) is read at fixed places, and a state message in the
// monitor's own layout forward at once; other messages are read as any
// syslog message is, and a line whose start has another shape goes the
// general way, which reads the same fields from it.
bool ParseOwnRsyslogLine(string_view text, TLogLine& line) {
  constexpr ptrdiff_t StampLength = 32;
  const char *const begin = text.data(), *const end = begin + text.size();
  int64_t timeMs, sequence;
  if (end - begin < StampLength + 2 || begin[StampLength] != ' ' ||
      !ReadRsyslogStamp(begin, timeMs))
    return false;
  const char* const senderStart = begin + StampLength + 1;
  const char* const senderEnd = FindSpaceInField(senderStart, end);
  if (senderEnd == senderStart || senderEnd == end) return false;
  const char* const numberedStart = ReadOwnTag(senderEnd + 1, end, sequence);
  if (numberedStart == nullptr) return false;
  const string_view sender(senderStart, static_cast<size_t>(senderEnd - senderStart));
  const string_view message(senderEnd + 1, static_cast<size_t>(end - senderEnd - 1));
  const string_view numbered(numberedStart, static_cast<size_t>(end - numberedStart));
  TOwnState state;
  if (ReadOwnStateMessage(numbered, state)) {
    line = {.Form = TLineForm::Rsyslog,
            .Kind = state.Kind,
            .bWholeSeconds = false,
            .Sequence = static_cast<int>(sequence),
            .TimeMs = timeMs,
            .ProbeMs = state.ProbeMs,
            .Delta = state.Delta,
            .Sender = sender,
            .HostName = state.Host,
            .Process = {},
            .Target = state.Target,
            .Message = message};
  } else {
    line = TLogLine{};
    line.Form = TLineForm::Rsyslog;
    line.TimeMs = timeMs;
    line.bWholeSeconds = false;
    line.Sender = sender;
    line.Message = message;
    ParseNumberedMessage(numbered, sequence, line);
  }
  return true;
}

}  // namespace

void ReadLogLine(string_view text, TLogLine& line) {
  if (!ParseOwnRsyslogLine(text, line)) line = ParseLogLineInGeneral(text);
}

void HashNames(TLogLine& line) {
  if (line.Kind == TMessageKind::Malformed || line.Kind == TMessageKind::Other) return;
  line.SenderHash = HashText(line.Sender);
  const string_view machine = MachineOf(line);
  line.MachineHash = HashText(machine);
  const char* const end = FindSpace(machine.data(), machine.data() + machine.size());
  line.GroupHash = end == machine.data() + machine.size()
                       ? line.MachineHash
                       : HashText(machine.substr(0, static_cast<size_t>(end - machine.data())));
}

TLogLine ParseLogLine(string_view text) {
  TLogLine line;
  ReadLogLine(text, line);
  return line;
}

TLogLine ParseLogLineInGeneral(string_view text) {
  TLogLine line;
  if (text.starts_with("-- ") || text.empty()) {  // the journal's own notes
    line.Kind = TMessageKind::Other;
    line.Form = TLineForm::Journal;
    return line;
  }
  string_view stamp;
  if (!TakeWord(text, stamp) || !TakeWord(text, line.Sender)) return line;
  const std::optional<int64_t> time = ParseZonedTime(stamp, line.bWholeSeconds);
  if (!time) return line;
  line.TimeMs = *time;
  line.Message = text;
  ParseAfterSender(text, line);
  if (line.Form == TLineForm::Unknown) line.Kind = TMessageKind::Malformed;
  return line;
}

}  // namespace history
