/*
 * Translates POSIX error codes and getaddrinfo results into Windows socket numbers. One function
 * scans a constant table; the other switches on the look-up result and passes system failures on
 * to the first. Neither reads errno itself, so the caller hands it in.
 */
#include "ErrnoNumbers.h"

#include <netdb.h>

#include <cerrno>

#include "IdException.h"

namespace {

struct TNumberRow {
  int Code;
  int Winsock;
};

// Winsock numbers the BSD errors from 10000 on, in the BSD order.
constexpr TNumberRow ErrnoRows[] = {
    {EINTR, 10004},
    {EBADF, 10009},
    {EACCES, 10013},
    {EPERM, 10013},
    {EFAULT, 10014},
    {EINVAL, 10022},
    {EMFILE, 10024},
    {ENFILE, 10024},
    {EAGAIN, 10035},
    {EINPROGRESS, 10036},
    {EALREADY, 10037},
    {ENOTSOCK, 10038},
    {EDESTADDRREQ, 10039},
    {EMSGSIZE, Id_WSAEMSGSIZE},
    {EPROTOTYPE, 10041},
    {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043},
    {ESOCKTNOSUPPORT, 10044},
    {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},
    {EAFNOSUPPORT, 10047},
    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},
    {ENETDOWN, 10050},
    {ENETUNREACH, Id_WSAENETUNREACH},
    {ENETRESET, 10052},
    {ECONNABORTED, 10053},
    {ECONNRESET, 10054},
    {ENOBUFS, 10055},
    {ENOMEM, 10055},
    {EISCONN, 10056},
    {ENOTCONN, 10057},
    {ESHUTDOWN, 10058},
    {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},
    {ECONNREFUSED, 10061},
    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},
    {EHOSTDOWN, 10064},
    {EHOSTUNREACH, 10065},
};

}  // namespace

// Several codes share one number, so the result cannot be turned back: EPERM and EACCES both give
// 10013, the number TIdRawBase::OpenSocket tests before it tries a datagram socket.
int WinsockNumberOfErrno(int code) {
  for (const TNumberRow& row : ErrnoRows) {
    if (row.Code == code) return row.Winsock;
  }
  return code;
}

int WinsockNumberOfLookUpFailure(int code, int errnoCode) {
  switch (code) {
    case EAI_AGAIN:
      return 11002;
    case EAI_FAIL:
      return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA:
      return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
      return 11004;
#endif
    case EAI_MEMORY:
      return 10055;
    // Here the reason lies in errno, the only case that uses errnoCode: EMFILE gives 10024.
    case EAI_SYSTEM:
      return WinsockNumberOfErrno(errnoCode);
    default:
      // A code of 0 would land here too, so call this only after a failed look-up.
      return Id_WSAHOST_NOT_FOUND;
  }
}
