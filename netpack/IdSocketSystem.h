// The system's socket calls as the pack uses them, one implementation file
// per system, each a wrapper over its calls. The pack's rules live above
// them, in IdStack.cpp and IdSocketHandle.cpp, and beside them in files of
// their own (ErrnoNumbers.cpp, EchoFilter.cpp, InterfaceList.cpp). Not for
// the pack's callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "IdSocketHandle.h"
#include "IdStack.h"

namespace socketsystem {

/// Starts the system's socket library where it needs starting; once per
/// process, and later calls do nothing.
void Start();

/// The last socket error of this thread, as a Windows socket number.
int LastError();

/// A new socket of the version's family that no child process inherits;
/// InvalidSocket when the system refuses. A raw IPv6 socket also reports
/// the hop limit of what it receives to ReceiveFrom; an ICMP datagram
/// socket reports ICMP errors, the time-to-live or hop limit and the IPv4
/// options to ReceiveIcmp.
TSocket Open(TIdSocketType type, int protocol, TIdIPVersion version = TIdIPVersion::IPv4);

/// Closes, ignoring the result.
void Close(TSocket socket);

/// 0 when done, -1 on failure (the reason in LastError).
int SetTimeToLive(TSocket socket, int ttl);
/// The hop limit of the unicast datagrams that an IPv6 socket sends.
int SetHopLimit(TSocket socket, int hops);
/// On a raw ICMPv6 socket: only messages of the count types given reach
/// the reader.
int PassOnlyIcmpv6Types(TSocket socket, const uint8_t* types, int count);
int SetBroadcast(TSocket socket, bool enabled);
int Bind(TSocket socket, const TIdSocketAddress& local);

/// Installs the system's filter that drops echoes with another identifier,
/// where there is one; the result is ignored. An IPv4 socket receives the
/// IPv4 header before the ICMP message, an IPv6 one the ICMPv6 message alone.
void FilterForeignEchoes(TSocket socket, uint16_t identifier,
                         TIdIPVersion version = TIdIPVersion::IPv4);

/// The bytes sent, or -1 on failure (the reason in LastError).
int SendTo(TSocket socket, const void* buffer, int size, const TIdSocketAddress& to);

/// Whether a datagram can be read within timeoutMs (not negative); false
/// when the wait fails.
bool WaitReadable(TSocket socket, int timeoutMs);

/// The bytes of one datagram, or -1 on failure.
int Receive(TSocket socket, void* buffer, int size);

/// The same on an IPv6 socket, with the sender's address in from and the
/// hop limit the datagram arrived with in hopLimit (0 when not reported).
int ReceiveFrom(TSocket socket, void* buffer, int size, TIdSocketAddress& from, int& hopLimit);

/// On an ICMP datagram socket: one message, or when none is there, the ICMP
/// error waiting first in the error queue; the bytes, or -1 on failure. An
/// error that the system raised itself, not an ICMP message, fails with its
/// reason.
int ReceiveIcmp(TSocket socket, void* buffer, int size, TIcmpArrival& arrival);

/// The socket's local address, port included, in local; 0 when done, -1
/// on failure.
int LocalAddress(TSocket socket, TIdSocketAddress& local);

/// Parses the text of an IPv6 address without zone into bytes; false when
/// it is none.
bool ParseIPv6(const char* text, uint8_t bytes[16]);

/// The index of the interface with that name, 0 when there is none.
uint32_t InterfaceIndex(const char* name);

/// Looks name up for addresses of the family alone: true with the first
/// one in address; false with the failure as a Windows socket number in
/// lastError, 0 when the look-up went well but gave no address.
bool LookUp(const std::string& name, TIdIPVersion family, TIdSocketAddress& address,
            int& lastError);

/// The text of the system's hosts file into text; false when it cannot be
/// read.
bool ReadHostsFile(std::string& text);

/// The machine's own IPv4 addresses in the system's order: on POSIX those
/// of every interface that is up, loopback included; on Windows what the
/// computer's name resolves to. 0 when listed, else a Windows socket number.
int LocalIPv4Addresses(std::vector<TIdIPv4>& addresses);

}  // namespace socketsystem
