// Two writers of one folder of lists at once, as processes: pairs of
// `muffra-check --suggest --append` and pairs of `--init --force` started
// together on the same folder. Each pair must end as if the two had run one
// after the other: no appended entry lost, never the exact list of one run
// beside the pattern list of the other, FILE.bak the lists just before the
// second run replaced them, no temporary file left. Many pairs run at once,
// each on a folder of its own. POSIX only (child processes of the test
// support); the lock itself is tested on both platforms in listlock_test.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Filter.h"
#include "ListWriter.h"
#include "support/ProcessRunner.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// Pairs in all, and pairs started at the same time (each on its own folder).
constexpr std::size_t PAIRS = 100;
constexpr std::size_t PAIRS_AT_ONCE = 10;

std::string Checker() { return (fs::path(MUFFRA_EXE_PATH).parent_path() / "muffra-check").string(); }

// The lines of a list file, each without its line end.
std::vector<std::string> Lines(const fs::path& path) {
  std::vector<std::string> lines;
  const std::string bytes = testsupport::ReadFileBytes(path);
  for (std::size_t nStart = 0; nStart < bytes.size();) {
    std::size_t nEnd = bytes.find('\n', nStart);
    if (nEnd == std::string::npos) nEnd = bytes.size();
    lines.push_back(bytes.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  return lines;
}

bool HoldsTemporaryFiles(const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".new-") != std::string::npos || name.find(".bak-") != std::string::npos ||
        name.find(".old-") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// One writer of a pair: its arguments and standard input.
struct CWriter {
  std::vector<std::string> m_argv;
  std::string m_input;
};

// Runs `pairs` (two writers each) PAIRS_AT_ONCE pairs at a time, both
// writers of a pair started together, and hands back their results in order.
std::vector<testsupport::CProcessResult> RunPairs(const std::vector<std::pair<CWriter, CWriter>>& pairs,
                                                  const std::string& workDir) {
  std::vector<testsupport::CProcessResult> results;
  for (std::size_t nFirst = 0; nFirst < pairs.size(); nFirst += PAIRS_AT_ONCE) {
    std::vector<std::unique_ptr<testsupport::CChildProcess>> children;
    for (std::size_t n = nFirst; n < pairs.size() && n < nFirst + PAIRS_AT_ONCE; ++n) {
      for (const CWriter* pWriter : {&pairs[n].first, &pairs[n].second}) {
        children.push_back(std::make_unique<testsupport::CChildProcess>());
        if (!children.back()->Start(pWriter->m_argv, workDir)) return {};
      }
    }
    for (std::size_t n = 0; n < children.size(); ++n) {
      const std::pair<CWriter, CWriter>& pair = pairs[nFirst + n / 2];
      children[n]->Write(n % 2 == 0 ? pair.first.m_input : pair.second.m_input);
    }
    for (auto& pChild : children) results.push_back(pChild->Finish());
  }
  return results;
}

// Six lines of one message with a varying number: one suggested pattern
// that holds `word`.
std::string Log(const std::string& word) {
  std::string log;
  for (int n = 1; n <= 6; ++n) log += "fetching module " + word + " part " + std::to_string(n * 7) + "\n";
  return log;
}

TEST(ConcurrentWriters, TwoAppendsAtOnceLoseNoEntry) {
  const testsupport::CTempDir root;
  const std::string first = "^keep-this-first$";
  std::vector<std::pair<CWriter, CWriter>> pairs;
  for (std::size_t n = 0; n < PAIRS; ++n) {
    const fs::path folder = root.Path() / ("pair" + std::to_string(n));
    fs::create_directories(folder);
    testsupport::WriteFileBytes(folder / PATTERN_LIST_NAME, first + "\n");
    auto writer = [&folder](const std::string& word) {
      return CWriter{{Checker(), "--suggest", "--append", "--lists", folder.string()}, Log(word)};
    };
    pairs.emplace_back(writer("alpha"), writer("bravo"));
  }
  const std::vector<testsupport::CProcessResult> results = RunPairs(pairs, root.Path().string());
  if (results.empty()) GTEST_SKIP() << "processes cannot be started here";
  std::size_t nLost = 0;
  for (std::size_t n = 0; n < PAIRS; ++n) {
    SCOPED_TRACE("pair " + std::to_string(n));
    for (const testsupport::CProcessResult* pRun : {&results[2 * n], &results[2 * n + 1]}) {
      EXPECT_EQ(pRun->nExitStatus, 0) << pRun->strStderr;
      EXPECT_NE(pRun->strStdout.find("muffra-check: appended 1 pattern to "), std::string::npos) << pRun->strStdout;
    }
    const fs::path folder = root.Path() / ("pair" + std::to_string(n));
    // Both entries after the first, in the order the runs took turns; the
    // copy is the list before the second run: the first entry and the
    // first run's.
    const std::vector<std::string> list = Lines(folder / PATTERN_LIST_NAME);
    const std::vector<std::string> copy = Lines(folder / (std::string(PATTERN_LIST_NAME) + ".bak"));
    auto holds = [](const std::string& line, const char* pszWord) { return line.find(pszWord) != std::string::npos; };
    const bool bWhole = list.size() == 3 && list[0] == first &&
                        ((holds(list[1], "alpha") && holds(list[2], "bravo")) ||
                         (holds(list[1], "bravo") && holds(list[2], "alpha")));
    if (!bWhole) ++nLost;
    EXPECT_TRUE(bWhole) << testsupport::ReadFileBytes(folder / PATTERN_LIST_NAME);
    if (bWhole) {
      EXPECT_EQ(copy, std::vector<std::string>({list[0], list[1]}));
    }
    EXPECT_FALSE(HoldsTemporaryFiles(folder));
    // The lock file stays, empty.
    EXPECT_TRUE(fs::is_regular_file(folder / LIST_LOCK_NAME));
  }
  EXPECT_EQ(nLost, 0u) << "pairs that lost an entry, of " << PAIRS;
}

TEST(ConcurrentWriters, TwoInitsAtOnceLeaveTheListsOfOneAndTheCopiesOfTheOther) {
#ifdef _WIN32
  GTEST_SKIP() << "the test support starts child processes on POSIX only";
#endif
  // A scratch install: muffra-check beside ../share/muffra/presets with two
  // presets.
  const testsupport::CTempDir root;
  const fs::path bin = root.Path() / "bin";
  fs::create_directories(bin);
  fs::copy_file(Checker(), bin / "muffra-check");
  const std::string checker = (bin / "muffra-check").string();
  struct CPair {
    std::string m_exact, m_patterns;
    bool operator==(const CPair& other) const { return m_exact == other.m_exact && m_patterns == other.m_patterns; }
  };
  const CPair one{"one exact entry", "^one pattern\n"};
  const CPair two{"two exact entry", "^two pattern\n"};
  for (const auto& [name, pair] : {std::pair{"one", one}, std::pair{"two", two}}) {
    const fs::path preset = root.Path() / "share" / "muffra" / "presets" / name;
    fs::create_directories(preset);
    testsupport::WriteFileBytes(preset / EXACT_LIST_NAME, pair.m_exact);
    testsupport::WriteFileBytes(preset / PATTERN_LIST_NAME, pair.m_patterns);
  }
  std::vector<std::pair<CWriter, CWriter>> pairs;
  for (std::size_t n = 0; n < PAIRS; ++n) {
    const fs::path folder = root.Path() / ("pair" + std::to_string(n));
    fs::create_directories(folder);
    testsupport::WriteFileBytes(folder / EXACT_LIST_NAME, "the user's own entry");
    testsupport::WriteFileBytes(folder / PATTERN_LIST_NAME, "^the user's own pattern\n");
    auto writer = [&](const char* pszPreset) {
      return CWriter{{checker, "--init", pszPreset, "--force", "--lists", folder.string()}, ""};
    };
    pairs.emplace_back(writer("one"), writer("two"));
  }
  const std::vector<testsupport::CProcessResult> results = RunPairs(pairs, root.Path().string());
  if (results.empty()) GTEST_SKIP() << "processes cannot be started here";
  std::size_t nMixed = 0;
  for (std::size_t n = 0; n < PAIRS; ++n) {
    SCOPED_TRACE("pair " + std::to_string(n));
    for (const testsupport::CProcessResult* pRun : {&results[2 * n], &results[2 * n + 1]}) {
      EXPECT_EQ(pRun->nExitStatus, 0) << pRun->strStdout << pRun->strStderr;
    }
    const fs::path folder = root.Path() / ("pair" + std::to_string(n));
    auto read = [&folder](const char* pszSuffix) {
      return CPair{testsupport::ReadFileBytes(folder / (std::string(EXACT_LIST_NAME) + pszSuffix)),
                   testsupport::ReadFileBytes(folder / (std::string(PATTERN_LIST_NAME) + pszSuffix))};
    };
    const CPair lists = read("");
    const CPair copies = read(".bak");
    // The second run's lists, and as copies the first run's.
    const bool bWhole = (lists == one && copies == two) || (lists == two && copies == one);
    if (!bWhole) ++nMixed;
    EXPECT_TRUE(bWhole) << "lists: " << lists.m_exact << " | " << lists.m_patterns << "; copies: " << copies.m_exact
                        << " | " << copies.m_patterns;
    EXPECT_FALSE(HoldsTemporaryFiles(folder));
  }
  EXPECT_EQ(nMixed, 0u) << "pairs left mixed, of " << PAIRS;
}

}  // namespace
