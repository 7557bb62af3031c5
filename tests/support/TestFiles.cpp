// Temporary folders and byte-exact file access for tests. Entry point:
// CTempDir. Costs O(data).
#include "TestFiles.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define MUFFRA_TEST_PID _getpid()
#else
#include <unistd.h>
#define MUFFRA_TEST_PID getpid()
#endif

namespace testsupport {

// The name joins process id, clock ticks and a counter, so parallel test processes and objects
// made in the same tick get different folders.
CTempDir::CTempDir() {
  static std::atomic<unsigned> s_nCounter{0};
  const auto nTicks = std::chrono::steady_clock::now().time_since_epoch().count();
  for (int nTry = 0; nTry < 100; ++nTry) {
    std::filesystem::path candidate =
        std::filesystem::temp_directory_path() /
        ("muffra-test-" + std::to_string(MUFFRA_TEST_PID) + "-" + std::to_string(nTicks) + "-" +
         std::to_string(s_nCounter++));
    std::error_code error;
    // Returns false without an error when the folder already exists, so m_path only takes a folder
    // this call made, and the destructor's remove_all cannot hit another's.
    if (std::filesystem::create_directory(candidate, error)) {
      m_path = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

CTempDir::~CTempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor; the folder
  // then stays behind.
  std::error_code error;
  std::filesystem::remove_all(m_path, error);
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  // Binary mode stops Windows from turning "\n" into "\r\n".
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives an empty string, just as an empty file does.
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
