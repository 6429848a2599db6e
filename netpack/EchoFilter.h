// The socket filter that keeps other programs' echo messages from a raw
// ICMP or ICMPv6 socket.
#pragma once

#include <linux/filter.h>

#include <cstdint>

#include "IdStack.h"

inline constexpr int EchoFilterLength = 9;

/// Classic BPF over what the socket of the version's family receives: an
/// IPv4 datagram from its header on, or an ICMPv6 message. Messages other
/// than echo replies and requests pass; an echo passes only when it carries
/// identifier (bytes 4 and 5 of the ICMP header, least significant first).
void WriteEchoFilter(uint16_t identifier, TIdIPVersion version,
                     sock_filter (&program)[EchoFilterLength]);
