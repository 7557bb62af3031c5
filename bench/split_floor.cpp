// The floor of any line filter, as a benchmark peer: standard input read in
// 1 MiB blocks and cut into lines with memchr, each line counted, nothing
// written. Entry point: main. Cost: one read and one memchr pass over the
// bytes; built by bench/run.py with the system's C++ compiler.
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <vector>

int main() {
  std::vector<char> buffer(std::size_t{1} << 20);
  std::size_t nKept = 0;  // bytes of a line not finished in the last block
  unsigned long long nLines = 0;
  for (;;) {
    const ssize_t nGot = read(0, buffer.data() + nKept, buffer.size() - nKept);
    if (nGot <= 0) break;
    const char* p = buffer.data();
    const char* const pEnd = p + nKept + static_cast<std::size_t>(nGot);
    for (const char* pBreak; (pBreak = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(pEnd - p)))) != nullptr;) {
      ++nLines;
      p = pBreak + 1;
    }
    nKept = static_cast<std::size_t>(pEnd - p);
    if (nKept == buffer.size()) {
      ++nLines;  // a line longer than the block: counted as one, cut
      nKept = 0;
    }
    std::memmove(buffer.data(), p, nKept);
  }
  if (nKept > 0) ++nLines;
  std::printf("%llu\n", nLines);
  return 0;
}
