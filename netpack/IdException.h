// Failures raised by the network pack.
#pragma once

#include <string>

#include "Exception.h"

DECLARE_EXCEPTION_CLASS(EIdException, Exception);

/// A socket that cannot be opened, with the system's reason as a Windows
/// socket error number (10013: refused, as a sandbox or a firewall does;
/// 0: not known).
class EIdInvalidSocket : public EIdException {
 public:
  explicit EIdInvalidSocket(const std::string& message, int lastError = 0)
      : EIdException(message), LastError(lastError) {}
  const char* ClassName() const noexcept override { return "EIdInvalidSocket"; }

  int LastError;
};

DECLARE_EXCEPTION_CLASS(EIdPackageSizeTooBig, EIdException);
DECLARE_EXCEPTION_CLASS(EIdNotAllBytesSent, EIdException);

/// A failed socket call, with the Windows socket error number. The same
/// numbers are used on every system (10040 message too long, 10051 network
/// unreachable, 11001 host not found), so texts and the rules that look into
/// them behave alike everywhere.
class EIdSocketError : public EIdException {
 public:
  EIdSocketError(int lastError, const std::string& text);
  const char* ClassName() const noexcept override { return "EIdSocketError"; }

  int LastError;
};

inline constexpr const char* RSCannotAllocateSocket = "Cannot allocate socket.";
inline constexpr const char* RSPackageSizeTooBig = "Package Size Too Big.";
inline constexpr const char* RSNotAllBytesSent = "Not all bytes sent.";

/// Windows socket error numbers that the pack's rules look into.
inline constexpr int Id_WSAEACCES = 10013;
inline constexpr int Id_WSAEMSGSIZE = 10040;
inline constexpr int Id_WSAEADDRNOTAVAIL = 10049;
inline constexpr int Id_WSAENETUNREACH = 10051;
inline constexpr int Id_WSAHOST_NOT_FOUND = 11001;
/// A look-up whose name server did not answer (EAI_AGAIN, WSATRY_AGAIN).
inline constexpr int Id_WSATRY_AGAIN = 11002;

/// The pack's short text for a Windows socket error number; empty for
/// numbers it does not list.
std::string SocketErrorText(int lastError);

/// "Socket Error # <number>\r\n<text>".
std::string SocketErrorMessage(int lastError);
