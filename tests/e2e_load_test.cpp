// End to end, loading lists under an address-space limit (POSIX): the built
// filter and muffra-check, copied beside lists that hold one huge entry (or
// many medium ones) among small ones, started through the execwith helper
// with RLIMIT_AS set. Loading costs about the list file once plus what the
// kept entries compile to, and an entry that is refused, or that memory runs
// out for, costs that entry alone: the small entries still apply, and
// muffra-check names the entry it refused. Not under AddressSanitizer, whose
// shadow memory needs far more address space than any limit here.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "support/ProcessRunner.h"
#include "support/Sanitizers.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CProcessResult;

#if !defined(_WIN32) && !defined(MUFFRA_UNDER_ASAN)

// The size of the huge entry, and the address space both programs get: the
// file once and again, and room for the program itself. Loading as the
// filter once did (the file copied, its entries copied twice, a program
// reserve of six bytes per text byte) needs several times more.
constexpr std::size_t HUGE_BYTES = std::size_t{32} << 20;
constexpr std::size_t ADDRESS_LIMIT = 2 * HUGE_BYTES + (std::size_t{24} << 20);

// Random lowercase words: each letter of a pattern becomes a set of its two
// cases, so a program is several times its text.
std::string Words(std::mt19937& random, std::size_t nBytes) {
  std::string text;
  while (text.size() < nBytes) text += (random() % 6 == 0) ? ' ' : static_cast<char>('a' + random() % 26);
  return text;
}

struct SLoadCase {
  const char* pszName;
  bool bPatterns;       // the odd entries are in MuffraLinesRE.txt, else in MuffraLines.txt
  std::string middle;   // what stands between the small entries
  const char* pszNamed;  // what muffra-check says of the entry on line 2 (empty: nothing)
};

TEST(LoadWithinBudget, SmallEntriesApplyBesideHugeOnesUnderAnAddressLimit) {
  std::mt19937 random(11);
  std::string medium;
  // Many medium entries whose programs (about 6 bytes per letter) together
  // pass the limit, although the file does not.
  for (int i = 0; i < 6000; ++i) medium += Words(random, 4000) + "\n";
  const SLoadCase cases[] = {
      {"a pattern too long to compile", true, std::string(HUGE_BYTES, '~') + "\n",
       "MuffraLinesRE.txt:2: error: pattern does not compile (regexp too big), so it never matches"},
      {"a pattern too long, with a syntax error", true, "(" + std::string(HUGE_BYTES, '~') + "\n",
       "MuffraLinesRE.txt:2: error: pattern does not compile (regexp too big), so it never matches"},
      {"many medium patterns", true, medium, ""},
      {"a huge exact entry", false, std::string(HUGE_BYTES, '~') + "\n", ""},
  };
  const std::string checker = (fs::path(MUFFRA_EXE_PATH).parent_path() / "muffra-check").string();
  for (const SLoadCase& testCase : cases) {
    SCOPED_TRACE(testCase.pszName);
    testsupport::CTempDir folder;
    const std::string filter = folder.File("muffra");
    fs::copy_file(MUFFRA_EXE_PATH, filter);
    fs::copy_file(checker, folder.File("muffra-check"));
    // The small entries before and after the large ones, in the list under
    // test; the other list drops a line of its own.
    const std::string list = "drop\n" + testCase.middle + "also";
    testsupport::WriteFileBytes(folder.Path() / (testCase.bPatterns ? "MuffraLinesRE.txt" : "MuffraLines.txt"), list);
    if (testCase.bPatterns) {
      testsupport::WriteFileBytes(folder.Path() / "MuffraLines.txt", "other line");
    } else {
      testsupport::WriteFileBytes(folder.Path() / "MuffraLinesRE.txt", "^other");
    }
    const std::string input = "drop\nkeep\nalso\nother line\nlast\n";
    const std::vector<std::string> limit{std::string(MUFFRA_TOOLS_DIR) + "/execwith", "--address-limit",
                                         std::to_string(ADDRESS_LIMIT)};

    std::vector<std::string> argv = limit;
    argv.push_back(filter);
    const CProcessResult filtered = testsupport::RunProcess(argv, input, folder.Path().string());
    ASSERT_TRUE(filtered.bStarted);
    EXPECT_EQ(filtered.strStdout, "keep\nlast\n");
    EXPECT_EQ(filtered.strStderr, "");
    EXPECT_EQ(filtered.nExitStatus, 0);

    const std::string where = testCase.bPatterns ? "MuffraLinesRE.txt" : "MuffraLines.txt";
    argv = limit;
    argv.insert(argv.end(), {folder.File("muffra-check"), "--explain"});
    const CProcessResult explained = testsupport::RunProcess(argv, input, folder.Path().string());
    const std::string lastLine = testCase.bPatterns ? std::to_string(testCase.middle.size() == medium.size() ? 6002 : 3)
                                                    : "3";
    EXPECT_EQ(explained.strStdout, folder.File(where) + ":1: drop\nkept: keep\n" + folder.File(where) + ":" +
                                       lastLine + ": also\n" +
                                       folder.File(testCase.bPatterns ? "MuffraLines.txt" : "MuffraLinesRE.txt") +
                                       ":1: other line\nkept: last\n");
    EXPECT_EQ(explained.nExitStatus, 0) << explained.strStderr;

    argv = limit;
    argv.push_back(folder.File("muffra-check"));
    const CProcessResult checked = testsupport::RunProcess(argv, "", folder.Path().string());
    EXPECT_EQ(checked.strStderr, "");
    if (*testCase.pszNamed != '\0') {
      EXPECT_NE(checked.strStdout.find(folder.Path().string() + "/" + testCase.pszNamed), std::string::npos)
          << checked.strStdout;
    }
    EXPECT_EQ(checked.strStdout.find("out of memory"), std::string::npos) << checked.strStdout;
  }
}

#endif

}  // namespace
