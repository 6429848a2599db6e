// The formatters that put outside text into lines and records: the syslog
// line, the exception report text, and the state line of a whole console
// run against fakes with the input as its target. Every text must come out
// unchanged and every line keep its frame.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeEnvironment.h"
#include "Formats.h"
#include "FuzzInput.h"
#include "ReportParts.h"
#include "Syslog.h"

namespace {

// Decodes one fuzz input into settings, texts, numbers and a script of probes, then compares three
// outputs with a second description of them written here. The syslog line and the report must
// match an expected string byte for byte. For the console run, ModelOptions and CheckProbes work
// out which probes, posts, reports and coloured lines the arguments and the script call for, and
// TRunCounts keeps the place in what TFakeEnvironment recorded. The first difference ends the
// process through Require.
const std::string ProbeFailure = "Socket Error # 11001\r\nHost not found.";
const std::string AllocationFailure = "Cannot allocate socket.";

struct TStep {
  TScriptedKind Kind = skUp;
  int DurationMs = 0;
};

// Options is a set of bits: 1 adds -s, 2 adds -t, and 4 writes those two in capitals.
struct TFormatterInput {
  uint8_t Options = 0;
  std::vector<TStep> Script;
  int32_t SyslogId = 0;
  int16_t SyslogSeq = 0;
  int32_t Trace = 0;
  int32_t Count = 0;
  double DateTime = 0;
  int64_t TotalMemory = 0;
  int64_t AvailMemory = 0;
  double AvailPct = 0;
  tGlobalSettings Settings;
  tExceptionRec Record;
  std::string UpTimeText;
  std::string SyslogMsg;
  std::string Target;
};

// The fuzzer takes the abort as a crash and keeps the input; unlike assert, this also works in
// builds with NDEBUG.
void Require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "formatter fuzz: %s\n", what);
  std::abort();
}

// The order of the reads is the layout of the input: moving one gives saved inputs another
// meaning. The numbers and short texts come first because the target takes the rest.
void DecodeNumbers(TFuzzReader& in, TFormatterInput& f) {
  f.Options = static_cast<uint8_t>(in.Number(1));
  const int steps = static_cast<int>(in.Number(1) % (MaxScriptedProbes + 1));
  for (int i = 0; i < steps; ++i) {
    // Of the five kinds skFailure must be 4: the others index the four outcomes in FakeScript.
    const auto kind = static_cast<TScriptedKind>(in.Number(1) % 5);
    f.Script.push_back({kind, static_cast<int>(in.Number(2)) * DurationUnitMs});
  }
  f.SyslogId = static_cast<int32_t>(in.Number(4));
  f.SyslogSeq = static_cast<int16_t>(in.Number(2));
  f.Trace = static_cast<int32_t>(in.Number(4));
  f.Count = static_cast<int32_t>(in.Number(4));
  f.DateTime = 2.0 + static_cast<double>(in.Number(4)) / 86400.0;
  // The system's figures: available never above total.
  const uint64_t total = in.Number(8) & INT64_MAX;
  const uint64_t available = in.Number(8);
  f.TotalMemory = static_cast<int64_t>(total);
  // The remainder by total + 1 lies between 0 and total. The top bit of total is cleared, so
  // adding 1 cannot wrap to a division by zero; a total of 0 gives 0.
  f.AvailMemory = static_cast<int64_t>(available % (total + 1));
  f.AvailPct = static_cast<double>(in.Number(1) % 101);
}

TFormatterInput Decode(const uint8_t* data, size_t size) {
  TFuzzReader in(data, size);
  TFormatterInput f;
  DecodeNumbers(in, f);
  for (std::string* text : {&f.Settings.SelfName, &f.Settings.Version, &f.Settings.HostName,
                            &f.Record.Function, &f.Record.ClassName, &f.Record.Message,
                            &f.Record.SQL, &f.Record.CallingFunction, &f.Record.Notes,
                            &f.UpTimeText, &f.SyslogMsg})
    *text = in.ShortText();
  f.Record.Trace = f.Trace;
  f.Record.Count = f.Count;
  f.Target = in.Rest();
  return f;
}

// "%.*d": the digits padded to precision, the minus sign in front.
std::string Padded(int64_t value, size_t precision) {
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive value does
  // not fit the signed type. The sign is added after the padding and not counted: -42 to five
  // places is -00042.
  const uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : value;
  std::string digits = std::to_string(magnitude);
  if (digits.size() < precision) digits.insert(0, precision - digits.size(), '0');
  return (value < 0 ? "-" : "") + digits;
}

// ---- Syslog line -------------------------------------------------------------

void CheckSyslogLine(const TFormatterInput& f) {
  tSyslogRec record;
  record.ID = f.SyslogId;
  record.Msg = f.SyslogMsg;
  const std::string line =
      SyslogLine(record, f.Settings.SelfName, f.Settings.HostName, f.SyslogSeq);
  // The number in angle brackets is the ID divided by 10000, cut towards zero: 20000 gives <2>,
  // 9999 gives <0>, and -12345 gives <-1>. The texts go in as they are, even when they hold quotes
  // or line breaks.
  const std::string expected = "<" + Padded(f.SyslogId / 10000, 1) + ">" + f.Settings.SelfName +
                               ":" + Padded(f.SyslogSeq, 5) + " " + f.SyslogMsg + " H=\"" +
                               f.Settings.HostName + "\" (ID=" + Padded(f.SyslogId, 5) + ")";
  Require(line == expected, "syslog line differs from its frame around the texts");
}

// ---- Report text -------------------------------------------------------------

std::string Element(const std::string& tag, const std::string& content) {
  // Content is not escaped: a text that holds tags must come out with them.
  return "<" + tag + ">" + content + "</" + tag + ">\r\n";
}

std::string ExpectedReport(const TFormatterInput& f) {
  const tExceptionRec& r = f.Record;
  // The report shows used memory while the input holds available: 25 percent available makes 75
  // used. FormatGrouped and FormatLogDateTime are called, not modelled, so this checks where their
  // results stand and not their digits.
  const std::string used = FormatGrouped(100.0 - f.AvailPct, 2) + "% (" +
                           FormatGrouped(static_cast<double>(f.TotalMemory - f.AvailMemory), 0) +
                           ") ";
  return "<xml>\r\n<Exception>\r\n" + Element("DateTime", FormatLogDateTime(f.DateTime)) +
         Element("MachineUpTime", f.UpTimeText) + Element("UsedMemory", used) +
         Element("SelfName", f.Settings.SelfName) + Element("Version", f.Settings.Version) +
         Element("Function", r.Function + ":" + Padded(r.Trace, 1)) +
         Element("Trace", Padded(r.Trace, 1)) + Element("CallingFunction", r.CallingFunction) +
         Element("HostName", f.Settings.HostName) + Element("ClassName", r.ClassName) +
         Element("e.Message", r.Message) + Element("SQL", r.SQL) + Element("Notes", r.Notes) +
         Element("Count", Padded(r.Count, 1)) + "</Exception>\r\n</xml>\r\n";
}

void CheckReportText(const TFormatterInput& f) {
  tMachineUpTime upTime;
  upTime.Text = f.UpTimeText;
  tMemoryStatus memory;
  memory.TotalVirtual = f.TotalMemory;
  memory.AvailVirtual = f.AvailMemory;
  memory.AvailVirtualPct = f.AvailPct;
  // The report calls back with trace numbers while it builds the text. They must rise strictly
  // from 0, so the first is at least 1 and a repeated one fails.
  int32_t lastTrace = 0;
  const std::string text = ExceptionReportText(
      f.Record, f.Settings, f.DateTime, upTime, memory, [&lastTrace](int32_t trace) {
        Require(trace > lastTrace, "report trace numbers do not rise");
        lastTrace = trace;
      });
  Require(text == ExpectedReport(f), "report text differs from its eighteen lines");
}

// ---- State line through a console run ------------------------------------------

std::vector<std::string> Arguments(const TFormatterInput& f) {
  // The target goes first but can be any text, so it may itself be an option or empty;
  // ModelOptions has to sort that out.
  std::vector<std::string> args{f.Target};
  const bool capitals = f.Options & 4;
  if (f.Options & 1) args.push_back(capitals ? "-S" : "-s");
  if (f.Options & 2) args.push_back(capitals ? "-T" : "-t");
  return args;
}

std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

struct TRunModel {
  bool bUsage = false;
  bool bShowAll = false;
  bool bContinuous = false;
};

// Options anywhere; the first other argument is the target. The usage text
// for a question mark, -h or --help anywhere, and for a target that is
// missing, empty or begins with "-". A target that is probed is then always
// the first argument.
TRunModel ModelOptions(const std::vector<std::string>& args) {
  TRunModel model;
  const std::string* target = nullptr;
  for (const std::string& arg : args) {
    const std::string lower = LowerAscii(arg);
    model.bShowAll |= lower == "-s";
    model.bContinuous |= lower == "-t";
    // A target text of -s or -T is thus read as an option and leaves no target, which means the
    // usage text.
    if (lower == "-s" || lower == "-t") continue;
    model.bUsage |= arg.find('?') != std::string::npos || lower == "-h" || lower == "--help";
    if (!target) target = &arg;
  }
  // The order matters: the pointer is tested before it is used, and front() is undefined for an
  // empty string.
  model.bUsage |= !target || target->empty() || target->front() == '-';
  return model;
}

// The scripted steps, then failures that end even a continuous series.
std::vector<TScriptedEcho> FakeScript(const TFormatterInput& f) {
  std::vector<TScriptedEcho> script;
  for (const TStep& step : f.Script) {
    static const TEchoOutcome outcomes[] = {eoReply, eoNoReply, eoUnreachable, eoTtlExpired};
    if (step.Kind == skFailure) script.push_back({eoReply, step.DurationMs, ProbeFailure});
    else script.push_back({outcomes[step.Kind], step.DurationMs, ""});
  }
  // All four are needed when the script is empty, as a run sends four probes even without -t. With
  // -t the first of them ends the series once four have been sent.
  for (int i = 0; i < 4; ++i) script.push_back({eoReply, 0, AllocationFailure});
  return script;
}

// Finds needle at or after from, preceded by the colour marker and, when
// stamped, by the eight characters of the time of day. The target may hold
// the needle too, so a match without the marker is passed over.
size_t FindLine(const std::string& transcript, size_t from, const std::string& colour,
                const std::string& needle, bool stamped) {
  // The result is the place after the match, from which the caller's next search goes on, so the
  // lines must come in order.
  const size_t prefix = colour.size() + (stamped ? 8 : 0);
  for (size_t at = from; (at = transcript.find(needle, at)) != std::string::npos; ++at) {
    // The first test keeps at - prefix from wrapping. In a stamped line such as <10>10:00:00 the
    // marker begins 12 characters before the needle.
    if (at >= prefix && transcript.compare(at - prefix, colour.size(), colour) == 0)
      return at + needle.size();
  }
  Require(false, "a console line is missing, altered or of the wrong colour");
  return 0;
}

// Looks only at the characters, not at their order: 08s passes, and so would s alone.
bool IsDeltaText(const std::string& text) {
  if (text.empty() || text.back() != 's') return false;
  return text.find_first_not_of("0123456789wdhms") == std::string::npos;
}

void CheckStatePost(const tSyslogRec& post, const std::string& target, bool bUp, int durationMs) {
  Require(post.ID == (bUp ? 20000 : 0), "state post has the wrong ID");
  const std::string head = target + " is " + (bUp ? "Up. Bytes Rx=72" : "Down") +
                           ". Time=" + FormatGrouped(durationMs, 0) + "ms. Link change delta=";
  const std::string& line = post.Msg;
  Require(line.compare(0, head.size(), head) == 0, "state line does not begin with its pieces");
  // The size test has to come before the cut below, where the size less head and stop would
  // otherwise wrap.
  Require(line.size() > head.size() && line.back() == '.', "state line does not end with a stop");
  Require(IsDeltaText(line.substr(head.size(), line.size() - head.size() - 1)),
          "link change delta is not a duration");
}

// How far the checks have come in what the fake recorded. Posts begins at 1 because post 0 is the
// start message, which CheckConsoleRun looks at itself.
struct TRunCounts {
  int64_t Sent = 0, Received = 0, Lost = 0;
  size_t Posts = 1, Reports = 0, Transcript = 0;
};

// A failure uses up one post and one report and prints one line without a time of day; Received
// and Lost stay as they are.
void CheckFailedProbe(const TFakeEnvironment& fake, const std::string& message,
                      const std::string& target, TRunCounts& at) {
  Require(at.Posts < fake.Posts.size(), "failure post is missing");
  const tSyslogRec& post = fake.Posts[at.Posts++];
  Require(post.ID == 10000 && post.Msg == message, "failure post differs");
  Require(at.Reports < fake.Reports.size(), "failure report is missing");
  const tExceptionRec& report = fake.Reports[at.Reports++];
  Require(report.Message == message && report.Trace == 800, "failure report differs");
  Require(report.Notes == "clinet.host='" + target + "'", "report notes do not hold the target");
  at.Transcript = FindLine(fake.Transcript, at.Transcript, "<12>",
                           "main():800 " + message + "\r\n<7>", false);
}

void CheckProbes(const TFakeEnvironment& fake, const TFormatterInput& f, TRunModel model,
                 TRunCounts& at) {
  const std::vector<TScriptedEcho> script = FakeScript(f);
  bool bFirst = true;
  bool bLinkUp = false;
  do {
    const TScriptedEcho& step = script[static_cast<size_t>(at.Sent++)];
    if (!step.FailureMessage.empty()) {
      CheckFailedProbe(fake, step.FailureMessage, f.Target, at);
      if (step.FailureMessage == AllocationFailure) model.bContinuous = false;
      // In a do loop this goes to the condition at the end, so an allocation failure in the second
      // probe is still followed by two more probes.
      continue;
    }
    const bool bUp = step.Outcome == eoReply;
    // The state before the first completed probe is taken as the opposite of what it finds, so it
    // counts as a change and is printed without -s too. Failures before it do not use this up.
    if (bFirst) bLinkUp = !bUp;
    bFirst = false;
    // Without -s, up, up, down, down prints the first and the third.
    const bool bPrint = model.bShowAll || bUp != bLinkUp;
    bLinkUp = bUp;
    ++(bUp ? at.Received : at.Lost);
    if (!bPrint) continue;
    Require(at.Posts < fake.Posts.size(), "state post is missing");
    const tSyslogRec& post = fake.Posts[at.Posts++];
    CheckStatePost(post, f.Target, bUp, step.DurationMs);
    at.Transcript = FindLine(fake.Transcript, at.Transcript, bUp ? "<10>" : "<12>",
                             " " + post.Msg + "\r\n<7>", true);
  } while (at.Sent < 4 || model.bContinuous);
}

void CheckSeries(const TFakeEnvironment& fake, const TFormatterInput& f, TRunModel model) {
  Require(fake.Broadcasts.size() == 1 &&
              fake.Broadcasts[0].first == "pinging " + f.Target + " with 96 bytes of data...",
          "announcement does not hold the target");
  TRunCounts at;
  CheckProbes(fake, f, model, at);
  Require(at.Posts < fake.Posts.size() && fake.Posts[at.Posts].ID == 71002,
          "the stop message does not follow the series");
  Require(at.Posts + 1 == fake.Posts.size(), "more posts than the series explains");
  Require(at.Reports == fake.Reports.size(), "more reports than failures");
  Require(fake.EchoHosts.size() == static_cast<size_t>(at.Sent), "probe count differs");
  for (const std::string& host : fake.EchoHosts)
    Require(host == f.Target, "the echo was not sent to the target unchanged");
  const std::string statistics = "Ping statistics for " + f.Target + ":\r\n    Packets: Sent = " +
                                 Padded(at.Sent, 1) + ", Received = " + Padded(at.Received, 1) +
                                 ", Lost = " + Padded(at.Lost, 1) + " (";
  // Searched from behind the last checked line, so the statistics must follow the series. Failed
  // probes count in Sent alone: four probes with one failure may show 2 received and 1 lost.
  Require(fake.Transcript.find(statistics, at.Transcript) != std::string::npos,
          "statistics do not hold the target and the counts");
}

void CheckConsoleRun(const TFormatterInput& f) {
  TFakeEnvironment fake;
  for (const TScriptedEcho& step : FakeScript(f)) fake.Script.push_back(step);
  const std::vector<std::string> args = Arguments(f);
  Require(fake.Run(args) == 0, "exit code is not 0");
  Require(!fake.Posts.empty() && fake.Posts[0].ID == 71001, "start message is missing");
  const TRunModel model = ModelOptions(args);
  if (!model.bUsage) return CheckSeries(fake, f, model);
  Require(fake.EchoHosts.empty() && fake.Broadcasts.empty() && fake.Posts.size() == 2 &&
              fake.Posts[1].ID == 71002,
          "the usage text came with probes, or without the stop message");
  Require(fake.Transcript.find("  Usage: Vorlind target_name [-t] [-s]\r\n") != std::string::npos,
          "usage text is missing");
}

}  // namespace

// Gives the three checks the same decoded input. The 0 is what libFuzzer expects; a failed check
// leaves through abort instead.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TFormatterInput input = Decode(data, size);
  CheckSyslogLine(input);
  CheckReportText(input);
  CheckConsoleRun(input);
  return 0;
}
