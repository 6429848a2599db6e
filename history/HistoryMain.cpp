#include "HistoryMain.h"

#include <algorithm>
#include <fstream>
#include <new>
#include <optional>

#include "HistoryBuilder.h"
#include "HtmlPage.h"
#include "LogInput.h"
#include "TextReport.h"
#include "TimeText.h"

namespace history {
namespace {

const char* const UsageText =
    "usage: vorlind-history [--outages] [--html FILE] [--since TIME] [--until TIME]\n"
    "                       [--link NAME]... [--strict] [FILE...]\n"
    "Reads the monitors' stored messages (rsyslog's or syslog-ng's file, or\n"
    "journalctl -o short-iso output; gzip or plain; standard input without FILE or for -)\n"
    "and prints per link the availability and outages. TIME: 2026-12-16, 2026-12-16T08:00,\n"
    "or ISO 8601 with a zone. NAME: \"HOST TARGET\", a host or a target.\n";

struct TOptions {
  bool bOutages = false, bStrict = false;
  std::string HtmlFile;
  TSelection Selection;
  std::vector<std::string> Files;
};

struct TCounts {
  uint64_t Lines = 0, Malformed = 0;
};

bool TakeTime(const std::string& text, int64_t& timeMs, std::ostream& err) {
  const std::optional<int64_t> parsed = ParseCommandTime(text);
  if (!parsed) err << "vorlind-history: cannot read the time \"" << text << "\"\n";
  if (parsed) timeMs = *parsed;
  return parsed.has_value();
}

bool TakeOption(const std::vector<std::string>& arguments, size_t& i, TOptions& options,
                std::ostream& err) {
  const std::string& option = arguments[i];
  if (option == "--outages") return options.bOutages = true;
  if (option == "--strict") return options.bStrict = true;
  if (i + 1 >= arguments.size()) return false;
  const std::string& value = arguments[++i];
  if (option == "--html")
    options.HtmlFile = value;
  else if (option == "--link")
    options.Selection.Links.push_back(value);
  else if (option == "--since")
    return TakeTime(value, options.Selection.FromMs, err);
  else if (option == "--until")
    return TakeTime(value, options.Selection.ToMs, err);
  else
    return false;
  return true;
}

std::optional<TOptions> ParseOptions(const std::vector<std::string>& arguments, std::ostream& err) {
  TOptions options;
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "-" || !arguments[i].starts_with("-")) {
      options.Files.push_back(arguments[i]);
    } else if (!TakeOption(arguments, i, options, err)) {
      err << UsageText;
      return std::nullopt;
    }
  }
  if (options.Files.empty()) options.Files.push_back("-");
  return options;
}

// Reads every line into the builder; false on a malformed line under --strict.
bool ReadAll(TMergedInput& input, THistoryBuilder& builder, const TOptions& options,
             TCounts& counts, std::ostream& err) {
  while (const TInputLine* line = input.Next()) {
    ++counts.Lines;
    if (line->Line.Kind == TMessageKind::Malformed) {
      ++counts.Malformed;
      if (!options.bStrict) continue;
      err << "vorlind-history: " << line->Source->Name << ":" << line->Source->LineNumber
          << ": cannot read this line" << (line->bTooLong ? " (too long)" : "") << ": "
          << line->Text.substr(0, 120) << "\n";
      return false;
    }
    builder.Add(line->Line);
  }
  builder.Finish();
  return true;
}

int WriteOutputs(const THistoryBuilder& builder, const TOptions& options, std::ostream& out,
                 std::ostream& err) {
  const std::vector<const TLinkHistory*> links = SelectLinks(builder, options.Selection);
  if (options.bOutages) {
    WriteOutages(out, links, options.Selection);
  } else {
    WriteTable(out, links, options.Selection);
  }
  out.flush();
  if (!out) {
    err << "vorlind-history: cannot write the standard output\n";
    return ExitUnreadable;
  }
  if (options.HtmlFile.empty() || links.empty()) return ExitOk;
  std::ofstream page(options.HtmlFile, std::ios::binary);
  WriteHtmlPage(page, links, options.Selection, builder.FirstMs, builder.LastMs);
  page.close();
  if (page) return ExitOk;
  err << "vorlind-history: cannot write " << options.HtmlFile << "\n";
  return ExitUnreadable;
}

int Run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  const std::optional<TOptions> options = ParseOptions(arguments, err);
  if (!options) return ExitUsage;
  THistoryBuilder builder;
  TCounts counts;
  try {
    TMergedInput input(options->Files);
    if (!ReadAll(input, builder, *options, counts, err)) return ExitMalformed;
    err << "vorlind-history: " << counts.Lines << " lines read from " << options->Files.size()
        << " file(s), " << counts.Malformed << " malformed line(s) skipped, " << input.Duplicates
        << " duplicate line(s) dropped\n";
  } catch (const EHistoryInput& failure) {
    err << "vorlind-history: cannot read " << failure.what() << "\n";
    return ExitUnreadable;
  }
  return WriteOutputs(builder, *options, out, err);
}

}  // namespace

// Out of memory the run ends as any other failure does, said and with a
// status of its own: what it read so far would give figures short of the record.
int RunHistory(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& err) {
  try {
    return Run(arguments, out, err);
  } catch (const std::bad_alloc&) {
    err << "vorlind-history: out of memory\n";
  } catch (const std::exception& failure) {
    err << "vorlind-history: " << failure.what() << "\n";
  }
  return ExitNoMemory;
}

}  // namespace history
