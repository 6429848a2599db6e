#include <exception>

#include "Conventions.h"
#include "DateTime.h"
#include "Formats.h"
#include "LibraryEnvironment.h"
#include "MessageForms.h"
#include "Platform.h"
#include "ReportParts.h"
#include "Zelk32.h"

namespace {

const std::string DefaultPattern = "E!{selfname}-{timestamp}.xml";
const std::string SelfNamePlaceholder = "{selfname}";
const std::string TimestampPlaceholder = "{timestamp}";
constexpr uint32_t ToneMs = 50;
constexpr uint32_t ToneFrequencies[] = {200, 400, 800, 1600};

// A report may start inside another one, for a failure of that report's
// own work or of the queries it calls. A third level is never entered, so a
// failure that recurs at every attempt ends there.
constexpr int MaxReportsInProgress = 2;
thread_local int ReportsInProgress = 0;

class TReportNesting {
 public:
  TReportNesting() { ++ReportsInProgress; }
  ~TReportNesting() { --ReportsInProgress; }
  TReportNesting(const TReportNesting&) = delete;
  TReportNesting& operator=(const TReportNesting&) = delete;
  bool Allowed() const { return ReportsInProgress <= MaxReportsInProgress; }
};

std::string Element(const char* tag, const std::string& content) {
  return std::string("<") + tag + ">" + content + "</" + tag + ">\r\n";
}

std::string UsedMemoryText(const tMemoryStatus& memory) {
  const double usedBytes = static_cast<double>(memory.TotalVirtual - memory.AvailVirtual);
  return FormatGrouped(100.0 - memory.AvailVirtualPct, 2) + "% (" + FormatGrouped(usedBytes, 0) +
         ") ";
}

void ReplaceFirst(std::string& text, const std::string& placeholder, const std::string& value) {
  const size_t at = text.find(placeholder);
  if (at != std::string::npos) text.replace(at, placeholder.size(), value);
}

std::string TimestampedName(const std::string& pattern, double moment) {
  return ExceptionReportFileName(pattern, GlobalSettings.SelfName, FormatTimestamp(moment));
}

// A timestamped report takes only a name that nothing holds yet, so that
// no report replaces another, also not one of another monitor writing into
// the same folder: while the name is taken, the next millisecond's name is
// tried, and fileName follows each attempt. A pattern without a timestamp
// names one file, which each report replaces, if it is a regular file.
// Either way a file under a report's name is whole, also after a full disk
// or a stop.
platform::TWriteOutcome WriteReportFile(const std::string& text, const std::string& pattern,
                                        double moment, std::string& fileName) {
  constexpr double Millisecond = 1.0 / MillisecondsPerDay;
  const platform::TPlacing placing = pattern.find(TimestampPlaceholder) == std::string::npos
                                         ? platform::TPlacing::Replace
                                         : platform::TPlacing::NewName;
  for (int64_t later = 1;; ++later) {
    const platform::TWriteOutcome outcome =
        platform::WriteWholeFile(GlobalSettings.ExceptionFolder + fileName, text, placing,
                                 [] { LibraryEnvironment().ReportFileWritten(); });
    if (outcome.Outcome != platform::TCreateOutcome::NameTaken) return outcome;
    if (placing == platform::TPlacing::Replace)
      return {platform::TCreateOutcome::Failed, outcome.Error};
    fileName = TimestampedName(pattern, moment + static_cast<double>(later) * Millisecond);
  }
}

std::string ReportsFolder() {
  return GlobalSettings.ExceptionFolder.empty() ? platform::CurrentFolder()
                                                : GlobalSettings.ExceptionFolder;
}

// Told once when reports cannot be written, and once when they can again:
// a line for every lost report would bury the console. Telling it may find
// no memory; the report goes on all the same.
void TellReportWriting(const platform::TWriteOutcome& outcome) {
  const bool bWritten = outcome.Outcome == platform::TCreateOutcome::Created;
  if (bWritten != GlobalSettings.bReportsUnwritableTold) return;
  try {
    LibraryEnvironment().Write(
        bWritten
            ? ReportsWritableText(ReportsFolder())
            : ReportsUnwritableText(ReportsFolder(), platform::SystemErrorText(outcome.Error)));
    GlobalSettings.bReportsUnwritableTold = !bWritten;
  } catch (const std::exception&) {
  }
}

void SoundAlarm() {
  for (const uint32_t frequency : ToneFrequencies) LibraryEnvironment().SoundTone(frequency, ToneMs);
}

// trace follows the checkpoints that the work reaches.
void WriteReport(const tExceptionRec& record, int32_t& trace, std::string& fileName) {
  const TTraceCheckpoint checkpoint = [&trace](int32_t reached) {
    trace = reached;
    LibraryEnvironment().ReportCheckpoint(reached);
  };
  tMemoryStatus memory;
  GetMemoryStatus(memory);
  const double dateTime = LibraryEnvironment().Clock().Now();
  tMachineUpTime upTime;
  MachineUpTime(upTime);
  const std::string text =
      ExceptionReportText(record, GlobalSettings, dateTime, upTime, memory, checkpoint);
  const std::string& pattern = record.FileName.empty() ? DefaultPattern : record.FileName;
  const double moment = LibraryEnvironment().Clock().Now();
  fileName = TimestampedName(pattern, moment);
  checkpoint(420);
  TellReportWriting(WriteReportFile(text, pattern, moment, fileName));
  checkpoint(460);
  if (record.bBeep) SoundAlarm();
  checkpoint(480);
  PostSyslogMsg(ExceptionNotice(record, fileName, GlobalSettings), "");
}

// Reports a failure of the report's own work under the report's label; what
// the first record said about its caller stays.
void ReportOwnFailure(const tExceptionRec& record, const std::exception& failure,
                      int32_t trace) {
  try {
    tExceptionRec relabelled = CaughtFailureRec("zelk32.SaveExceptionRecAsXML", failure, trace);
    relabelled.SQL = record.SQL;
    relabelled.CallingFunction = record.CallingFunction;
    relabelled.Notes = record.Notes;
    relabelled.Count = record.Count;
    std::string discarded;
    SaveExceptionRecAsXML(relabelled, discarded);
  } catch (const std::exception&) {
    // Out of memory for the relabelled record: the failure stays unreported.
  }
}

}  // namespace

std::string ExceptionReportText(const tExceptionRec& record, const tGlobalSettings& settings,
                                double dateTime, const tMachineUpTime& upTime,
                                const tMemoryStatus& memory, const TTraceCheckpoint& checkpoint) {
  const TTraceCheckpoint reach = checkpoint ? checkpoint : [](int32_t) {};
  const std::string trace = IntToStr(record.Trace);
  std::string text = "<xml>\r\n";
  reach(230);
  text += "<Exception>\r\n";
  reach(300);
  text += Element("DateTime", FormatLogDateTime(dateTime));
  reach(305);
  text += Element("MachineUpTime", upTime.Text) + Element("UsedMemory", UsedMemoryText(memory));
  reach(310);
  text += Element("SelfName", settings.SelfName);
  reach(315);
  text += Element("Version", settings.Version);
  reach(320);
  text += Element("Function", record.Function + ":" + trace) + Element("Trace", trace);
  reach(325);
  text += Element("CallingFunction", record.CallingFunction);
  reach(330);
  text += Element("HostName", settings.HostName);
  reach(340);
  text += Element("ClassName", record.ClassName);
  reach(350);
  text += Element("e.Message", record.Message);
  reach(360);
  text += Element("SQL", record.SQL);
  reach(370);
  text += Element("Notes", record.Notes) + Element("Count", IntToStr(record.Count)) +
          "</Exception>\r\n</xml>\r\n";
  reach(380);
  return text;
}

std::string ExceptionReportFileName(const std::string& pattern, const std::string& selfName,
                                    const std::string& timestamp) {
  std::string name = pattern.empty() ? DefaultPattern : pattern;
  ReplaceFirst(name, SelfNamePlaceholder, selfName);
  ReplaceFirst(name, TimestampPlaceholder, timestamp);
  return name;
}

tSyslogRec ExceptionNotice(const tExceptionRec& record, const std::string& fileName,
                           const tGlobalSettings& settings) {
  tSyslogRec notice;
  notice.ID = MessageForms::IdReportNotice;
  notice.Msg = "EXCEPTION:Func=" + record.Function + " Trace=" + IntToStr(record.Trace) +
               " File=\"" + fileName + "\" SelfName" + settings.SelfName +
               " Version=" + settings.Version;
  return notice;
}

std::string ReportsUnwritableText(const std::string& folder, const std::string& reason) {
  return "Exception reports cannot be written in the folder " + folder + ": " + reason +
         ". They are lost while this lasts; this is told once.\r\n";
}

std::string ReportsWritableText(const std::string& folder) {
  return "Exception reports can be written in the folder " + folder + " again.\r\n";
}

bool ReportInProgress() { return ReportsInProgress > 0; }

void SaveExceptionRecAsXML(tExceptionRec record, std::string& fileName) {
  int32_t trace = 100;
  TCallDepthGuard depth;
  TReportNesting nesting;
  fileName.clear();
  if (GlobalSettings.SelfName.empty() || !nesting.Allowed()) return;
  try {
    WriteReport(record, trace, fileName);
  } catch (const std::exception& failure) {
    ReportOwnFailure(record, failure, trace);
  }
}
