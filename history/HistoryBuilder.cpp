#include "HistoryBuilder.h"

#include <algorithm>
#include <cstdlib>

#include "SameText.h"

namespace history {

namespace {

bool IsState(const TLogLine& line) {
  return line.Kind == TMessageKind::Up || line.Kind == TMessageKind::Down;
}

// A message that names its target: a state line or a mark.
bool HasTarget(const TLogLine& line) { return IsState(line) || line.Kind == TMessageKind::Mark; }

// A machine's copies of a message arrive within moments of each other.
constexpr int64_t CopyMs = 2000;

}  // namespace

void THistoryBuilder::Add(const TLogLine& line, uint32_t number) {
  if (line.Kind == TMessageKind::Malformed || line.Kind == TMessageKind::Other) return;
  if (FHolding) Settle(&line);
  FirstMs = std::min(FirstMs, line.TimeMs);
  LastMs = std::max(LastMs, line.TimeMs);
  // An announcement as rsyslog or syslog-ng keep it: without H="..." or a number.
  if (line.Kind == TMessageKind::Announcement && line.Form != TLineForm::Journal)
    return Announced(line);
  TRun* run = RunOfLine(line, number);
  if (run == nullptr) return;
  if (run->Link != nullptr) run->Link->Heard(line.TimeMs);
  switch (line.Kind) {
    case TMessageKind::Up:
    case TMessageKind::Down:
    case TMessageKind::Mark:
      run->Link->StateLine(line);
      break;
    case TMessageKind::Failure:
    case TMessageKind::ReportNotice:
      Failed(*run, line.TimeMs);
      break;
    case TMessageKind::Stop:
      run->bStopped = true;
      if (run->Link != nullptr) run->Link->Stopped(line.TimeMs);
      break;
    default:
      break;
  }
}

// Most messages are the next of their machine's only run that may still
// send, from the run's last address (Continued): the run that the steps
// below would find, its address known to the machine and its target the
// message's, found without them. (One pass over the machine's runs instead
// of three and two compares fewer: 0.92 to 0.89 s a year with -s lines on
// one processor, 1.21 to 1.19 s without; bench/README.md.)
THistoryBuilder::TRun* THistoryBuilder::RunOfLine(const TLogLine& line, uint32_t number) {
  std::string_view machine = MachineOf(line);
  TRuns* runs = &RunsOf(number, machine);
  if (TRun* next = Continued(line, *runs);
      next != nullptr && IsSameText(next->LastSender, line.Sender)) {
    Follow(*next, line);
    return next;
  }
  if (!line.HostName.empty() && line.Form != TLineForm::Journal && !SendsFrom(*runs, line.Sender)) {
    if (MayBeAddress(line, *runs)) {
      Hold(line, number);
      return nullptr;
    }
    machine = Machine(line, *runs);
    runs = &RunsOf(machine);
  }
  TRun* run = RunOf(line, machine, *runs);
  if (run != nullptr &&
      (HasTarget(line) ? !IsSameText(run->Target, line.Target)
                       : line.Kind == TMessageKind::Announcement && run->Target.empty()))
    SetTarget(*run, line.Target);
  return run;
}

// The runs of a machine, from its first message on (unordered_map keeps
// them in place as it grows).
THistoryBuilder::TRuns& THistoryBuilder::RunsOf(std::string_view machine) {
  auto place = FRuns.find(machine);
  if (place == FRuns.end()) place = FRuns.emplace(machine, TRuns{}).first;
  return place->second;
}

THistoryBuilder::TRuns& THistoryBuilder::RunsOf(uint32_t number, std::string_view machine) {
  if (number < FRunsByNumber.size() && FRunsByNumber[number] != nullptr)
    return *FRunsByNumber[number];
  TRuns& runs = RunsOf(machine);
  if (number == NoMachine) return runs;
  if (number >= FRunsByNumber.size()) FRunsByNumber.resize(number + 1);
  FRunsByNumber[number] = &runs;
  return runs;
}

// Every run of a name was accepted from its sender: a sender of one of them
// is the machine's, which is every message but the first of each address.
bool THistoryBuilder::SendsFrom(const TRuns& runs, std::string_view sender) {
  return std::any_of(runs.begin(), runs.end(), [&](const TRun& run) {
    return IsSameText(run.LastSender, sender) || IsSameText(run.Sender, sender);
  });
}

// The machine of a message with H="..." from an address that none of the
// name's runs has sent from: see the class.
std::string_view THistoryBuilder::Machine(const TLogLine& line, const TRuns& runs) {
  auto place = FAddressesOf.find(line.HostName);
  if (place == FAddressesOf.end())
    place = FAddressesOf.emplace(line.HostName, std::vector<std::string>{}).first;
  std::vector<std::string>& addresses = place->second;
  if (addresses.empty() ||
      std::find(addresses.begin(), addresses.end(), line.Sender) != addresses.end()) {
    if (addresses.empty()) addresses.emplace_back(line.Sender);
    return line.HostName;
  }
  TStrangeSender* strange = FindStrange(line);
  if (strange == nullptr && ContinuesRun(line, runs)) {
    addresses.emplace_back(line.Sender);
    return line.HostName;
  }
  if (strange == nullptr) {
    FStrangeSenders.push_back({std::string(line.HostName), std::string(line.Sender), line.TimeMs});
    strange = &FStrangeSenders.back();
  }
  ++strange->Messages;
  FStrangeMachine.assign(line.HostName).append(" via ").append(line.Sender);
  return FStrangeMachine;
}

// Once a sender is strange to a name it stays so, whatever numbers it sends.
TStrangeSender* THistoryBuilder::FindStrange(const TLogLine& line) {
  for (TStrangeSender& strange : FStrangeSenders) {
    if (strange.Sender == line.Sender && strange.Host == line.HostName) return &strange;
  }
  return nullptr;
}

// A copy of the last message of one of the runs, of its target, within moments.
bool THistoryBuilder::ContinuesRun(const TLogLine& line, const TRuns& runs) {
  if (line.Sequence < 0) return false;
  return std::any_of(runs.begin(), runs.end(), [&](const TRun& run) {
    return !run.bEnded && run.LastSequence == line.Sequence && run.LastKind == line.Kind &&
           std::llabs(run.LastMs - line.TimeMs) <= CopyMs &&
           (!HasTarget(line) || run.Target.empty() || run.Target == line.Target);
  });
}

// A message from an address its name did not use, with the next number of
// one of the machine's runs that did not stop, of its target: the
// machine's own only if a copy from a known address follows (see the class).
bool THistoryBuilder::MayBeAddress(const TLogLine& line, const TRuns& runs) {
  if (FHolding || line.Sequence < 0 || line.Kind == TMessageKind::Start ||
      IsAddress(line.HostName, line.Sender) || FindStrange(line) != nullptr)
    return false;
  const auto addresses = FAddressesOf.find(line.HostName);
  if (addresses == FAddressesOf.end() || addresses->second.empty()) return false;
  const int previous = line.Sequence == 0 ? 32767 : line.Sequence - 1;
  return std::any_of(runs.begin(), runs.end(), [&](const TRun& run) {
    return !run.bEnded && !run.bStopped && run.LastSequence == previous &&
           (!HasTarget(line) || run.Target.empty() || run.Target == line.Target);
  });
}

bool THistoryBuilder::IsAddress(std::string_view host, std::string_view sender) const {
  const auto place = FAddressesOf.find(host);
  return place != FAddressesOf.end() &&
         std::find(place->second.begin(), place->second.end(), sender) != place->second.end();
}

void THistoryBuilder::Hold(const TLogLine& line, uint32_t machine) {
  FHeld.Line = line;
  FHeldMachine = machine;
  const auto keep = [](std::string& text, std::string_view& view) {
    text.assign(view);
    view = text;
  };
  keep(FHeld.Delta, FHeld.Line.Delta);
  keep(FHeld.Sender, FHeld.Line.Sender);
  keep(FHeld.HostName, FHeld.Line.HostName);
  keep(FHeld.Process, FHeld.Line.Process);
  keep(FHeld.Target, FHeld.Line.Target);
  keep(FHeld.Message, FHeld.Line.Message);
  FHolding = true;
}

// The held message, at the next message (nullptr: at the end): while
// another name's messages come within moments it is held on; a copy of it
// from a known address of its name makes its address the machine's, and
// anything else makes it a strange sender's. Then it is taken as any other.
void THistoryBuilder::Settle(const TLogLine* next) {
  const TLogLine& held = FHeld.Line;
  if (next != nullptr && next->HostName != held.HostName && next->TimeMs <= held.TimeMs + CopyMs)
    return;
  FHolding = false;
  const bool bCopy =
      next != nullptr && next->Sequence == held.Sequence && next->Kind == held.Kind &&
      next->Target == held.Target && next->Sender != held.Sender && next->Form == held.Form &&
      std::llabs(next->TimeMs - held.TimeMs) <= CopyMs && IsAddress(held.HostName, next->Sender);
  if (bCopy)
    FAddressesOf.find(held.HostName)->second.emplace_back(held.Sender);
  else
    FStrangeSenders.push_back({FHeld.HostName, FHeld.Sender, held.TimeMs});
  Add(held, FHeldMachine);
}

void THistoryBuilder::Copied(const TLogLine& copy) {
  if (FHolding) Settle(&copy);
  if (copy.HostName.empty() || copy.Form == TLineForm::Journal ||
      IsAddress(copy.HostName, copy.Sender) || FindStrange(copy) != nullptr)
    return;
  const auto runs = FRuns.find(copy.HostName);
  if (runs != FRuns.end() && ContinuesRun(copy, runs->second))
    FAddressesOf[std::string(copy.HostName)].emplace_back(copy.Sender);
}

// An announcement names no machine: it belongs to the latest run of its
// sender that has no target yet; among runs started at one time, to the
// first of the machine first seen from that sender.
void THistoryBuilder::Announced(const TLogLine& announcement) {
  const auto machines = FMachinesOf.find(announcement.Sender);
  if (machines == FMachinesOf.end()) return;
  TRun* found = nullptr;
  for (const std::string& machine : machines->second) {
    for (TRun& run : FRuns.find(machine)->second) {
      if (!run.bEnded && run.Target.empty() && run.Sender == announcement.Sender &&
          (found == nullptr || run.StartMs > found->StartMs))
        found = &run;
    }
  }
  if (found == nullptr) return;
  SetTarget(*found, announcement.Target);
  found->Link->Heard(announcement.TimeMs);
}

void THistoryBuilder::NoteSender(std::string_view sender, std::string_view machine) {
  auto place = FMachinesOf.find(sender);
  if (place == FMachinesOf.end())
    place = FMachinesOf.emplace(sender, std::vector<std::string>{}).first;
  std::vector<std::string>& machines = place->second;
  if (std::find(machines.begin(), machines.end(), machine) == machines.end())
    machines.emplace_back(machine);
}

// The next message of a machine's only run that may still send, of the
// run's target: the run that the matching below would find, found without it.
THistoryBuilder::TRun* THistoryBuilder::Continued(const TLogLine& line, TRuns& runs) {
  if (line.Sequence < 0 || !line.Process.empty() || line.Kind == TMessageKind::Start)
    return nullptr;
  TRun* live = nullptr;
  for (TRun& run : runs) {
    if (run.bEnded || run.bStopped) continue;
    if (live != nullptr) return nullptr;
    live = &run;
  }
  if (live == nullptr || live->LastSequence != (line.Sequence == 0 ? 32767 : line.Sequence - 1) ||
      (HasTarget(line) && !IsSameText(live->Target, line.Target)))
    return nullptr;
  return live;
}

THistoryBuilder::TRun* THistoryBuilder::RunOf(const TLogLine& line, std::string_view machine,
                                              TRuns& runs) {
  TRun* run = Continued(line, runs);
  if (run == nullptr && IsRepeated(line, runs)) return nullptr;
  if (run == nullptr && line.Kind != TMessageKind::Start) run = MatchRun(line, runs);
  if (run == nullptr && line.Kind == TMessageKind::Start) run = StartedLate(line, runs);
  if (run == nullptr) {
    std::erase_if(runs, [&](const TRun& old) {
      return old.bEnded || old.bStopped || (!line.Process.empty() && old.Process == line.Process);
    });
    run = &runs.emplace_back();
    run->Machine = machine;
    run->Sender = line.Sender;
    NoteSender(line.Sender, machine);
    run->Process = line.Process;
    if (line.Kind == TMessageKind::Start) run->StartMs = line.TimeMs;
  }
  Follow(*run, line);
  if (!IsSameText(run->LastSender, line.Sender)) run->LastSender = line.Sender;
  return run;
}

void THistoryBuilder::Follow(TRun& run, const TLogLine& line) {
  run.LastSequence = line.Sequence;
  run.LastMs = line.TimeMs;
  run.LastKind = line.Kind;
}

// The journal stamps whole seconds, and the lines of one second from two
// overlapping files may come before the banner of their process: the
// banner then belongs to the run they began, and starts no second one.
THistoryBuilder::TRun* THistoryBuilder::StartedLate(const TLogLine& line, TRuns& runs) {
  if (line.Process.empty()) return nullptr;
  for (TRun& run : runs) {
    if (!run.bEnded && !run.bStopped && run.Process == line.Process && run.StartMs < 0 &&
        run.LastMs == line.TimeMs)
      return &run;
  }
  return nullptr;
}

// A machine with several addresses broadcasts each message from each of
// them: a copy is the same message, number and target from another address
// within moments.
bool THistoryBuilder::IsRepeated(const TLogLine& line, const TRuns& runs) {
  if (line.Sequence < 0) return false;
  return std::any_of(runs.begin(), runs.end(), [&](const TRun& run) {
    return !run.bEnded && run.LastSequence == line.Sequence && run.LastKind == line.Kind &&
           (!IsState(line) || IsSameText(run.Target, line.Target)) &&
           !IsSameText(run.LastSender, line.Sender) &&
           std::llabs(run.LastMs - line.TimeMs) <= CopyMs;
  });
}

// Each run numbers its messages 1, 2, 3, ... (after 32767 comes 0): a
// message belongs to the run whose last number is one less, and a state
// line to the run of its target.
THistoryBuilder::TRun* THistoryBuilder::MatchRun(const TLogLine& line, TRuns& runs) {
  const bool bStateLine = HasTarget(line);
  const int previous = line.Sequence == 0 ? 32767 : line.Sequence - 1;
  TRun* best = nullptr;
  int bestScore = 0, live = 0;
  for (TRun& run : runs) {
    if (run.bEnded || run.bStopped) continue;
    ++live;
    if (!line.Process.empty()) {
      if (run.Process == line.Process) return &run;
      continue;
    }
    const bool bNext = line.Sequence >= 0 && run.LastSequence == previous;
    const bool bTarget = bStateLine && IsSameText(run.Target, line.Target);
    // The numbers in sequence weigh more than the target alone, which a new
    // run whose announcement was lost shares with the run it replaces.
    const int score = bTarget && bNext                               ? 3
                      : bNext && (!bStateLine || run.Target.empty()) ? 2
                      : bTarget                                      ? 1
                                                                     : 0;
    // Of two runs alike so far (two monitors of one name whose numbers
    // meet), the one from the message's own address.
    const int weight = score * 2 + (score > 0 && IsSameText(run.LastSender, line.Sender));
    if (weight > bestScore) best = &run, bestScore = weight;
  }
  if (best == nullptr && !bStateLine && live == 1 && line.Process.empty()) {
    for (TRun& run : runs)
      if (!run.bEnded && !run.bStopped) return &run;
  }
  return best;
}

void THistoryBuilder::SetTarget(TRun& run, std::string_view target) {
  run.Target = target;
  FKey.assign(run.Machine).append(" ").append(target);
  auto place = FLinks.find(FKey);
  if (place == FLinks.end()) {
    place = FLinks.emplace(FKey, TLinkHistory{}).first;
    place->second.Host = run.Machine;
    place->second.Target = target;
    place->second.Sender = run.Sender;
  }
  run.Link = &place->second;
  for (TRun& other : FRuns.find(run.Machine)->second) {
    if (&other != &run && other.Target == run.Target) other.bEnded = true;
  }
  if (run.StartMs >= 0) run.Link->Started(run.StartMs);
  if (run.FailedFirstMs >= 0) {
    run.Link->Heard(run.FailedFirstMs);
    run.Link->NotMonitored(run.FailedFirstMs, run.StartMs < 0);
    run.Link->NotMonitored(run.FailedLastMs, true);
    run.Link->Heard(run.FailedLastMs);
  }
}

void THistoryBuilder::Failed(TRun& run, int64_t timeMs) {
  if (run.Link != nullptr) {
    run.Link->NotMonitored(timeMs, true);
    return;
  }
  if (run.FailedFirstMs < 0) run.FailedFirstMs = timeMs;
  run.FailedLastMs = timeMs;
}

void THistoryBuilder::Finish() {
  if (FHolding) Settle(nullptr);
  for (auto& [key, link] : FLinks) link.Finish(LastMs);
}

}  // namespace history
