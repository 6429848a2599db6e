/*
 * Writes link summaries and outages as csv or json for other programs to read. WriteTableData and
 * WriteOutagesData pass their rows to WriteRows, which makes one record per row and has LinkFields
 * or OutageFields tell it the fields in order. Those functions do not know the format: the record
 * behind TRecord escapes, separates and writes straight to the stream, so both forms share keys
 * and order. A record's destructor writes the end of its row or object, so its scope decides where
 * that end lands in the output.
 */
#include "DataReport.h"

#include <cstdio>
#include <string>

#include "TimeText.h"

namespace history {

// Gives the inside of a json string, without the quotes around it. A byte where Utf8Length finds
// no character becomes U+FFFD and reading resumes at the next byte, so one bad byte does not
// swallow the text after it.
std::string JsonText(std::string_view text) {
  std::string json;
  json.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = Utf8Length(text, at);
    if (length == 0) {
      json += "\xef\xbf\xbd";
      ++at;
      continue;
    }
    if (IsControl(text, at, length)) {
      // C1 controls are U+0080 to U+009F: their second byte is their number.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x",
                    static_cast<unsigned char>(text[at + length - 1]));
      json += escaped;
    } else {
      if (text[at] == '"' || text[at] == '\\') json += '\\';
      json.append(text.substr(at, length));
    }
    at += length;
  }
  return json;
}

// Quotes a field only when it holds a comma, a quote or a line break, and doubles the quotes
// inside: a"b,c becomes "a""b,c".
std::string CsvField(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string field = "\"";
  for (char c : text) {
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

namespace {

// The fields of one row, told one after another: a csv row, the names of
// a csv header, or a json object.
class TRecord {
 public:
  virtual ~TRecord() = default;
  /// A string of outside text, which each form escapes by its own rules.
  virtual void Text(std::string_view key, std::string_view value) = 0;
  /// A number, true or false as written; empty for none (null).
  virtual void Value(std::string_view key, std::string_view value) = 0;
};

// A row ends when its record goes: after the call that told its fields.
class TCsvRow final : public TRecord {
 public:
  TCsvRow(std::ostream& out, bool bHeader) : FOut(out), FHeader(bHeader) {}
  ~TCsvRow() override { FOut << "\r\n"; }
  void Text(std::string_view key, std::string_view value) override {
    if (FHeader) {
      // Keys go out unescaped, so they must stay free of commas, quotes and line breaks.
      Next() << key;
    } else {
      Next() << CsvField(value);
    }
  }
  void Value(std::string_view key, std::string_view value) override {
    // The value is not escaped either, so outside text belongs in Text. An empty value still gets
    // its comma, which keeps the later columns in place.
    Next() << (FHeader ? key : value);
  }

 private:
  std::ostream& FOut;
  const bool FHeader;
  bool FFirst = true;
  std::ostream& Next() {
    if (!FFirst) FOut << ',';
    FFirst = false;
    return FOut;
  }
};

// The opening brace comes with the first key, from Next, and the closing one from the destructor,
// so at least one field must be told for the object to be whole.
class TJsonObject final : public TRecord {
 public:
  explicit TJsonObject(std::ostream& out) : FOut(out) {}
  ~TJsonObject() override { FOut << "}"; }
  void Text(std::string_view key, std::string_view value) override {
    Next(key) << '"' << JsonText(value) << '"';
  }
  void Value(std::string_view key, std::string_view value) override {
    Next(key) << (value.empty() ? "null" : value);
  }

 private:
  std::ostream& FOut;
  bool FFirst = true;
  std::ostream& Next(std::string_view key) {
    FOut << (FFirst ? "{\"" : ", \"") << key << "\": ";
    FFirst = false;
    return FOut;
  }
};

// Milliseconds as seconds with three decimals, "21.500".
std::string Seconds(int64_t durationMs) {
  // Both parts are cut towards zero and printed without sign, which is written separately: -500 ms
  // has a whole part of 0 and would otherwise lose its minus; it gives "-0.500".
  const int64_t whole = durationMs / 1000, part = durationMs % 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%03lld", durationMs < 0 ? "-" : "",
                static_cast<long long>(whole < 0 ? -whole : whole),
                static_cast<long long>(part < 0 ? -part : part));
  return text;
}

// "KEY" as local ISO 8601 and "KEY_ms" as milliseconds since 1970, or both none.
void Time(TRecord& record, std::string_view key, int64_t timeMs, bool bKnown = true) {
  const std::string millisecondsKey = std::string(key) + "_ms";
  // Both keys are told even when there is no time, so that a csv row keeps as many columns as its
  // header.
  if (!bKnown) {
    record.Value(key, "");
    record.Value(millisecondsKey, "");
    return;
  }
  record.Text(key, FormatLocalTime(timeMs));
  record.Value(millisecondsKey, std::to_string(timeMs));
}

void Duration(TRecord& record, std::string_view key, int64_t durationMs, bool bKnown = true) {
  // An unknown duration is left empty, or null in json, and so stays distinct from a real "0.000".
  record.Value(key, bKnown ? Seconds(durationMs) : "");
}

void Names(TRecord& record, const TLinkHistory& link) {
  record.Text("link", LinkName(link));
  record.Text("host", link.Host);
  record.Text("target", link.Target);
  // No sender becomes null in json instead of an empty string; csv shows an empty field either
  // way.
  if (link.Sender.empty()) {
    record.Value("sender", "");
  } else {
    record.Text("sender", link.Sender);
  }
}

void LinkFields(TRecord& record, const TLinkRow& row) {
  const TLinkSummary& summary = row.Summary;
  Names(record, *row.Link);
  Time(record, "from", summary.FirstMs);
  Time(record, "to", summary.LastMs);
  record.Value("availability", summary.HasAvailability() ? Percent(summary.Availability()) : "");
  record.Value("outages", std::to_string(summary.Outages));
  Duration(record, "down_total_s", summary.DownMs);
  Duration(record, "longest_s", summary.LongestMs);
  Duration(record, "not_monitored_s", summary.NotMonitoredMs);
  Duration(record, "up_s", summary.UpMs);
  // A negative time or mean stands for none here and in the fields below, while 0 is written as a
  // value.
  Time(record, "last_change", summary.LastChangeMs, summary.LastChangeMs >= 0);
  record.Text("state", StateName(row.State));
  Time(record, "unconfirmed_since", row.UnconfirmedFromMs, row.UnconfirmedFromMs >= 0);
  Duration(record, "mttr_s", summary.MeanTimeToRepairMs(), summary.MeanTimeToRepairMs() >= 0);
  Duration(record, "mtbf_s", summary.MeanTimeBetweenFailuresMs(),
           summary.MeanTimeBetweenFailuresMs() >= 0);
}

void OutageFields(TRecord& record, const TOutageRow& row) {
  const TOutage& outage = *row.Outage;
  Names(record, *row.Link);
  Time(record, "start", outage.StartMs);
  Time(record, "end", outage.EndMs);
  Duration(record, "length_s", outage.EndMs - outage.StartMs);
  record.Text("delta_note", DeltaNote(outage));
  // Already whole seconds, so it is written without the three decimals of the other durations.
  record.Value("monitor_delta_s",
               outage.MonitorDeltaS >= 0 ? std::to_string(outage.MonitorDeltaS) : "");
  record.Value("still_down", outage.bOpen ? "true" : "false");
}

// A csv header named from the fields of `sample`, whatever they hold, and
// a row per row; or one json object with the rows as an array under `name`.
template <typename TRow>
void WriteRows(std::ostream& out, const std::vector<TRow>& rows, TFormat format,
               std::string_view name, void (*fields)(TRecord&, const TRow&), const TRow& sample) {
  if (format == TFormat::Csv) {
    {
      // The inner block ends the header's line before the first row is written. With no rows, the
      // header is still there.
      TCsvRow header(out, true);
      fields(header, sample);
    }
    for (const TRow& row : rows) {
      TCsvRow line(out, false);
      fields(line, row);
    }
    return;
  }
  out << "{\"" << name << "\": [";
  for (size_t i = 0; i < rows.size(); ++i) {
    out << (i == 0 ? "\n" : ",\n");
    // The object goes at the end of each pass, so its closing brace comes before the next comma.
    TJsonObject object(out);
    fields(object, rows[i]);
  }
  // With no rows the array closes on the same line, as in {"links": []}.
  out << (rows.empty() ? "]}\n" : "\n]}\n");
}

}  // namespace

void WriteTableData(std::ostream& out, const std::vector<TLinkRow>& rows, TFormat format) {
  // The header pass runs LinkFields in full and drops the values, so the sample needs a real link
  // to point to, even an empty one.
  static const TLinkHistory none;
  WriteRows(out, rows, format, "links", LinkFields,
            TLinkRow{&none, {}, TLinkState::NotMonitored, -1});
}

void WriteOutagesData(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                      const TSelection& selection, TFormat format) {
  static const TLinkHistory none;
  // OutageFields follows both pointers of the sample row, so the header needs an outage as well as
  // a link.
  static const TOutage noOutage;
  WriteRows(out, OutageRows(links, selection), format, "outages", OutageFields,
            TOutageRow{&none, &noOutage});
}

}  // namespace history
