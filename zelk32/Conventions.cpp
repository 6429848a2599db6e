/*
 * Turns a caught exception into a report record and passes it to SaveExceptionRecAsXML.
 */
#include "Conventions.h"

#include "Exception.h"

tExceptionRec CaughtFailureRec(const std::string& function, const std::exception& failure,
                               int32_t trace) {
  const TFailureText text = DescribeFailure(failure);
  tExceptionRec record;
  record.Function = function;
  record.ClassName = text.ClassName;
  record.Message = text.Message;
  record.Trace = trace;
  record.FileName = GlobalSettings.ExceptionFileName;
  record.bBeep = true;
  return record;
}

// The label comes as a plain pointer, so its conversion to a string happens inside the try, where
// running out of memory is caught.
void ReportCaughtFailure(const char* function, const std::exception& failure, int32_t trace) {
  try {
    std::string ignored;
    SaveExceptionRecAsXML(CaughtFailureRec(function, failure, trace), ignored);
  } catch (const std::exception&) {
    // No memory left for the record: nothing more can be done here.
  }
}
