// Comparing folder names: the one place where two folders are found to be
// the same, for every platform. Entry point: SameFolder. Cost: O(path
// length) plus at most two status queries per name.
#include <filesystem>
#include <system_error>

#include "Platform.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// `name` as a path without its trailing separators (a root keeps its own),
// the current folder for an empty name. A trailing separator makes some
// systems' comparison fail (std::filesystem::equivalent under wine).
fs::path FolderPath(std::string name) {
  while (name.size() > 1 && (name.back() == '/' || name.back() == PATH_SEPARATOR)) {
    const char chBefore = name[name.size() - 2];
    if (chBefore == ':') break;  // "C:\" is a root
    name.pop_back();
  }
  return fs::path(name.empty() ? std::string(".") : name);
}

}  // namespace

bool SameFolder(const std::string& left, const std::string& right) {
  const fs::path leftPath = FolderPath(left);
  const fs::path rightPath = FolderPath(right);
  std::error_code error;
  const bool bSame = fs::equivalent(leftPath, rightPath, error);
  if (!error) return bSame;
  // One of them does not exist (yet): the names, made absolute and normal.
  std::error_code leftError;
  std::error_code rightError;
  const fs::path leftFull = fs::weakly_canonical(fs::absolute(leftPath, leftError), leftError);
  const fs::path rightFull = fs::weakly_canonical(fs::absolute(rightPath, rightError), rightError);
  if (leftError || rightError) return false;
  return FolderPath(leftFull.lexically_normal().string()) == FolderPath(rightFull.lexically_normal().string());
}

}  // namespace platform
