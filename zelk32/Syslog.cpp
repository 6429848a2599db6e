#include "Zelk32.h"

// Comes with the UDP senders: for now nothing is posted.
void PostSyslogMsg(tSyslogRec, const std::string&) {}
