/*
 * Runs the history program from its arguments to its exit status, with the report on one stream
 * and every message about the run on another. ParseOptions fills a TOptions; ReadAll feeds the
 * merged input's lines to a THistoryBuilder and counts them in a TCounts; WriteOutputs then
 * selects links from the builder and writes the report and, when asked for, the page. The builder
 * can be read for links once ReadAll has called Finish on it. The counts serve twice: for the
 * summary line, and to tell why nothing is shown. RunHistory wraps the whole in a catch, so that a
 * failure by exception also ends in a message and a status.
 */
#include "HistoryMain.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string_view>

#include "DataReport.h"
#include "HistoryBuilder.h"
#include "HtmlPage.h"
#include "LogInput.h"
#include "ProgramVersion.h"
#include "TextReport.h"
#include "TimeText.h"

namespace history {
namespace {

// Written on err after the message about a wrong option, and on out ahead of HelpText for --help,
// so it has to read well in both places.
const char* const UsageText =
    "usage: vorlind-history [--outages] [--format text|csv|json] [--html FILE]\n"
    "                       [--since TIME] [--until TIME] [--link NAME]...\n"
    "                       [--strict] [--window SPAN] [FILE...]\n"
    "       vorlind-history --help | --version\n";

const char* const HelpText =
    "Reads the monitors' stored messages (rsyslog's or syslog-ng's file, or the\n"
    "output of journalctl -o short-iso; gzip or plain; standard input without\n"
    "FILE or for -) and prints per link the availability and outages.\n"
    "  --outages        every outage instead of the table of links\n"
    "  --format FORMAT  text (the default), csv (RFC 4180, with a header) or json\n"
    "  --html FILE      also a self-contained page with a timeline per link\n"
    "  --since TIME     the window's start; TIME: 2026-12-16, 2026-12-16T08:00,\n"
    "                   2026-12-16T08:00:00 local, or ISO 8601 with a zone\n"
    "  --until TIME     the window's end\n"
    "  --link NAME      only this link: \"HOST TARGET\", a host or a target;\n"
    "                   may be repeated\n"
    "  --strict         stop at the first line that cannot be read or is late\n"
    "  --window SPAN    how late a line may be and still take its place; SPAN:\n"
    "                   300, 300s, 5m or 5m00s; 5m unless given\n"
    "  --help, -h       this text\n"
    "  --version        the program's version\n"
    "Exit status: 0 all read; 1 a file unreadable, or an output that cannot be\n"
    "written; 2 a wrong command line; 3 a line unreadable or late, with --strict;\n"
    "4 too little memory; 5 no monitor line, or none of the links or the window\n"
    "asked for.\n";

// What the command line asked for. The initial values are what holds for an option that was not
// given.
struct TOptions {
  // With both --help and --version given the help is written, as WriteAbout tests bHelp first.
  bool bOutages = false, bStrict = false, bHelp = false, bVersion = false;
  TFormat Format = TFormat::Text;
  int64_t WindowMs = TMergedInput::DefaultWindowMs;
  // Empty means that no page is asked for; TakeOption refuses an empty value, so "--html=" cannot
  // be confused with it.
  std::string HtmlFile;
  TSelection Selection;
  // Never empty once ParseOptions succeeds: without a file it holds "-".
  std::vector<std::string> Files;
};

// What was read: every line read is one of these.
struct TCounts {
  // Each line goes into exactly one of these, or the summary's equation would not add up. Copies
  // stays 0 during the reading; ReadAll sets it from the input's own count after the last pass.
  uint64_t Monitor = 0, Other = 0, Malformed = 0, Copies = 0, OutOfWindow = 0;
  uint64_t Read() const { return Monitor + Other + Malformed + Copies + OutOfWindow; }
  std::vector<std::string> OutOfWindowPlaces;  // the first few, as FILE:LINE
};

// The places of late lines named in the summary.
constexpr size_t NamedPlaces = 5;

// A flag added here needs its branch in TakeFlag too, whose last branch takes whatever is left as
// a request for help.
constexpr std::string_view FlagOptions[] = {"--outages", "--strict", "--help", "-h", "--version"};
// Likewise a name added here needs its branch in TakeValue, or its value would be taken for a
// link's name.
constexpr std::string_view ValueOptions[] = {"--format", "--html",  "--link",
                                             "--since",  "--until", "--window"};

// The size is deduced from the array, so the lists above can grow freely. Names must match whole:
// "--out" is not taken for "--outages".
template <size_t Size>
bool IsOneOf(std::string_view option, const std::string_view (&options)[Size]) {
  return std::find(std::begin(options), std::end(options), option) != std::end(options);
}

// On failure timeMs keeps its former value and the reason is on err.
bool TakeTime(const std::string& text, int64_t& timeMs, std::ostream& err) {
  const std::optional<int64_t> parsed = ParseCommandTime(text);
  if (!parsed) err << "vorlind-history: cannot read the time \"" << Printable(text) << "\"\n";
  if (parsed) timeMs = *parsed;
  return parsed.has_value();
}

// A duration in the monitor's form ("5m00s", "300s"), or with its last
// units left out ("5m", "300").
bool TakeDuration(const std::string& text, int64_t& durationMs, std::ostream& err) {
  // Completes a shortened span in two steps. A digit at the end gets its "s": "300" becomes
  // "300s", "5m30" becomes "5m30s". After that, a unit at the end gets the smaller units: "5m"
  // becomes "5m00s", "2h" becomes "2h00m00s". The first step leaves an "s" at the end, so the
  // second cannot apply as well.
  std::string whole = text;
  if (!whole.empty() && whole.back() >= '0' && whole.back() <= '9') whole += 's';
  if (!whole.empty() && (whole.back() == 'm' || whole.back() == 'h' || whole.back() == 'd'))
    whole += whole.back() == 'm' ? "00s" : whole.back() == 'h' ? "00m00s" : "00h00m00s";
  const int64_t seconds = ParseMonitorDuration(whole);
  // A negative result marks a text that cannot be read; zero is accepted as a span.
  if (seconds < 0)
    err << "vorlind-history: cannot read the duration \"" << Printable(text) << "\"\n";
  if (seconds >= 0) durationMs = seconds * 1000;
  return seconds >= 0;
}

// Names are compared exactly, so "CSV" is refused; format is then left as it was.
bool TakeFormat(const std::string& text, TFormat& format, std::ostream& err) {
  if (text == "text" || text == "csv" || text == "json") {
    format = text == "text" ? TFormat::Text : text == "csv" ? TFormat::Csv : TFormat::Json;
    return true;
  }
  err << "vorlind-history: unknown format \"" << Printable(text) << "\" (text, csv or json)\n";
  return false;
}

// The caller has found the option in FlagOptions, which leaves --help and -h for the last branch.
void TakeFlag(std::string_view option, TOptions& options) {
  if (option == "--outages") {
    options.bOutages = true;
  } else if (option == "--strict") {
    options.bStrict = true;
  } else if (option == "--version") {
    options.bVersion = true;
  } else {
    options.bHelp = true;
  }
}

// Given more than once, --link adds a name each time, while for the other options the last value
// holds. On false the message is already on err, and ParseOptions adds the usage.
bool TakeValue(std::string_view option, const std::string& value, TOptions& options,
               std::ostream& err) {
  if (option == "--format") return TakeFormat(value, options.Format, err);
  if (option == "--since") return TakeTime(value, options.Selection.FromMs, err);
  if (option == "--until") return TakeTime(value, options.Selection.ToMs, err);
  if (option == "--window") return TakeDuration(value, options.WindowMs, err);
  if (option == "--html") {
    options.HtmlFile = value;
  } else {
    options.Selection.Links.push_back(value);
  }
  return true;
}

// The option at arguments[i], with its value after "=" or as the next
// argument; false, said on err, when it is wrong.
bool TakeOption(const std::vector<std::string>& arguments, size_t& i, TOptions& options,
                std::ostream& err) {
  const std::string_view argument = arguments[i];
  // Split at the first "=", so a value may hold more of them: "--link=A=B" is the option "--link"
  // with the value "A=B". Without any "=", equals is npos and substr takes the whole argument.
  const size_t equals = argument.find('=');
  const std::string_view option = argument.substr(0, equals);
  if (IsOneOf(option, FlagOptions) && equals == std::string_view::npos) {
    TakeFlag(option, options);
    return true;
  }
  if (IsOneOf(option, FlagOptions)) {
    err << "vorlind-history: option " << option << " takes no value\n";
    return false;
  }
  // An unknown option is the user's raw text and so goes through Printable; the names in the two
  // lists are printed as they are.
  if (!IsOneOf(option, ValueOptions)) {
    err << "vorlind-history: unknown option " << Printable(option) << "\n";
    return false;
  }
  std::string value;
  if (equals != std::string_view::npos) {
    value = argument.substr(equals + 1);
  } else if (i + 1 < arguments.size()) {
    // Moves the caller's index as well, so that ParseOptions goes on after the value and does not
    // take it for a file.
    value = arguments[++i];
  }
  // Covers three cases at once: "--html=", an empty argument after the option, and an option that
  // is the last argument.
  if (value.empty()) {
    err << "vorlind-history: option " << option << " needs a value\n";
    return false;
  }
  return TakeValue(option, value, options, err);
}

// Options and files in any order; "-" is standard input, and after "--" every argument is a file.
std::optional<TOptions> ParseOptions(const std::vector<std::string>& arguments, std::ostream& err) {
  TOptions options;
  bool bFilesOnly = false;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // Just the first "--" has this meaning; a second one is already among the files and names a
    // file.
    if (!bFilesOnly && argument == "--") {
      bFilesOnly = true;
    } else if (bFilesOnly || argument == "-" || !argument.starts_with("-")) {
      options.Files.push_back(argument);
    } else if (!TakeOption(arguments, i, options, err)) {
      err << UsageText;
      return std::nullopt;
    }
  }
  // Naming standard input here spares the rest of the program a case without files.
  if (options.Files.empty()) options.Files.push_back("-");
  return options;
}

int WriteAbout(const TOptions& options, std::ostream& out, std::ostream& err) {
  if (options.bHelp) {
    out << UsageText << HelpText;
  } else {
    out << "vorlind-history " << ProgramVersion << "\n";
  }
  // What is buffered may fail to be written no earlier than at the flush, so the stream is tested
  // after it.
  out.flush();
  if (out) return ExitOk;
  err << "vorlind-history: cannot write the standard output\n";
  return ExitUnreadable;
}

// The line must have its Source set; the text has the form FILE:LINE, for example "messages:17".
std::string PlaceOf(const TInputLine& line) {
  return line.Source->Name + ":" + std::to_string(line.LineNumber);
}

// A line more than the window before the lines around it is left out,
// counted and named; under --strict it ends the run as a malformed line does.
bool TakeLate(const TInputLine& line, const TOptions& options, TCounts& counts, std::ostream& err) {
  ++counts.OutOfWindow;
  // The places stop at NamedPlaces while the counter above goes on, so a long run of late lines
  // costs no more memory and the total stays right.
  if (counts.OutOfWindowPlaces.size() < NamedPlaces)
    counts.OutOfWindowPlaces.push_back(PlaceOf(line));
  // True tells ReadOnce to go on with the next line.
  if (!options.bStrict) return true;
  err << "vorlind-history: " << PlaceOf(line) << ": more than " << FormatDuration(options.WindowMs)
      << " before the lines around it: " << Printable(line.Text.substr(0, 120)) << "\n";
  return false;
}

// Reads every line into the builder; false on a malformed or late line under --strict.
bool ReadOnce(TMergedInput& input, THistoryBuilder& builder, const TOptions& options,
              TCounts& counts, std::ostream& err) {
  while (const TInputLine* line = input.Next()) {
    // The order of these tests decides which counter a line goes to: a late line that is malformed
    // as well counts as out of window, and a malformed one is never looked at as a copy.
    if (line->bOutOfWindow) {
      if (!TakeLate(*line, options, counts, err)) return false;
      continue;
    }
    if (line->Line.Kind == TMessageKind::Malformed) {
      ++counts.Malformed;
      if (!options.bStrict) continue;
      err << "vorlind-history: " << PlaceOf(*line) << ": cannot read this line"
          << (line->bTooLong ? " (too long)" : "") << ": " << Printable(line->Text.substr(0, 120))
          << "\n";
      return false;
    }
    // A copy is passed on in its place among the messages, since the builder may be holding a
    // message until such a copy tells it the address.
    if (line->bCopy) {  // counted among the input's copies
      builder.Copied(line->Line);
      continue;
    }
    // Lines that are not a monitor's go to the builder too; just the counter differs.
    ++(line->Line.Kind == TMessageKind::Other ? counts.Other : counts.Monitor);
    builder.Add(line->Line, line->Machine);
  }
  return true;
}

// The reading starts over, with a new builder, when a file turned out to
// be a concatenation or out of order (see TMergedInput).
bool ReadAll(TMergedInput& input, THistoryBuilder& builder, const TOptions& options,
             TCounts& counts, std::ostream& err) {
  do {
    // Both are reset at the head of each pass, or the lines of a pass that is read again would be
    // in the links and in the counts twice.
    builder = THistoryBuilder();
    counts = TCounts();
    if (!ReadOnce(input, builder, options, counts, err)) return false;
  } while (input.StartOver());
  counts.Copies = input.Duplicates;
  // The builder may still hold a message that waits for its copy. Finish comes after the last pass
  // and before anything reads the links.
  builder.Finish();
  return true;
}

// One line per host name that came from an address its machine did not use.
void WriteStrangeSenders(const THistoryBuilder& builder, std::ostream& err) {
  for (const TStrangeSender& strange : builder.StrangeSenders()) {
    // Both names come from the input's text, so they are made printable before they go to a
    // terminal.
    const std::string host = Printable(strange.Host), sender = Printable(strange.Sender);
    err << "vorlind-history: H=\"" << host << "\" came from " << sender
        << ", an address its machine did not use, from " << FormatLocalTime(strange.FirstMs) << " ("
        << strange.Messages << " message(s)): kept apart as \"" << host << " via " << sender
        << "\"\n";
  }
}

// Called from the summary, and by itself when no file could be read and there is no summary.
void WriteFailures(std::ostream& err, const TMergedInput& input) {
  for (const std::string& failure : input.Failures)
    err << "vorlind-history: cannot read " << Printable(failure) << "\n";
}

// The number of files is that of the arguments, those that could not be read and standard input
// included.
void WriteSummary(std::ostream& err, const TCounts& counts, const TMergedInput& input,
                  size_t files) {
  err << "vorlind-history: " << counts.Read() << " lines read from " << files
      << " file(s) = " << counts.Monitor << " monitor lines + " << counts.Other << " other + "
      << counts.Malformed << " malformed (skipped) + " << counts.Copies << " copies (dropped) + "
      << counts.OutOfWindow << " out of window";
  // The first place opens the parenthesis and the end of the list closes it, so both depend on the
  // list not being empty. With 7 late lines five places are named, then ", ..." and ")" follow.
  for (size_t i = 0; i < counts.OutOfWindowPlaces.size(); ++i)
    err << (i == 0 ? " (more than " + FormatDuration(input.WindowMs) + " late, left out: " : ", ")
        << Printable(counts.OutOfWindowPlaces[i]);
  if (counts.OutOfWindow > counts.OutOfWindowPlaces.size()) err << ", ...";
  if (!counts.OutOfWindowPlaces.empty()) err << ")";
  err << "\n";
  WriteFailures(err, input);
}

// Why nothing is shown, when no link has a record in the window.
std::string NothingShown(const TCounts& counts, const std::vector<const TLinkHistory*>& links,
                         const TSelection& selection) {
  // The reasons go from the widest to the narrowest, and the first that holds is given. None of
  // them is empty, which WriteOutputs relies on: there an empty text means that something was
  // shown.
  if (counts.Monitor == 0) return "no line of the input is a monitor's";
  // When --link did match some link but none has a row, the names are not to blame and the tests
  // below decide.
  if (!selection.Links.empty() && links.empty()) {
    std::string names;
    for (const std::string& name : selection.Links)
      names += (names.empty() ? "\"" : ", \"") + Printable(name) + "\"";
    return "no link matches --link " + names;
  }
  // These extremes stand for an end of the window that is left open.
  if (selection.FromMs != INT64_MIN || selection.ToMs != INT64_MAX)
    return "no link has a record in the window";
  return "the monitors' lines name no link";
}

// The outages are written from the links themselves, the table from the rows already computed; the
// format picks between text and data.
void WriteReport(std::ostream& out, const std::vector<const TLinkHistory*>& links,
                 const std::vector<TLinkRow>& rows, const TOptions& options) {
  if (options.Format != TFormat::Text && options.bOutages) {
    WriteOutagesData(out, links, options.Selection, options.Format);
  } else if (options.Format != TFormat::Text) {
    WriteTableData(out, rows, options.Format);
  } else if (options.bOutages) {
    WriteOutages(out, links, options.Selection);
  } else {
    WriteTable(out, rows);
  }
}

// The page; when nothing is shown, one that says so.
bool WritePage(const THistoryBuilder& builder, const std::vector<const TLinkHistory*>& links,
               bool bNothing, const TOptions& options, std::ostream& err) {
  // Binary, so that the line ends are the same on every platform.
  std::ofstream page(options.HtmlFile, std::ios::binary);
  WriteHtmlPage(page, bNothing ? std::vector<const TLinkHistory*>{} : links, options.Selection,
                builder.FirstMs, builder.LastMs);
  // Closing writes out what is still buffered, and its failure marks the stream. The one test
  // after it therefore covers a file that could not be opened, a failed write and a failed close.
  page.close();
  if (page) return true;
  err << "vorlind-history: cannot write " << options.HtmlFile << "\n";
  return false;
}

int WriteOutputs(const THistoryBuilder& builder, const TOptions& options, const TCounts& counts,
                 std::ostream& out, std::ostream& err) {
  const std::vector<const TLinkHistory*> links = SelectLinks(builder, options.Selection);
  const std::vector<TLinkRow> rows = LinkRows(links, options.Selection);
  WriteReport(out, links, rows, options);
  out.flush();
  // With the report lost the run ends here, before the page is written.
  if (!out) {
    err << "vorlind-history: cannot write the standard output\n";
    return ExitUnreadable;
  }
  // The rows decide, not the links: a link may be selected and still have no record in the window.
  // The report and the page are written in either case, and the reason follows on err.
  const std::string nothing = rows.empty() ? NothingShown(counts, links, options.Selection) : "";
  if (!options.HtmlFile.empty() && !WritePage(builder, links, !nothing.empty(), options, err))
    return ExitUnreadable;
  if (nothing.empty()) return ExitOk;
  err << "vorlind-history: nothing to show: " << nothing << "\n";
  return ExitNothing;
}

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const std::optional<TOptions> options = ParseOptions(arguments, err);
  if (!options) return ExitUsage;
  // Answered before the input is set up, so --help never waits for standard input.
  if (options->bHelp || options->bVersion) return WriteAbout(*options, out, err);
  THistoryBuilder builder;
  TCounts counts;
  // A file that cannot be read is said and left out; the others are read,
  // and the status says it after the outputs.
  TMergedInput input(options->Files, options->WindowMs);
  // Under --strict the run ends at the line already named on err, without a summary or a report.
  if (!ReadAll(input, builder, *options, counts, err)) return ExitMalformed;
  // Failures is taken to hold one entry for each unreadable file, so equal sizes mean that none
  // was read.
  if (input.Failures.size() == options->Files.size()) {  // nothing could be read: no outputs
    WriteFailures(err, input);
    return ExitUnreadable;
  }
  WriteSummary(err, counts, input, options->Files.size());
  WriteStrangeSenders(builder, err);
  const int status = WriteOutputs(builder, *options, counts, out, err);
  // An unreadable file outweighs both success and "nothing to show": with one of two files missing
  // and no monitor line in the other, the status is 1, not 5.
  if (input.Failures.empty() || (status != ExitOk && status != ExitNothing)) return status;
  return ExitUnreadable;
}

}  // namespace

// Out of memory the run ends as any other failure does, said and with a
// status of its own: what it read so far would give figures short of the record.
int RunHistory(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  try {
    // Leaving Run by an exception destroys its builder and input, so their memory is free again
    // when the message below is written.
    return Run(arguments, out, err);
  } catch (const std::bad_alloc&) {
    err << "vorlind-history: out of memory\n";
  } catch (const std::exception& failure) {
    // std::bad_alloc is itself a std::exception, so its handler has to stand before this one. Both
    // lead to the same status.
    err << "vorlind-history: " << failure.what() << "\n";
  }
  return ExitNoMemory;
}

}  // namespace history
