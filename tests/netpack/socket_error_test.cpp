// The socket layer's failure texts, which the probe loop and the unicast
// sender look into.
#include <gtest/gtest.h>

#include <cerrno>

#include "IdException.h"
#include "IdStack.h"

namespace {

// Follows an error number to the exception it becomes: RaiseSocketError is handed Windows numbers
// directly, CheckForSocketError is handed a call's result and finds the number through errno, and
// the last test reads the fixed texts and class names of three further exceptions. Messages are
// compared whole, so the number, the CR LF after it and the sentence that follows are all pinned.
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
    // errno is set right before the call because CheckForSocketError gets only the result:
    // ENETUNREACH has to come out as 10051, not as the system's own number.
    errno = c.Errno;
    try {
      TIdStack::CheckForSocketError(-1);
      ADD_FAILURE() << "no exception for " << c.Errno;
    } catch (const EIdSocketError& e) {
      EXPECT_STREQ(e.what(), c.Message);
    }
  }
  // A failure is left in errno on purpose: the result alone decides, so 0, 72 and even -2 come
  // back unchanged and the stale errno raises nothing.
  errno = ENETUNREACH;
  EXPECT_EQ(TIdStack::CheckForSocketError(0), 0);
  EXPECT_EQ(TIdStack::CheckForSocketError(72), 72);
  EXPECT_EQ(TIdStack::CheckForSocketError(-2), -2);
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
