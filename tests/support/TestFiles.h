// File helpers for tests: a temporary folder that removes itself, and whole
// byte-exact file writes and reads. Entry point: CTempDir. Costs O(data).
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// A fresh, empty, uniquely named folder under the system's temporary folder;
// removed with everything in it when the object ends.
class CTempDir {
 public:
  CTempDir();
  CTempDir(const CTempDir&) = delete;
  CTempDir& operator=(const CTempDir&) = delete;
  ~CTempDir();

  const std::filesystem::path& Path() const { return m_path; }
  // The folder's path followed by `name`, as a string.
  std::string File(const std::string& name) const { return (m_path / name).string(); }

 private:
  std::filesystem::path m_path;
};

// Writes `bytes` exactly (binary), replacing the file.
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);
// The file's bytes exactly; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& path);

}  // namespace testsupport
