// Files with DOS-style names under a root directory: backslashes become
// slashes, a drive letter is dropped, and each part of the path is matched
// without regard to case when the exact name does not exist.
#pragma once

#include <set>
#include <string>

#include "platform/platform.h"

namespace platform {

// The host path for a DOS name, resolved below `root` ("" = current directory).
std::string ResolveDosName(const std::string& root, const std::string& dosName);

class DosFiles : public Files {
 public:
  explicit DosFiles(std::string root = "") : root_(std::move(root)) {}
  bool Exists(const std::string& dosName) override;
  bool ReadText(const std::string& dosName, std::size_t maxBytes, std::string& bytes,
                std::string& error) override;
  std::unique_ptr<RecordFile> OpenRecordFile(const std::string& dosName,
                                             std::string& error) override;

 private:
  std::string root_;
  // Record files whose lock someone else held past the bound this run.
  std::set<std::string> unlockable_;
};

}  // namespace platform
