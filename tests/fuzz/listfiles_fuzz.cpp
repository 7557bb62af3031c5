// libFuzzer harness for the list file reader: SplitLines on the buffer that
// LoadListFile hands it, LoadListFile itself on a real file, and
// ConvertEntryCodePage. Entry point: LLVMFuzzerTestOneInput. The whole input
// is the bytes of one list file. Checks against a plain model of the format,
// written here byte by byte: the file and one NUL are cut at every maximal
// run of CR, LF and SUB bytes; each piece, taken up to its first NUL, is an
// entry (so a leading run gives an empty first entry, a trailing run an
// empty last one, and an empty file the one empty entry). Also:
// - whatever the list held before is replaced, through SplitLines and
//   through LoadListFile alike; a missing file leaves the list as it was;
// - ConvertEntryCodePage turns every 0xFC into 0x81 and changes no other
//   byte and not the length, on every entry and on the raw bytes (NULs and
//   separators included).
// Cost per input: O(its size) plus writing and reading one small file.
// Build: scripts/fuzz (libFuzzer, clang); the normal build runs the seed
// corpus and the regressions through listfiles_fuzz_replay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "ListFiles.h"

namespace {

void Fail(const char* what) {
  __builtin_printf("disagreement: %s\n", what);
  std::abort();
}

bool IsSeparator(char ch) { return ch == '\r' || ch == '\n' || ch == '\x1A'; }

// The format, one byte at a time: a separator after a non-separator (or at
// the very start) closes the piece; inside a piece, bytes after a NUL are
// dropped; the final piece always exists, since the appended NUL is no
// separator.
std::vector<std::string> ModelEntries(const std::string& file) {
  std::vector<std::string> entries;
  std::string piece;
  bool bInRun = false;
  bool bAfterNul = false;
  const std::string data = file + '\0';
  for (const char ch : data) {
    if (IsSeparator(ch)) {
      if (!bInRun) entries.push_back(piece);
      piece.clear();
      bInRun = true;
      bAfterNul = false;
      continue;
    }
    bInRun = false;
    if (bAfterNul) continue;
    if (ch == '\0') {
      bAfterNul = true;
      continue;
    }
    piece += ch;
  }
  entries.push_back(piece);
  return entries;
}

std::string ModelConvert(std::string text) {
  for (char& ch : text) {
    if (ch == static_cast<char>(0xFC)) ch = static_cast<char>(0x81);
  }
  return text;
}

const std::vector<std::string>& Previous() {
  static const std::vector<std::string> previous = {"left over", "", std::string("\0x", 2)};
  return previous;
}

// A file of this process's own in the temporary folder (a random name, so
// that parallel fuzzing jobs do not share it).
const std::filesystem::path& ScratchFile() {
  static const std::filesystem::path path = [] {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) folder = ".";
    std::random_device random;
    return folder / ("muffra-listfiles-fuzz-" + std::to_string(random()) + std::to_string(random()) + ".txt");
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  if (nSize > (1u << 20)) return 0;
  const std::string file(reinterpret_cast<const char*>(pData), nSize);
  const std::vector<std::string> expected = ModelEntries(file);

  // SplitLines on the buffer as LoadListFile hands it over.
  std::vector<char> bytes(file.begin(), file.end());
  bytes.push_back('\0');
  std::vector<std::string> list = Previous();
  SplitLines(bytes, list);
  if (list != expected) Fail("SplitLines");

  // The code-page conversion, entry by entry and on the raw bytes.
  for (std::string& entry : list) {
    const std::string before = entry;
    ConvertEntryCodePage(entry);
    if (entry != ModelConvert(before)) Fail("ConvertEntryCodePage on an entry");
  }
  std::string raw = file;
  ConvertEntryCodePage(raw);
  if (raw != ModelConvert(file)) Fail("ConvertEntryCodePage on raw bytes");

  // The whole read from a real file, then from a file that is gone.
  const std::filesystem::path& path = ScratchFile();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) return 0;  // no room for the file: nothing to check
  }
  std::vector<std::string> loaded = Previous();
  LoadListFile(path.string(), loaded);
  if (loaded != expected) Fail("LoadListFile");
  std::error_code error;
  std::filesystem::remove(path, error);
  std::vector<std::string> untouched = Previous();
  LoadListFile(path.string(), untouched);
  if (untouched != Previous()) Fail("LoadListFile of a missing file changed the list");
  return 0;
}
