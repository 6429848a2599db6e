// What each status of the system's echo service ends an exchange with, for
// both families.
#include <gtest/gtest.h>

#include "EchoService.h"
#include "IdException.h"

namespace {

struct TStatusCase {
  uint32_t Status;
  bool bIPv6;
  TEchoServiceEnd End;
  uint8_t Type, Code;
  int SocketError;
};

TEST(EchoService, EachStatusEndsTheExchangeAsTheRawSocketsAnswerWould) {
  using E = TEchoServiceEnd;
  const TStatusCase cases[] = {
      {0, false, E::Reply, 0, 0, 0},  // success
      {0, true, E::Reply, 0, 0, 0},
      {11010, false, E::TimedOut, 0, 0, 0},  // timed out
      {11010, true, E::TimedOut, 0, 0, 0},
      {11002, false, E::IcmpError, 3, 0, 0},            // network unreachable
      {11003, false, E::IcmpError, 3, 1, 0},            // host
      {11004, false, E::IcmpError, 3, 2, 0},            // protocol
      {11005, false, E::IcmpError, 3, 3, 0},            // port
      {11002, true, E::IcmpError, 1, 0, 0},             // no route
      {11003, true, E::IcmpError, 1, 3, 0},             // address unreachable
      {11005, true, E::IcmpError, 1, 4, 0},             // port
      {11040, true, E::IcmpError, 1, 0, 0},             // destination unreachable
      {11013, false, E::IcmpError, 11, 0, 0},           // TTL expired in transit
      {11013, true, E::IcmpError, 3, 0, 0},             // hop limit exceeded
      {11009, false, E::Failed, 0, 0, Id_WSAEMSGSIZE},  // packet too big
      {1231, false, E::Failed, 0, 0, Id_WSAENETUNREACH},
      {5, false, E::Failed, 0, 0, Id_WSAEACCES},  // wine without a socket it may open
      {1232, true, E::Failed, 0, 0, 10065},
      {11050, false, E::Failed, 0, 0, 11050},  // general failure, as it stands
      {11014, false, E::Failed, 0, 0, 11014},  // expired in reassembly
  };
  for (const TStatusCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Status) + (c.bIPv6 ? " IPv6" : " IPv4"));
    const TEchoServiceVerdict verdict = JudgeEchoServiceStatus(c.Status, c.bIPv6);
    EXPECT_EQ(verdict.End, c.End);
    EXPECT_EQ(verdict.IcmpType, c.Type);
    EXPECT_EQ(verdict.IcmpCode, c.Code);
    EXPECT_EQ(verdict.SocketError, c.SocketError);
  }
}

}  // namespace
