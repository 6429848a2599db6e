#include "StateLineReader.h"

#include <string.h>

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

inline bool IsDigit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'} <= 9; }
inline int Digit(const char* at) { return *at - '0'; }
inline int TwoDigits(const char* at) { return Digit(at) * 10 + Digit(at + 1); }

inline bool Take(const char*& at, const char* end, string_view literal) {
  if (static_cast<size_t>(end - at) < literal.size() ||
      memcmp(at, literal.data(), literal.size()) != 0)
    return false;
  at += literal.size();
  return true;
}

// One to maxDigits digits (unsigned: a longer run wraps, and is refused).
inline bool TakeDigits(const char*& at, const char* end, size_t maxDigits, int64_t& value) {
  const char* const start = at;
  uint64_t number = 0;
  for (; at != end && IsDigit(*at); ++at) number = number * 10 + static_cast<unsigned>(Digit(at));
  value = static_cast<int64_t>(number);
  return at != start && static_cast<size_t>(at - start) <= maxDigits;
}

// "YYYY-MM-DDTHH:MM:SS.ffffff+HH:MM " in the minute of `stamps`.
constexpr size_t StampSize = 32;
bool TakeStamp(const char*& at, const TStampCache& stamps, int64_t& timeMs) {
  const char* const s = at + sizeof stamps.Minute;  // ":SS.ffffff+HH:MM "
  if (!stamps.bValid || at[10] != 'T' || memcmp(at, stamps.Minute, sizeof stamps.Minute) != 0)
    return false;
  if (s[0] != ':' || !IsDigit(s[1]) || !IsDigit(s[2]) || s[3] != '.') return false;
  for (int i = 4; i < 10; ++i)
    if (!IsDigit(s[i])) return false;
  if ((s[10] != '+' && s[10] != '-') || !IsDigit(s[11]) || !IsDigit(s[12]) || s[13] != ':' ||
      !IsDigit(s[14]) || !IsDigit(s[15]) || s[16] != ' ')
    return false;
  const int second = TwoDigits(s + 1), hours = TwoDigits(s + 11), minutes = TwoDigits(s + 14);
  if (second > 60 || hours > 18 || minutes > 59) return false;
  const int64_t offsetMs = (s[10] == '+' ? 1 : -1) * (hours * 60 + minutes) * int64_t{60000};
  const int milliseconds = Digit(s + 4) * 100 + TwoDigits(s + 5);
  timeMs = stamps.MinuteMs + second * 1000 + milliseconds - offsetMs;
  at += StampSize + 1;
  return true;
}

// "<P>VORLIND:NNNNN ".
bool TakeSyslogHeader(const char*& at, const char* end, int& sequence) {
  int64_t number = 0;
  if (!(Take(at, end, "<") && TakeDigits(at, end, 3, number) && Take(at, end, ">") &&
        Take(at, end, forms::Tag) && Take(at, end, ":") && TakeDigits(at, end, 6, number) &&
        Take(at, end, " ")))
    return false;
  sequence = static_cast<int>(number);
  return true;
}

// `" H="HOST" (ID=20000)"` or `(ID=00000)` at the end: the host, whether it
// is an Up line, and where the message ends.
bool TakeTrailer(const char* at, const char*& end, string_view& host, bool& bUp) {
  constexpr size_t IdSize = forms::IdField.size() + 6;  // `" (ID=` NNNNN ")"
  if (static_cast<size_t>(end - at) < IdSize + forms::HostField.size()) return false;
  const char* const id = end - IdSize;
  if (memcmp(id, forms::IdField.data(), forms::IdField.size()) != 0 || end[-1] != ')') return false;
  const string_view number(id + forms::IdField.size(), 5);
  bUp = number == "20000";
  if (!bUp && number != "00000") return false;
  static_assert(forms::IdUp == 20000 && forms::IdDown == 0);
  const void* space = memrchr(at, ' ', static_cast<size_t>(id - at));
  if (space == nullptr) return false;
  const char* const field = static_cast<const char*>(space);
  if (id - field < static_cast<ptrdiff_t>(forms::HostField.size()) ||
      memcmp(field, forms::HostField.data(), forms::HostField.size()) != 0)
    return false;
  host = string_view(field + forms::HostField.size(),
                     static_cast<size_t>(id - field) - forms::HostField.size());
  end = field;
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
};

// "TARGET is Up. Bytes Rx=72. Time=1ms. Link change delta=11s." between at and end.
bool TakeStateMessage(const char* at, const char* end, bool bUp, TStateFields& fields) {
  const void* space = memchr(at, ' ', static_cast<size_t>(end - at));
  if (space == nullptr || space == at) return false;
  fields.Target = string_view(at, static_cast<size_t>(static_cast<const char*>(space) - at));
  at = static_cast<const char*>(space);
  int64_t bytes = 0;
  if (bUp ? !(Take(at, end, forms::UpMarker) && TakeDigits(at, end, 18, bytes) &&
              Take(at, end, forms::FieldsApart))
          : !Take(at, end, forms::DownMarker))
    return false;
  if (!(Take(at, end, forms::TimeField) && TakeGroupedDigits(at, end, fields.ProbeMs) &&
        Take(at, end, forms::DeltaField) && end != at && end[-1] == '.'))
    return false;
  fields.Delta = string_view(at, static_cast<size_t>(end - 1 - at));
  return fields.Delta.find(' ') == string_view::npos;
}

}  // namespace

bool ReadRsyslogStateLine(string_view text, TLogLine& line, const TStampCache& stamps) {
  const char *at = text.data(), *end = at + text.size();
  int64_t timeMs = 0;
  if (text.size() < StampSize + 2 || !TakeStamp(at, stamps, timeMs)) return false;
  const void* space = memchr(at, ' ', static_cast<size_t>(end - at));
  if (space == nullptr || space == at) return false;
  const string_view sender(at, static_cast<size_t>(static_cast<const char*>(space) - at));
  at = static_cast<const char*>(space) + 1;
  const string_view message(at, static_cast<size_t>(end - at));
  int sequence = 0;
  bool bUp = false;
  string_view host;
  TStateFields fields;
  if (!TakeSyslogHeader(at, end, sequence) || !TakeTrailer(at, end, host, bUp) ||
      !TakeStateMessage(at, end, bUp, fields))
    return false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
  // Every field at once, those a state line does not have (and any field
  // added later) by their defaults: a reset of the whole line before the
  // reading was a string instruction (rep stos) that cost 0.04 s a year.
  line = TLogLine{.Form = TLineForm::Rsyslog,
                  .Kind = bUp ? TMessageKind::Up : TMessageKind::Down,
                  .bWholeSeconds = false,
                  .Sequence = sequence,
                  .TimeMs = timeMs,
                  .ProbeMs = fields.ProbeMs,
                  .Delta = fields.Delta,
                  .Sender = sender,
                  .HostName = host,
                  .Target = fields.Target,
                  .Message = message};
#pragma GCC diagnostic pop
  return true;
}

}  // namespace history
