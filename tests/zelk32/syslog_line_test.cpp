// The syslog line, built without sockets.
#include <gtest/gtest.h>

#include "Syslog.h"

namespace {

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
  const TLineCase cases[] = {
      {71001, "VORLIND.EXE v2026.1.22.1439 Started.", "VORLIND", "HOST1", 1,
       "<7>VORLIND:00001 VORLIND.EXE v2026.1.22.1439 Started. H=\"HOST1\" (ID=71001)"},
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
  EXPECT_EQ(NextSyslogSeq(32767), 0);
}

}  // namespace
