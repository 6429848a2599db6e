// What each system's file of the platform layer gives the layer's shared
// sources; not for the layer's callers.
#pragma once

#include <string>

namespace platform {

/// The separators as the user's locale names them; an empty text where it
/// names none.
struct TLocaleSeparators {
  std::string Decimal, Thousands, Time;
};

/// Read from the system at every call.
TLocaleSeparators LocaleSeparators();

}  // namespace platform
