#include <string>

#include "Platform.h"
#include "PlatformSystem.h"

namespace platform {

namespace {

// A temporary name is taken when another writer of the same process id (in
// another PID namespace) writes the same file, or when a run that was killed
// left one behind; the next number is tried.
constexpr int TemporaryNameAttempts = 100;

std::string TemporaryName(const std::string& path, int attempt) {
  const size_t nameAt = path.find_last_of(FolderSeparators) + 1;  // 0 without a folder
  return path.substr(0, nameAt) + "." + path.substr(nameAt) + "." + std::to_string(ProcessId()) +
         "-" + std::to_string(attempt) + ".tmp";
}

class THeldStopRequests {
 public:
  THeldStopRequests() : FHeld(HoldStopRequests()) {}
  ~THeldStopRequests() { ReleaseStopRequests(FHeld); }
  THeldStopRequests(const THeldStopRequests&) = delete;
  THeldStopRequests& operator=(const THeldStopRequests&) = delete;

 private:
  const uint32_t FHeld;
};

// The whole temporary file takes the name; on every other way out it is
// removed.
TWriteOutcome PlaceTemporary(const std::string& temporary, const std::string& path,
                             TPlacing placing, const std::function<void()>& beforeRename) {
  TWriteOutcome placed;
  try {
    if (beforeRename) beforeRename();
    placed = RenameFile(temporary, path, placing);
  } catch (...) {
    RemoveFile(temporary);
    throw;
  }
  if (placed.Outcome != TCreateOutcome::Created) RemoveFile(temporary);
  return placed;
}

}  // namespace

TWriteOutcome WriteWholeFile(const std::string& path, std::string_view bytes, TPlacing placing,
                             const std::function<void()>& beforeRename) {
  const THeldStopRequests held;
  TWriteOutcome created;
  for (int attempt = 0; attempt < TemporaryNameAttempts; ++attempt) {
    const std::string temporary = TemporaryName(path, attempt);
    created = CreateFlushedFile(temporary, bytes);
    if (created.Outcome == TCreateOutcome::Created)
      return PlaceTemporary(temporary, path, placing, beforeRename);
    if (created.Outcome == TCreateOutcome::Failed) return created;
  }
  return {TCreateOutcome::Failed, created.Error};
}

}  // namespace platform
