// Taking away the right to raw sockets inside a test process.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

/// Drops CAP_NET_RAW from the process's effective and permitted sets; false
/// when the system refuses.
inline bool DropRawSocketRight() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &header, data) != 0) return false;
  data[CAP_NET_RAW / 32].effective &= ~(1u << (CAP_NET_RAW % 32));
  data[CAP_NET_RAW / 32].permitted &= ~(1u << (CAP_NET_RAW % 32));
  return syscall(SYS_capset, &header, data) == 0;
}
