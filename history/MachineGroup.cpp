#include "MachineGroup.h"

#include <algorithm>
#include <cstdlib>

namespace history {

void TMachineGroup::Add(const TLogLine& line, uint64_t index) {
  if (bSyslogAnnouncement(line)) {
    const TCandidate found = Candidate(line);
    if (found.Run != nullptr) Announced(*found.Run, line.Target);
    return;
  }
  TRun* run = RunOf(line, MachineOf(line), index);
  if (run == nullptr) return;
  switch (line.Kind) {
    case TMessageKind::Announcement:
      Announced(*run, line.Target);
      break;
    case TMessageKind::Up:
    case TMessageKind::Down:
      if (!bSameText(run->Target, line.Target)) SetTarget(*run, line.Target);
      run->Link->StateLine(line);
      break;
    case TMessageKind::Failure:
    case TMessageKind::ReportNotice:
      Failed(*run, line.TimeMs);
      break;
    default:
      break;
  }
}

// Among runs started at one time, the first of the first machine noted wins.
TMachineGroup::TCandidate TMachineGroup::Candidate(const TLogLine& announcement) {
  TCandidate found;
  const std::vector<TNoted>* machines = FMachinesOf.Find(announcement.Sender);
  if (machines == nullptr) return found;
  for (const TNoted& machine : *machines) {
    for (TRun& run : *FRuns.Find(machine.Machine)) {
      if (!run.bEnded && run.Target.empty() && run.Sender == announcement.Sender &&
          (found.Run == nullptr || run.StartMs > found.StartMs))
        found = {&run, run.StartMs, machine.Index};
    }
  }
  return found;
}

void TMachineGroup::Announced(TRun& run, std::string_view target) {
  if (run.Target.empty()) SetTarget(run, target);
}

void TMachineGroup::NoteSender(std::string_view sender, std::string_view machine, uint64_t index) {
  std::vector<TNoted>& machines = FMachinesOf[sender];
  if (std::none_of(machines.begin(), machines.end(),
                   [&](const TNoted& noted) { return noted.Machine == machine; }))
    machines.push_back({index, std::string(machine)});
}

// The next message of a machine's only run that may still send, of the
// run's target: the run that the matching below would find, found without it.
TMachineGroup::TRun* TMachineGroup::Continued(const TLogLine& line, TRuns& runs) {
  if (line.Sequence < 0 || !line.Process.empty() || line.Kind == TMessageKind::Start)
    return nullptr;
  TRun* live = nullptr;
  for (TRun& run : runs) {
    if (run.bEnded) continue;
    if (live != nullptr) return nullptr;
    live = &run;
  }
  const bool bState = line.Kind == TMessageKind::Up || line.Kind == TMessageKind::Down;
  if (live == nullptr || live->LastSequence != (line.Sequence == 0 ? 32767 : line.Sequence - 1) ||
      (bState && !bSameText(live->Target, line.Target)))
    return nullptr;
  return live;
}

TMachineGroup::TRun* TMachineGroup::RunOf(const TLogLine& line, std::string_view machine,
                                          uint64_t index) {
  TRuns& runs = FRuns.At(machine, line.MachineHash != 0 ? line.MachineHash : HashText(machine));
  TRun* run = Continued(line, runs);
  if (run == nullptr && bRepeated(line, runs)) return nullptr;
  if (run == nullptr && line.Kind != TMessageKind::Start) run = MatchRun(line, runs);
  if (run == nullptr) {
    std::erase_if(runs, [&](const TRun& old) {
      return old.bEnded || (!line.Process.empty() && old.Process == line.Process);
    });
    run = &runs.emplace_back();
    run->Machine = machine;
    run->Sender = line.Sender;
    NoteSender(line.Sender, machine, index);
    run->Process = line.Process;
    if (line.Kind == TMessageKind::Start) run->StartMs = line.TimeMs;
  }
  run->LastSequence = line.Sequence;
  run->LastMs = line.TimeMs;
  run->LastKind = line.Kind;
  if (!bSameText(run->LastSender, line.Sender)) run->LastSender = line.Sender;
  return run;
}

// A machine with several addresses broadcasts each message from each of
// them: a copy is the same message, number and target from another address
// within moments.
bool TMachineGroup::bRepeated(const TLogLine& line, const TRuns& runs) {
  if (line.Sequence < 0) return false;
  const bool bState = line.Kind == TMessageKind::Up || line.Kind == TMessageKind::Down;
  return std::any_of(runs.begin(), runs.end(), [&](const TRun& run) {
    return !run.bEnded && run.LastSequence == line.Sequence && run.LastKind == line.Kind &&
           (!bState || run.Target == line.Target) && run.LastSender != line.Sender &&
           std::llabs(run.LastMs - line.TimeMs) <= 2000;
  });
}

// Each run numbers its messages 1, 2, 3, ... (after 32767 comes 0): a
// message belongs to the run whose last number is one less, and a state
// line to the run of its target.
TMachineGroup::TRun* TMachineGroup::MatchRun(const TLogLine& line, TRuns& runs) {
  const bool bState = line.Kind == TMessageKind::Up || line.Kind == TMessageKind::Down;
  const int previous = line.Sequence == 0 ? 32767 : line.Sequence - 1;
  TRun* best = nullptr;
  int bestScore = 0, live = 0;
  for (TRun& run : runs) {
    if (run.bEnded) continue;
    ++live;
    if (!line.Process.empty()) {
      if (run.Process == line.Process) return &run;
      continue;
    }
    const bool bNext = line.Sequence >= 0 && run.LastSequence == previous;
    const bool bTarget = bState && run.Target == line.Target;
    // The numbers in sequence weigh more than the target alone, which a new
    // run whose announcement was lost shares with the run it replaces.
    const int score = bTarget && bNext                           ? 3
                      : bNext && (!bState || run.Target.empty()) ? 2
                      : bTarget                                  ? 1
                                                                 : 0;
    if (score > bestScore) best = &run, bestScore = score;
  }
  if (best == nullptr && !bState && live == 1 && line.Process.empty()) {
    for (TRun& run : runs)
      if (!run.bEnded) return &run;
  }
  return best;
}

void TMachineGroup::SetTarget(TRun& run, std::string_view target) {
  run.Target = target;
  FKey.assign(run.Machine).append(" ").append(target);
  auto place = Links.find(FKey);
  if (place == Links.end()) {
    place = Links.emplace(FKey, TLinkHistory{}).first;
    place->second.Host = run.Machine;
    place->second.Target = target;
  }
  run.Link = &place->second;
  for (TRun& other : *FRuns.Find(run.Machine)) {
    if (&other != &run && other.Target == run.Target) other.bEnded = true;
  }
  if (run.StartMs >= 0) run.Link->NotMonitored(run.StartMs, false);
  if (run.FailedFirstMs >= 0) {
    run.Link->NotMonitored(run.FailedFirstMs, run.StartMs < 0);
    run.Link->NotMonitored(run.FailedLastMs, true);
  }
}

void TMachineGroup::Failed(TRun& run, int64_t timeMs) {
  if (run.Link != nullptr) {
    run.Link->NotMonitored(timeMs, true);
    return;
  }
  if (run.FailedFirstMs < 0) run.FailedFirstMs = timeMs;
  run.FailedLastMs = timeMs;
}

}  // namespace history
