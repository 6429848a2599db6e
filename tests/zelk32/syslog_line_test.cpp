// The syslog line, built without sockets.
#include <gtest/gtest.h>

#include "ProgramVersion.h"
#include "Syslog.h"

namespace {

// One call of SyslogLine and its full result. Names and sequence are passed as arguments, so these
// cases don't depend on GlobalSettings.
struct TLineCase {
  int32_t ID;
  std::string Msg, SelfName, HostName;
  int16_t Sequence;
  std::string Expected;
};

tSyslogRec Record(int32_t id, const std::string& msg) {
  tSyslogRec record;
  record.ID = id;
  record.Msg = msg;
  return record;
}

TEST(SyslogLine, PiecesInOrder) {
  // The number in angle brackets is the ID divided by 10000, cut toward zero: 71001 gives 7, 5003
  // and -5 give 0, -20000 gives -2, 123456 gives 12. Sequence and ID are padded to five digits,
  // with the minus sign in front of them (-00005), and a longer ID is not cut. Quotes and line
  // breaks in the message pass unescaped.
  const TLineCase cases[] = {
      {71001, "VORLIND.EXE v" VORLIND_VERSION " Started.", "VORLIND", "HOST1", 1,
       "<7>VORLIND:00001 VORLIND.EXE v" VORLIND_VERSION " Started. H=\"HOST1\" (ID=71001)"},
      {5003, "m", "VORLIND", "H", 2, "<0>VORLIND:00002 m H=\"H\" (ID=05003)"},
      {-20000, "m", "VORLIND", "H", 3, "<-2>VORLIND:00003 m H=\"H\" (ID=-20000)"},
      {-5, "m", "VORLIND", "H", 4, "<0>VORLIND:00004 m H=\"H\" (ID=-00005)"},
      {0, "Down", "VORLIND", "H", 0, "<0>VORLIND:00000 Down H=\"H\" (ID=00000)"},
      {20000, "", "VORLIND", "H", 5, "<2>VORLIND:00005  H=\"H\" (ID=20000)"},
      {71001, "m", "", "H", 1, "<7>:00001 m H=\"H\" (ID=71001)"},
      {10000, "m", "VORLIND", "", 32767, "<1>VORLIND:32767 m H=\"\" (ID=10000)"},
      {123456, "a\"b\r\n", "V", "H", 12, "<12>V:00012 a\"b\r\n H=\"H\" (ID=123456)"},
  };
  for (const TLineCase& c : cases) {
    EXPECT_EQ(SyslogLine(Record(c.ID, c.Msg), c.SelfName, c.HostName, c.Sequence), c.Expected)
        << "ID " << c.ID;
  }
}

TEST(SyslogLine, SequenceWrapsAfter32767) {
  EXPECT_EQ(NextSyslogSeq(0), 1);
  EXPECT_EQ(NextSyslogSeq(32766), 32767);
  // The largest int16_t is followed by 0, not by 1 or a negative number.
  EXPECT_EQ(NextSyslogSeq(32767), 0);
}

TEST(SyslogServer, HostOrHostAndPortOnly) {
  struct TCase {
    std::string Text;
    bool bValid;
    std::string Host;
    int32_t Port;
  };
  // Without a port 514 is used. A port must be digits only, from 1 to 65535, with leading zeros
  // allowed (00514 is 514); signs, spaces and hex are refused. A second colon is refused too,
  // which rules out IPv6 addresses.
  const TCase cases[] = {
      {"192.0.2.7", true, "192.0.2.7", 514},
      {"192.0.2.7:1514", true, "192.0.2.7", 1514},
      {"logs.example.net", true, "logs.example.net", 514},
      {"log_host-2:65535", true, "log_host-2", 65535},
      {"LOGS:1", true, "LOGS", 1},
      {"logs:00514", true, "logs", 514},
      {"", false, "", 0},
      {":514", false, "", 0},
      {"logs:", false, "", 0},
      {"logs:0", false, "", 0},
      {"logs:65536", false, "", 0},
      {"logs:100000", false, "", 0},
      {"logs:-1", false, "", 0},
      {"logs:+514", false, "", 0},
      {"logs: 514", false, "", 0},
      {"logs:514 ", false, "", 0},
      {"logs:syslog", false, "", 0},
      {"logs:0x202", false, "", 0},
      {"logs:514:1", false, "", 0},
      {" logs", false, "", 0},
      {"-logs", false, "", 0},
      {"logs/24", false, "", 0},
      {"[2001:db8::1]:514", false, "", 0},
      {"2001:db8::1", false, "", 0},
      {"lo\ngs", false, "", 0},
      {std::string(254, 'a'), false, "", 0},
  };
  for (const TCase& c : cases) {
    // Neither value can come from a case, so they show that a refused text leaves both outputs
    // untouched.
    std::string host = "unchanged";
    int32_t port = -7;
    EXPECT_EQ(ParseSyslogServer(c.Text, host, port), c.bValid) << c.Text;
    EXPECT_EQ(host, c.bValid ? c.Host : "unchanged") << c.Text;
    EXPECT_EQ(port, c.bValid ? c.Port : -7) << c.Text;
  }
}

}  // namespace
