#include "Zelk32.h"

// Comes with the UDP client of the network pack: for now nothing is sent.
int32_t BroadcastUDPPacket(const std::string&, int32_t, int32_t, const std::string&) { return 0; }
int32_t UniticastUDPPacket(const std::string&, const std::string&, int32_t) { return 0; }
