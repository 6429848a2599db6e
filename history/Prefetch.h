// Memory asked for ahead of its use, where another thread had it last.
#pragma once

#include <cstddef>
#include <cstdint>

namespace history {

/// The address `bytes` past `at`, for a prefetch: it may lie past the end
/// of what `at` points into, where a prefetch does no harm.
inline const void* Ahead(const void* at, size_t bytes) {
  return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(at) + bytes);
}

}  // namespace history
