// A folder of a test's own to work in, so that the exception report files
// a failure may leave are counted and removed with it.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "Process.h"

class TScratchFolder {
 public:
  /// Makes the folder and makes it the current directory.
  TScratchFolder() {
    char pattern[] = "/tmp/vorlind-udp-XXXXXX";
    if (!mkdtemp(pattern) || !getcwd(FHome, sizeof FHome) || chdir(pattern) != 0) {
      throw std::runtime_error("cannot make a scratch folder");
    }
    Path = pattern;
  }
  /// Goes back to the former directory and removes the folder.
  ~TScratchFolder() {
    if (chdir(FHome) != 0) return;
    Shell("rm -rf '" + Path + "'");
  }
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;

  /// Names of the report files in the folder ("E!..." by default).
  std::vector<std::string> ReportFiles() const {
    std::vector<std::string> names;
    DIR* folder = opendir(Path.c_str());
    while (const dirent* entry = folder ? readdir(folder) : nullptr) {
      if (std::string(entry->d_name).rfind("E!", 0) == 0) names.push_back(entry->d_name);
    }
    if (folder) closedir(folder);
    return names;
  }

  std::string Path;

 private:
  char FHome[4096] = {};
};
