// Locating, reading and splitting the list files. Entry point: LoadListFile.
// A file is read with one request into one buffer and split in a single pass;
// each entry is copied once into its slot: O(file size).
#include "ListFiles.h"

#include <cstring>

#include "Platform.h"

namespace {

bool IsSeparator(char ch) { return ch == '\r' || ch == '\n' || ch == '\x1A'; }

}  // namespace

std::string CutToDirectory(const std::string& path, char chSeparator) {
  const std::size_t nLast = path.rfind(chSeparator);
  if (nLast == std::string::npos) return std::string();
  return path.substr(0, nLast + 1);
}

std::string GetExeDirectory() {
  const std::string path = platform::GetExecutablePath();
  if (path.size() >= EXE_PATH_BUFFER_SIZE) return std::string();
  return CutToDirectory(path, platform::PATH_SEPARATOR);
}

bool ReadWholeFile(const std::string& path, std::vector<char>& bytes) {
  return platform::ReadFileBytes(path, bytes);
}

void SplitLines(std::vector<char>& bytes, std::vector<std::string>& list) {
  // A closing separator makes the last piece end like every other one.
  bytes.push_back('\r');
  const std::size_t nSize = bytes.size();
  char* const pBytes = bytes.data();

  list.clear();
  list.reserve(nSize / 60);
  std::size_t nStart = 0;
  std::size_t k = 0;
  while (k < nSize) {
    if (!IsSeparator(pBytes[k])) {
      ++k;
      continue;
    }
    // The piece [nStart, k) ends here; its entry stops at its first NUL.
    pBytes[k] = '\0';
    list.emplace_back(pBytes + nStart, std::strlen(pBytes + nStart));
    ++k;
    while (k < nSize && IsSeparator(pBytes[k])) ++k;
    nStart = k;
  }
}

void LoadListFile(const std::string& path, std::vector<std::string>& list) {
  std::vector<char> bytes;
  if (!ReadWholeFile(path, bytes)) return;
  bytes.push_back('\0');
  SplitLines(bytes, list);
}

void ConvertEntryCodePage(std::string& entry) {
  for (char& ch : entry) {
    if (static_cast<unsigned char>(ch) == 0xFC) ch = static_cast<char>(0x81);
  }
}
