// The system's failure numbers as the Windows socket numbers that the
// socket layer reports and looks into.
#include <gtest/gtest.h>

#include <netdb.h>

#include <cerrno>

#include "ErrnoNumbers.h"

namespace {

// The system's failures as the Windows socket numbers the layer reports.
TEST(ErrnoNumbers, ErrnoAndLookUpFailuresAsWindowsNumbers) {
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

}  // namespace
