// The numbers of POSIX failures as the Windows socket numbers that the pack
// reports on every system.
#pragma once

/// errno as a Windows socket number: Winsock numbers the BSD errors from
/// 10000 on, in the BSD order. A code it does not list stays as it is.
int WinsockNumberOfErrno(int code);

/// The name look-up's failure (getaddrinfo's result, errno for EAI_SYSTEM)
/// as a Windows socket number: 11001 host not found unless it says more.
int WinsockNumberOfLookUpFailure(int code, int errnoCode);
