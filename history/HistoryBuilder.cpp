#include "HistoryBuilder.h"

#include <algorithm>
#include <bit>

namespace history {

void THistoryBuilder::Add(const TLogLine& line) {
  if (line.Kind == TMessageKind::Malformed || line.Kind == TMessageKind::Other) return;
  FirstMs = std::min(FirstMs, line.TimeMs);
  LastMs = std::max(LastMs, line.TimeMs);
  const uint64_t index = FCount++;
  // One group takes every message: nothing to share out, and no hashes to share by.
  if (FLanes.Groups() == 1) return FLanes.Give(0, line, index);
  if (!bSyslogAnnouncement(line)) {
    // Machines whose links could have one name share a hash, and so a group.
    const size_t group = line.GroupHash % FLanes.Groups();
    FGroupsOf.Note(line.SenderHash, 1u << group);
    return FLanes.Give(group, line, index);
  }
  // Its run is of a machine that sent from its address: when all such
  // machines are of one group, that group finds it. Addresses of one hash
  // only add groups to look in.
  const unsigned groups = FGroupsOf.Of(line.SenderHash);
  if (groups == 0) return;
  if (std::has_single_bit(groups)) return FLanes.Give(std::countr_zero(groups), line, index);
  FLanes.Announce(line);
}

void THistoryBuilder::Finish() {
  FLanes.Finish();
  for (size_t group = 0; group < FLanes.Groups(); ++group) FLinks.merge(FLanes.Group(group).Links);
  for (auto& [key, link] : FLinks) link.Finish(LastMs);
}

}  // namespace history
