#include "StateLineReader.h"

#include <string.h>

#include <bit>
#include <cstdint>

#include "MessageForms.h"

// The reading of every form looks for each field where any form may have
// it, from both ends of the line; this one takes the one form at its
// places and gives up on the first byte that differs, so that whatever
// it takes reads the same either way (a table of mutated lines compares
// the two). The year of 1,000 links with -s lines on one processor went
// from 0.84 s to 0.72 s with it, and without them from 1.21 s to 1.11 s
// (bench/README.md).

namespace history {
namespace {

using std::string_view;
namespace forms = MessageForms;

// Bytes at fixed places, compared a word of 8 bytes at a time instead of
// a byte or a literal at a time: literal bytes, digits and bytes left to
// the caller, in the order they follow each other. A word is a number in
// the machine's own byte order, and each mask is made in that order, so
// that the comparison of a word is that of its bytes. With the stamp, the
// header, the trailer and the markers so compared, the year of 1,000 links
// on one processor went from 0.95 to 0.91 s with -s lines, and from 1.27
// to 1.23 s without (bench/README.md).
template <size_t Words>
struct TPattern {
  uint64_t Mask[Words] = {}, Value[Words] = {}, DigitBytes[Words] = {};
  size_t Size = 0;

  /// `literal`'s bytes, as they stand.
  constexpr TPattern Then(string_view literal) const {
    TPattern pattern = *this;
    for (const char c : literal) pattern.Put(0xff, static_cast<unsigned char>(c), 0);
    return pattern;
  }
  /// `form`'s bytes, a '#' standing for a digit and a '?' for any byte.
  constexpr TPattern Form(string_view form) const {
    TPattern pattern = *this;
    for (const char c : form) {
      if (c == '#')
        pattern.Put(0xf0, '0', 0xff);
      else if (c == '?')
        pattern.Put(0, 0, 0);
      else
        pattern.Put(0xff, static_cast<unsigned char>(c), 0);
    }
    return pattern;
  }

 private:
  constexpr void Put(uint64_t mask, uint64_t value, uint64_t digit) {
    const size_t byte = Size % 8;
    const unsigned shift = 8 * (std::endian::native == std::endian::little ? byte : 7 - byte);
    Mask[Size / 8] |= mask << shift;
    Value[Size / 8] |= value << shift;
    DigitBytes[Size / 8] |= digit << shift;
    ++Size;
  }
};

// Whether the 8 x Words bytes at `at` are as the pattern has them. A byte
// of a digit's place is '0' to '9' when its high half is 3 and adding 6
// leaves it so; the places of literals are cleared before the addition,
// so that no carry crosses into another byte.
template <size_t Words>
inline bool Matches(const char* at, const TPattern<Words>& pattern) {
  constexpr uint64_t Sixes = 0x0606060606060606, HighHalves = 0xf0f0f0f0f0f0f0f0,
                     Threes = 0x3030303030303030;
  uint64_t differ = 0;
#pragma GCC unroll 4
  for (size_t i = 0; i < Words; ++i) {
    uint64_t word;
    memcpy(&word, at + 8 * i, 8);
    const uint64_t digits = pattern.DigitBytes[i];
    differ |= (word & pattern.Mask[i]) ^ pattern.Value[i];
    differ |= (((word & digits) + (Sixes & digits)) & HighHalves & digits) ^ (Threes & digits);
  }
  return differ == 0;
}

inline bool IsDigit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'} <= 9; }
inline int Digit(const char* at) { return *at - '0'; }
inline int TwoDigits(const char* at) { return Digit(at) * 10 + Digit(at + 1); }

// Whether the pattern's bytes are at `at`, before `end`: a pattern whose
// last word would reach `end` is compared in a copy, so that nothing at or
// past `end` is read.
template <const auto& Pattern>
inline bool IsAt(const char* at, const char* end) {
  constexpr size_t Bytes = sizeof Pattern.Mask;
  static_assert(Bytes - Pattern.Size < 8);
  const size_t size = static_cast<size_t>(end - at);
  if (size < Pattern.Size) return false;
  if (size >= Bytes) return Matches(at, Pattern);
  char word[Bytes] = {};
  memcpy(word, at, size);
  return Matches(word, Pattern);
}

template <const auto& Pattern>
inline bool Take(const char*& at, const char* end) {
  if (!IsAt<Pattern>(at, end)) return false;
  at += Pattern.Size;
  return true;
}

// The first byte from `at` that is a space, a line end or any other byte
// below '!', or `end`: a word of 8 bytes at a time, where such a byte
// borrows in the subtraction and a byte before it cannot. Each field
// without spaces is so found from its start, and the line's end comes
// from them (its '\n' right after the trailer) instead of a search of the
// whole line before it is read.
inline const char* FindWordEnd(const char* at, const char* end) {
  constexpr uint64_t Ones = 0x0101010101010101, HighBits = 0x8080808080808080;
  for (; end - at >= 8; at += 8) {
    uint64_t word;
    memcpy(&word, at, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const uint64_t below = (word - Ones * '!') & ~word & HighBits;
    if (below != 0) return at + std::countr_zero(below) / 8;
  }
  for (; at != end; ++at)
    if (static_cast<unsigned char>(*at) <= ' ') return at;
  return end;
}

// The end of a word of at least one byte that a space ends, or nullptr.
inline const char* FindWord(const char* at, const char* end) {
  const char* const stop = FindWordEnd(at, end);
  return stop != at && stop != end && *stop == ' ' ? stop : nullptr;
}

// One to maxDigits digits (unsigned: a longer run wraps, and is refused).
inline bool TakeDigits(const char*& at, const char* end, size_t maxDigits, int64_t& value) {
  const char* const start = at;
  uint64_t number = 0;
  for (; at != end && IsDigit(*at); ++at) number = number * 10 + static_cast<unsigned>(Digit(at));
  value = static_cast<int64_t>(number);
  return at != start && static_cast<size_t>(at - start) <= maxDigits;
}

// "YYYY-MM-DDTHH:MM:SS.ffffff+HH:MM " in the minute of `stamps`: the
// minute compared whole, then the rest at its places (the sign apart).
constexpr size_t StampSize = 32;
constexpr auto StampEnd = TPattern<3>{}.Form(":##.######?##:## ");
static_assert(sizeof(TStampCache::Minute) + StampEnd.Size == StampSize + 1);

bool TakeStamp(const char*& at, const char* end, const TStampCache& stamps, int64_t& timeMs) {
  const char* const s = at + sizeof stamps.Minute;  // ":SS.ffffff+HH:MM "
  if (!stamps.bValid || static_cast<size_t>(end - at) <= StampSize || at[10] != 'T' ||
      memcmp(at, stamps.Minute, sizeof stamps.Minute) != 0 || !IsAt<StampEnd>(s, end) ||
      (s[10] != '+' && s[10] != '-'))
    return false;
  const int second = TwoDigits(s + 1), hours = TwoDigits(s + 11), minutes = TwoDigits(s + 14);
  if (second > 60 || hours > 18 || minutes > 59) return false;
  const int64_t offsetMs = (s[10] == '+' ? 1 : -1) * (hours * 60 + minutes) * int64_t{60000};
  const int milliseconds = Digit(s + 4) * 100 + TwoDigits(s + 5);
  timeMs = stamps.MinuteMs + second * 1000 + milliseconds - offsetMs;
  at += StampSize + 1;
  return true;
}

// "<P>VORLIND:NNNNN " as the monitor writes it: a priority of one digit
// (its identifier's first) and a number of five.
constexpr auto SyslogHeader = TPattern<3>{}.Form("<#>").Then(forms::Tag).Form(":##### ");

bool TakeSyslogHeader(const char*& at, const char* end, int& sequence) {
  const char* const number = at + SyslogHeader.Size - 6;
  if (!Take<SyslogHeader>(at, end)) return false;
  sequence = ((TwoDigits(number) * 10 + Digit(number + 2)) * 100) + TwoDigits(number + 3);
  return true;
}

// Digits grouped by commas, as the monitor writes Time= ("5,004").
bool TakeGroupedDigits(const char*& at, const char* end, int64_t& value) {
  size_t digits = 0;
  uint64_t number = 0;
  for (; at != end && (IsDigit(*at) || *at == ','); ++at) {
    if (*at == ',') continue;
    number = number * 10 + static_cast<unsigned>(Digit(at));
    ++digits;
  }
  value = static_cast<int64_t>(number);
  return digits > 0 && digits <= 15;
}

struct TStateFields {
  string_view Target, Delta;
  int64_t ProbeMs = 0;
  bool bUp = false;
};

constexpr auto UpMarker = TPattern<3>{}.Then(forms::UpMarker);
constexpr auto UpTime = TPattern<1>{}.Then(forms::FieldsApart).Then(forms::TimeField);
constexpr auto DownTime = TPattern<2>{}.Then(forms::DownMarker).Then(forms::TimeField);
constexpr auto DeltaField = TPattern<3>{}.Then(forms::DeltaField);

// "TARGET is Up. Bytes Rx=72. Time=1ms. Link change delta=11s. " (or "is
// Down. Time=5,004ms.") from at, which is left at the trailer's host field.
bool TakeStateMessage(const char*& at, const char* end, TStateFields& fields) {
  const char* const target = FindWord(at, end);
  if (target == nullptr) return false;
  fields.Target = string_view(at, static_cast<size_t>(target - at));
  at = target;
  int64_t bytes = 0;
  fields.bUp = Take<UpMarker>(at, end);
  if (fields.bUp ? !(TakeDigits(at, end, 18, bytes) && Take<UpTime>(at, end))
                 : !Take<DownTime>(at, end))
    return false;
  if (!(TakeGroupedDigits(at, end, fields.ProbeMs) && Take<DeltaField>(at, end))) return false;
  const char* const delta = FindWord(at, end);
  if (delta == nullptr || delta[-1] != '.') return false;
  fields.Delta = string_view(at, static_cast<size_t>(delta - 1 - at));
  at = delta;
  return true;
}

// `" H="HOST" (ID=20000)"` (or `(ID=00000)` for a Down line): the host,
// and at left after the trailer.
constexpr auto HostField = TPattern<1>{}.Then(forms::HostField);
constexpr auto IdEnd = TPattern<2>{}.Then(forms::IdField).Form("?0000)");
static_assert(forms::IdUp == 20000 && forms::IdDown == 0);

bool TakeTrailer(const char*& at, const char* end, bool bUp, string_view& host) {
  if (!Take<HostField>(at, end)) return false;
  const char* const space = FindWord(at, end);
  if (space == nullptr || !IsAt<IdEnd>(space - 1, end) ||
      space[forms::IdField.size() - 1] != (bUp ? '2' : '0'))
    return false;
  host = string_view(at, static_cast<size_t>(space - 1 - at));
  at = space - 1 + IdEnd.Size;
  return true;
}

// The line from `at` to the end of its trailer, read into `line`: where
// it ends, or nullptr. Nothing at or past `end` is read.
const char* ReadStateLine(const char* at, const char* end, TLogLine& line,
                          const TStampCache& stamps) {
  int64_t timeMs = 0;
  if (!TakeStamp(at, end, stamps, timeMs)) return nullptr;
  const char* const senderEnd = FindWord(at, end);
  if (senderEnd == nullptr) return nullptr;
  const string_view sender(at, static_cast<size_t>(senderEnd - at));
  const char* const message = at = senderEnd + 1;
  int sequence = 0;
  TStateFields fields;
  string_view host;
  if (!TakeSyslogHeader(at, end, sequence) || !TakeStateMessage(at, end, fields) ||
      !TakeTrailer(at, end, fields.bUp, host))
    return nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  // Every field at once, those a state line does not have (and any field
  // added later) by their defaults: a reset of the whole line before the
  // reading was a string instruction (rep stos) that cost 0.04 s a year.
  line = TLogLine{.Form = TLineForm::Rsyslog,
                  .Kind = fields.bUp ? TMessageKind::Up : TMessageKind::Down,
                  .bWholeSeconds = false,
                  .Sequence = sequence,
                  .TimeMs = timeMs,
                  .ProbeMs = fields.ProbeMs,
                  .Delta = fields.Delta,
                  .Sender = sender,
                  .HostName = host,
                  .Target = fields.Target,
                  .Message = string_view(message, static_cast<size_t>(at - message))};
#pragma GCC diagnostic pop
  return at;
}

}  // namespace

bool ReadRsyslogStateLine(string_view text, TLogLine& line, const TStampCache& stamps) {
  const char* const end = text.data() + text.size();
  return !text.empty() && ReadStateLine(text.data(), end, line, stamps) == end;
}

size_t ReadRsyslogStateLine(const char* at, const char* end, TLogLine& line,
                            const TStampCache& stamps) {
  const char* const lineEnd = ReadStateLine(at, end, line, stamps);
  return lineEnd != nullptr && lineEnd != end && *lineEnd == '\n'
             ? static_cast<size_t>(lineEnd - at)
             : 0;
}

}  // namespace history
