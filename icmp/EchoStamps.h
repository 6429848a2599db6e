// The tick counter's arithmetic and the stamps that tell one request of a
// run from another.
#pragma once

#include <cstdint>

/// Milliseconds from the tick reading start to the later reading now. The
/// 32-bit tick counter wraps after about 49.7 days; a now below start counts
/// as one wrap, which unsigned subtraction gives.
inline uint32_t TickDifference(uint32_t start, uint32_t now) { return now - start; }

/// The tick stamps of the echo requests of one run. Every request of a run
/// has the same identifier and, a fresh client per probe, often the same
/// sequence number: its stamp is what tells its answer from a late answer
/// to an earlier one, so no two requests of a run may share one. Runs that
/// share an identifier (each the first process of its own PID namespace, in
/// one network namespace) see each other's answers: a base of their own,
/// drawn at random, keeps their stamps apart even in the same millisecond.
class TEchoStamps {
 public:
  /// Stamps that are the tick readings themselves plus base.
  explicit TEchoStamps(uint32_t base = 0) : FBase(base) {}

  /// The stamp of a request built at the tick reading ticks: base plus
  /// ticks, or, when that is not later than the stamp handed out before,
  /// that stamp plus one.
  uint32_t Next(uint32_t ticks);

 private:
  uint32_t FBase;
  bool FIssued = false;
  uint32_t FLast = 0;
};
