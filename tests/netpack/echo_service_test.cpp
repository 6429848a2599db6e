// What each status of the system's echo service ends an exchange with, for
// both families, and the answer it then hands on as a socket's read.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EchoService.h"
#include "IdException.h"

namespace {

// Each row is checked in full, so a row that is no ICMP error expects type and code 0, and a row
// that is not Failed expects socket number 0.
struct TStatusCase {
  uint32_t Status;
  bool bIPv6;
  TEchoServiceEnd End;
  uint8_t Type, Code;
  int SocketError;
};

TEST(EchoService, EachStatusEndsTheExchangeAsTheRawSocketsAnswerWould) {
  using E = TEchoServiceEnd;
  // ICMPv4 and ICMPv6 number their errors differently, so one status may need a row per family:
  // 11013 is type 11 for IPv4 but type 3 for IPv6, and type 3 in IPv4 means unreachable. Statuses
  // such as 11050 and 11014 come back as their own number.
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

// An echo request: type 8, a checksum, identifier 0x1234, sequence 0x0DA1
// (as the wire has them), then its data.
std::vector<uint8_t> Request(int dataSize) {
  // The checksum bytes are nonzero on purpose: the reply test expects them cleared to 0, while the
  // error test expects them back unchanged. The header is 8 bytes, so a dataSize of 44 makes a
  // request of 52.
  std::vector<uint8_t> request = {8, 0, 0xAB, 0xCD, 0x12, 0x34, 0x0D, 0xA1};
  for (int i = 0; i < dataSize; ++i) request.push_back(static_cast<uint8_t>('a' + i % 26));
  return request;
}

// Size is kept beside Bytes because a read with nothing to give returns -1, which an empty vector
// alone would not show.
struct TRead {
  int Size;
  std::vector<uint8_t> Bytes;
  TIcmpArrival Arrival;
};

// Takes the answer out of the exchange, so calling it twice after one End gives the answer and
// then -1.
TRead ReadOnce(TEchoExchange& exchange, int bufferSize = 2048) {
  std::vector<uint8_t> buffer(bufferSize);
  TRead read{};
  read.Size = ReadEchoAnswer(exchange, buffer.data(), bufferSize, read.Arrival);
  // With a Size of -1 the range would end before its beginning, so Bytes stays empty then.
  if (read.Size > 0) read.Bytes.assign(buffer.begin(), buffer.begin() + read.Size);
  return read;
}

// Runs a whole exchange in the order the code needs, Begin and then End with the same request. The
// result is what the send reports: the request's size for a reply, an ICMP error or a time-out,
// and -1 for a failure, with its number in socketError.
int End(TEchoExchange& exchange, const std::vector<uint8_t>& request, uint32_t status,
        const void* data, int dataSize, int& socketError) {
  BeginEchoExchange(exchange, request.data());
  return EndEchoExchange(exchange, request.data(), static_cast<int>(request.size()), status, data,
                         dataSize, socketError);
}

TEST(EchoService, AReplyIsReadOnceAsTheRequestsHeaderTurnedIntoTheReplysAndItsData) {
  for (const bool bIPv6 : {false, true}) {
    SCOPED_TRACE(bIPv6 ? "IPv6" : "IPv4");
    TEchoExchange exchange;
    // Set before the exchange begins, as the family decides the type of the reply: 129 for IPv6, 0
    // for IPv4.
    exchange.bIPv6 = bIPv6;
    const std::vector<uint8_t> request = Request(44);
    const char data[] = "reply data";
    int socketError = -1;
    // The send reports the 52 bytes of the request, not the 18 bytes (8 of header, 10 of data)
    // that the read then gives.
    ASSERT_EQ(End(exchange, request, 0, data, 10, socketError), 52);
    const TRead read = ReadOnce(exchange);
    const std::vector<uint8_t> expected = {static_cast<uint8_t>(bIPv6 ? 129 : 0),
                                           0,
                                           0,
                                           0,
                                           0x12,
                                           0x34,
                                           0x0D,
                                           0xA1,
                                           'r',
                                           'e',
                                           'p',
                                           'l',
                                           'y',
                                           ' ',
                                           'd',
                                           'a',
                                           't',
                                           'a'};
    EXPECT_EQ(read.Bytes, expected);
    EXPECT_FALSE(read.Arrival.bError);
    EXPECT_EQ(ReadOnce(exchange).Size, -1) << "a second read would block";
  }
}

TEST(EchoService, AnErrorIsReadAsTheRequestItQuotesWithItsTypeAndCode) {
  TEchoExchange exchange;
  const std::vector<uint8_t> request = Request(44);
  int socketError = -1;
  // bIPv6 keeps its default here, and the type 3 with code 1 expected below is the IPv4 meaning of
  // 11003.
  ASSERT_EQ(End(exchange, request, 11003, nullptr, 0, socketError), 52);
  const TRead read = ReadOnce(exchange);
  EXPECT_EQ(read.Bytes, request);
  EXPECT_TRUE(read.Arrival.bError);
  EXPECT_EQ(read.Arrival.ErrorType, 3);
  EXPECT_EQ(read.Arrival.ErrorCode, 1);
}

TEST(EchoService, ATimeOutHoldsNothingAndAFailureFailsTheSendWithItsSocketNumber) {
  TEchoExchange exchange;
  const std::vector<uint8_t> request = Request(44);
  int socketError = -1;
  // A time-out still counts as a request sent in full; it shows only in the read, which finds
  // nothing.
  EXPECT_EQ(End(exchange, request, 11010, nullptr, 0, socketError), 52);
  EXPECT_EQ(ReadOnce(exchange).Size, -1);
  EXPECT_EQ(End(exchange, request, 11009, nullptr, 0, socketError), -1);
  EXPECT_EQ(socketError, Id_WSAEMSGSIZE);
  EXPECT_EQ(ReadOnce(exchange).Size, -1);
}

TEST(EchoService, ANewExchangeDropsTheAnswerOfTheOneBeforeThatWasNeverRead) {
  TEchoExchange exchange;
  const std::vector<uint8_t> request = Request(44);
  int socketError = -1;
  End(exchange, request, 11003, nullptr, 0, socketError);
  // Set by hand, since End is given no hop limit; a nonzero value makes the reset below visible.
  exchange.Arrival.HopLimit = 64;
  // Begin alone must clear the unread error, before any End of the new exchange.
  BeginEchoExchange(exchange, request.data());
  EXPECT_FALSE(exchange.bPending);
  EXPECT_EQ(exchange.Arrival.HopLimit, 0);
  EXPECT_FALSE(exchange.Arrival.bError);
}

TEST(EchoService, AnAnswerIsCutToTheHeldMessageAndToTheReadersBuffer) {
  TEchoExchange exchange;
  const std::vector<uint8_t> request = Request(44);
  const std::vector<uint8_t> data(1000, 'x');
  int socketError = -1;
  // Header and data would make 1008 bytes, more than the exchange is expected to hold.
  End(exchange, request, 0, data.data(), 1000, socketError);
  EXPECT_EQ(ReadOnce(exchange).Size, static_cast<int>(sizeof exchange.Message));
  // The read above used up the first answer, so a second exchange is needed to test the reader's
  // limit.
  End(exchange, request, 0, data.data(), 1000, socketError);
  const TRead read = ReadOnce(exchange, 20);
  ASSERT_EQ(read.Size, 20);
  // Index 8 is the first byte after the header; of the 20 bytes read, 12 are data.
  EXPECT_EQ(read.Bytes[8], 'x');
}

TEST(EchoService, TheExchangeReadsBackAsThePortOfTheRequestsIdentifier) {
  TEchoExchange exchange;
  // The request is a temporary that is gone after this statement, so the port must come from what
  // Begin kept in the exchange. Bytes 0x12 and 0x34, high byte first, give 0x1234.
  BeginEchoExchange(exchange, Request(0).data());
  EXPECT_EQ(EchoExchangePort(exchange), 0x1234);
}

TEST(EchoService, AServiceHandleIsToldFromASocketByItsLowBit) {
  // The alignment keeps the low bit of the address 0, which leaves it free to mark the handle.
  alignas(8) static uint8_t service[16];
  const socketsystem::TSocket handle = EchoServiceHandle(service);
  EXPECT_EQ(handle & 1, 1);
  EXPECT_EQ(EchoServiceOf(handle), service);
  // Without the mark the same address counts as a socket, even though it points at the service.
  EXPECT_EQ(EchoServiceOf(handle & ~socketsystem::TSocket{1}), nullptr) << "a socket";
  EXPECT_EQ(EchoServiceOf(socketsystem::TSocket{0x1F0}), nullptr);
}

}  // namespace
