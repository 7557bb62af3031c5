// The executable's folder and the path helpers. Entry point: GetExeDirectory.
// The platform gives the executable's full path (of any length); the folder is
// that path cut after its last separator: O(path length).
#include "ExeDirectory.h"

#include "Platform.h"

std::string CutToDirectory(const std::string& path, char chSeparator) {
  const std::size_t nLast = path.rfind(chSeparator);
  if (nLast == std::string::npos) return std::string();
  return path.substr(0, nLast + 1);
}

std::string GetExeDirectory() {
  return CutToDirectory(platform::GetExecutablePath(), platform::PATH_SEPARATOR);
}

std::string WithSeparator(std::string directory) {
  if (!directory.empty() && directory.back() != '/' && directory.back() != platform::PATH_SEPARATOR) {
    directory += platform::PATH_SEPARATOR;
  }
  return directory;
}
