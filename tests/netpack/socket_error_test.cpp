// The socket layer's failure texts, which the probe loop and the unicast
// sender look into.
#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

#include "ErrnoNumbers.h"
#include "IdException.h"
#include "IdStack.h"

namespace {

TEST(SocketError, MessageCarriesNumberLineBreakAndText) {
  const struct {
    int Number;
    const char* Message;
  } cases[] = {
      {10051, "Socket Error # 10051\r\nNetwork is unreachable."},
      {10040, "Socket Error # 10040\r\nMessage too long."},
      {10013, "Socket Error # 10013\r\nAccess denied."},
      {10065, "Socket Error # 10065\r\nNo route to host."},
      {11001, "Socket Error # 11001\r\nHost not found."},
      {12345, "Socket Error # 12345\r\n"},  // a number the layer does not list
  };
  for (const auto& c : cases) {
    try {
      TIdStack::RaiseSocketError(c.Number);
    } catch (const EIdSocketError& e) {
      EXPECT_STREQ(e.what(), c.Message);
      EXPECT_STREQ(e.ClassName(), "EIdSocketError");
      EXPECT_EQ(e.LastError, c.Number);
    }
  }
}

TEST(SocketError, CheckTranslatesTheSystemsErrorForMinusOneOnly) {
  const struct {
    int Errno;
    const char* Message;
  } cases[] = {
      {ENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
      {EMSGSIZE, "Socket Error # 10040\r\nMessage too long."},
      {EPERM, "Socket Error # 10013\r\nAccess denied."},
      {EHOSTUNREACH, "Socket Error # 10065\r\nNo route to host."},
  };
  for (const auto& c : cases) {
    errno = c.Errno;
    try {
      TIdStack::CheckForSocketError(-1);
      ADD_FAILURE() << "no exception for " << c.Errno;
    } catch (const EIdSocketError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
  errno = ENETUNREACH;
  EXPECT_EQ(TIdStack::CheckForSocketError(0), 0);
  EXPECT_EQ(TIdStack::CheckForSocketError(72), 72);
  EXPECT_EQ(TIdStack::CheckForSocketError(-2), -2);
}

// The system's failures as the Windows socket numbers the layer reports.
TEST(SocketError, ErrnoAndLookUpFailuresAsWindowsNumbers) {
  const struct {
    int Errno;
    int Number;
  } errnoCases[] = {
      {EINTR, 10004},        {EACCES, 10013},  {EPERM, 10013},    {EMFILE, 10024},
      {ENFILE, 10024},       {EAGAIN, 10035},  {EMSGSIZE, 10040}, {EADDRNOTAVAIL, 10049},
      {ENETUNREACH, 10051},  {ENOBUFS, 10055}, {ENOMEM, 10055},   {ECONNREFUSED, 10061},
      {EHOSTUNREACH, 10065}, {ENOENT, ENOENT},  // not a socket error: as it is
  };
  for (const auto& c : errnoCases) {
    SCOPED_TRACE(c.Errno);
    EXPECT_EQ(WinsockNumberOfErrno(c.Errno), c.Number);
  }
  const struct {
    int Code;
    int Errno;
    int Number;
  } lookUpCases[] = {
      {EAI_NONAME, 0, 11001},      {EAI_AGAIN, 0, 11002},      {EAI_FAIL, 0, 11003},
      {EAI_NODATA, 0, 11004},      {EAI_ADDRFAMILY, 0, 11004}, {EAI_MEMORY, 0, 10055},
      {EAI_SYSTEM, EMFILE, 10024}, {EAI_SERVICE, 0, 11001},
  };
  for (const auto& c : lookUpCases) {
    SCOPED_TRACE(c.Code);
    EXPECT_EQ(WinsockNumberOfLookUpFailure(c.Code, c.Errno), c.Number);
  }
}

TEST(SocketError, OtherTextsOfTheLayer) {
  EXPECT_STREQ(EIdInvalidSocket(RSCannotAllocateSocket).what(), "Cannot allocate socket.");
  EXPECT_STREQ(EIdPackageSizeTooBig(RSPackageSizeTooBig).what(), "Package Size Too Big.");
  EXPECT_STREQ(EIdNotAllBytesSent(RSNotAllBytesSent).what(), "Not all bytes sent.");
  EXPECT_STREQ(EIdInvalidSocket("").ClassName(), "EIdInvalidSocket");
  EXPECT_STREQ(EIdPackageSizeTooBig("").ClassName(), "EIdPackageSizeTooBig");
  EXPECT_STREQ(EIdNotAllBytesSent("").ClassName(), "EIdNotAllBytesSent");
}

}  // namespace
