// The reader of the monitor's own state lines at their fixed places against
// the reading of every form: lines of that form, each byte of them
// replaced, left out or doubled, read the same by both, field by field,
// also into the place of a line with other fields, and where they stand in
// a file, their ends found as they are read.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "LogLine.h"
#include "StateLineReader.h"

namespace history {
namespace {

const char* const Seeds[] = {
    "2026-01-01T00:00:01.177312+00:00 10.200.0.240 <2>VORLIND:00002 10.0.238.1 is Up. Bytes "
    "Rx=72. Time=1ms. Link change delta=0s. H=\"site-238\" (ID=20000)",
    "2026-01-01T00:21:29.730778+00:00 10.200.1.94 <0>VORLIND:00003 10.1.92.1 is Down. "
    "Time=5,004ms. Link change delta=02m05s. H=\"site-342\" (ID=00000)",
    "2026-12-31T23:59:60.999999-05:30 2001:db8::7 <2>VORLIND:32767 gw.example is Up. Bytes "
    "Rx=72. Time=123,456,789,012,345ms. Link change delta=1w2d03h04m05s. H=\"a\" (ID=20000)",
    // Near the form: a host or a delta with a space, a marker in the target.
    "2026-03-01T12:00:00.000001+01:00 10.0.0.1 <2>VORLIND:00009 10.0.0.2 is Up. Bytes Rx=72. "
    "Time=0ms. Link change delta=0s. H=\"my gw\" (ID=20000)",
    "2026-03-01T12:00:00.000001+01:00 10.0.0.1 <0>VORLIND:00010 a is Down. b is Down. "
    "Time=5,004ms. Link change delta=1 s. H=\"gw\" (ID=00000)",
    "2026-03-01T12:00:00.500000+00:00 10.0.0.1 <6>VORLIND:00011 x is Up. Bytes Rx=72. Time=0ms. "
    "Link change delta=0s. H=\"gw\" (ID=20000) H=\"gw\" (ID=20000)",
};

// Lines whose fields a state line does not have (the journal's process, a
// mark's interval), read before each line into the same place.
const char* const Others[] = {
    "2026-12-16T00:27:40+00:00 host1 vorlind[812]: 00:27:40 10.0.0.2 is Up. Bytes Rx=92. "
    "Time=1ms. Link change delta=5s.",
    "2026-01-01T00:00:01.177312+00:00 10.200.0.240 <6>VORLIND:00003 10.0.238.1 is still Up. "
    "Link change delta=1h05m00s. Mark interval=300s. H=\"site-238\" (ID=60000)",
};

// What a line may have in place of any of its bytes, or beside it.
const char Replacements[] = {' ', '"', '0',  '5',  '9',    ',',    '.',  ':', '/',
                             '?', '-', '+',  'T',  'Z',    'x',    '(',  ')', '=',
                             '<', '>', '\0', '\t', '\xc2', '\xa0', '\n', '\r'};

std::vector<std::string> Mutations(const std::string& seed) {
  std::vector<std::string> lines{seed};
  for (size_t i = 0; i < seed.size(); ++i) {
    lines.push_back(seed.substr(0, i) + seed.substr(i + 1));
    lines.push_back(seed.substr(0, i + 1) + seed.substr(i));
    for (const char c : Replacements) {
      lines.push_back(seed.substr(0, i) + c + seed.substr(i + 1));
      lines.push_back(seed.substr(0, i) + c + seed.substr(i));
    }
  }
  for (size_t size = 0; size < seed.size(); size += 7) lines.push_back(seed.substr(0, size));
  return lines;
}

TEST(StateLineReader, ReadsWhatTheReadingOfEveryFormReads) {
  size_t fast = 0, general = 0;
  for (const char* seed : Seeds) {
    for (const std::string& text : Mutations(seed)) {
      SCOPED_TRACE(text);
      // The seed read first leaves its minute kept, as the line before does in a file.
      TStampCache stamps;
      TLogLine line;
      ReadLogLine(seed, line, stamps);
      ReadLogLine(text, line, stamps);
      EXPECT_EQ(line, ParseLogLine(text));
      TLogLine fixed;
      ReadLogLine(Others[(fast + general) % std::size(Others)], fixed);
      const bool bFast = ReadRsyslogStateLine(text, fixed, stamps);
      if (bFast) {
        EXPECT_EQ(fixed, line);
      }
      // In a file, the next line after it; or cut off at the end of what was read.
      const std::string inFile = text + "\n" + seed, firstLine = text.substr(0, text.find('\n'));
      TLogLine atPlace;
      const size_t size =
          ReadRsyslogStateLine(inFile.data(), inFile.data() + inFile.size(), atPlace, stamps);
      if (size != 0) {
        EXPECT_EQ(size, firstLine.size());
        EXPECT_EQ(atPlace, ParseLogLine(firstLine));
      }
      if (firstLine == text) {
        EXPECT_EQ(size != 0, bFast);
        EXPECT_EQ(ReadRsyslogStateLine(text.data(), text.data() + text.size(), atPlace, stamps),
                  0u);
      }
      ++(bFast ? fast : general);
    }
  }
  // Both readings had their share.
  EXPECT_GT(fast, 1000u);
  EXPECT_GT(general, 10000u);
}

TEST(StateLineReader, TakesOnlyAMinuteThatRead) {
  const std::string line = Seeds[0];
  TLogLine read;
  EXPECT_FALSE(ReadRsyslogStateLine(line, read, TStampCache{}));
  TStampCache stamps;
  ReadLogLine(line, read, stamps);
  EXPECT_TRUE(ReadRsyslogStateLine(line, read, stamps));
  EXPECT_FALSE(ReadRsyslogStateLine("2026-01-01T00:01" + line.substr(16), read, stamps));
}

}  // namespace
}  // namespace history
