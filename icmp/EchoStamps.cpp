#include "EchoStamps.h"

uint32_t TEchoStamps::Next(uint32_t ticks) {
  ticks += FBase;
  // Compared as a signed distance, so that the wrap of the tick counter
  // still counts as later.
  if (FIssued && static_cast<int32_t>(ticks - FLast) <= 0) ticks = FLast + 1;
  FIssued = true;
  FLast = ticks;
  return ticks;
}
