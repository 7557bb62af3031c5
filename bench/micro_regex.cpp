// Micro-benchmarks of the expression engine and the exact stage: compiling the
// patterns of bench/lists/MuffraLinesRE.txt, deciding typical build-log lines
// and 4095-byte lines (typical and adversarial) one pattern at a time
// (CRegPattern::IsMatch, regexec) and with the set matcher (one line at a
// time and in batches), and the exact-list look-up. Entry point:
// BENCHMARK_MAIN (run build/bench/bench_regex,
// e.g. with --benchmark_filter=Set). Each benchmark reports time per line or
// per pattern; compare runs side by side, never against fixed numbers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Filter.h"
#include "FilterBudgets.h"
#include "ListFiles.h"
#include "PatternStage.h"
#include "RegBudgets.h"
#include "RegPattern.h"
#include "RegProgram.h"
#include "RegSet.h"
#include "RegTextSet.h"

namespace {

// Lines as the corpus has them: most are quieted by the benchmark lists, the
// warnings, failures and odd lines are kept.
const char* const TYPICAL_LINES[] = {
    "[ 42%] Building CXX object src/core/CMakeFiles/core.dir/parser.cpp.o",
    "[123/456] Building CXX object engine/CMakeFiles/render.dir/render/mesh_cache.cc.o",
    "make[2]: Entering directory '/home/dev/work/proj/build'",
    "Get:12 http://deb.debian.org/debian bookworm/main amd64 libssl3 amd64 3.0.11-1 [2025 kB]",
    "Unpacking libssl3:amd64 (3.0.11-1) ...",
    "npm http fetch GET 200 https://registry.npmjs.org/react 143ms (cache hit)",
    "Requirement already satisfied: urllib3 in /usr/lib/python3/dist-packages (1.26.12)",
    "In file included from src/net/http/client.h:12,",
    "                 from src/net/http/client.cpp:3:",
    "src/ui/widgets/button.cpp:88:17: warning: unused variable 'nWidth' [-Wunused-variable]",
    "   88 |     int nWidth = 5;",
    "      |         ^~~~~~",
    "src/io/reader.cpp:140:5: error: 'readAll' was not declared in this scope",
    "[ RUN      ] ParserTest.HandlesEmptyInput",
    "[       OK ] ParserTest.HandlesEmptyInput (0 ms)",
    "[  FAILED  ] ParserTest.RejectsGarbage (3 ms)",
    " 12/42 Test #12: codec_test .......................   Passed    0.02 sec",
    "tests/test_codec.py::test_roundtrip PASSED                             [ 45%]",
    "2026-12-15T04:01:02.123Z DEBUG [worker-1] cache hit for key sessions:4242",
    "2026-12-15T04:01:02.456Z WARN  [db] slow query (812 ms): SELECT * FROM users",
    "collect2: error: ld returned 1 exit status",
    "+ cmake --build build -j2",
    "Reading package lists... Done",
    "",
};

std::vector<std::string> LoadBenchList(const char* pszName) {
  std::vector<std::string> list;
  LoadListFile(std::string(MUFFRA_SOURCE_DIR) + "/bench/lists/" + pszName, list);
  if (list.empty()) throw std::runtime_error(std::string("cannot read bench/lists/") + pszName);
  return list;
}

std::vector<std::string> PatternList() {
  std::vector<std::string> list = LoadBenchList("MuffraLinesRE.txt");
  std::vector<std::string> nonEmpty;
  for (std::string& entry : list) {
    if (!entry.empty()) nonEmpty.push_back(std::move(entry));
  }
  return nonEmpty;
}

std::vector<std::string> TypicalLines() { return {std::begin(TYPICAL_LINES), std::end(TYPICAL_LINES)}; }

// 4095-byte lines: a kept line of words and numbers, and a long progress line
// redrawn with CRs, as the corpus has them.
std::vector<std::string> LongLines() {
  std::string words;
  for (int i = 0; words.size() < 4095; ++i) words += "token" + std::to_string(i * 7919 % 1000) + " ";
  words.resize(4095);
  std::string progress;
  for (int pct = 0; progress.size() < 4095; ++pct) {
    progress += "Receiving objects: " + std::to_string(pct % 100) + "% (" + std::to_string(pct * 37) + "/3700)\r";
  }
  progress.resize(4095);
  return {words, progress};
}

// Rewrites and compiles every pattern of the benchmark list once per
// iteration, as building a CRegProgram from an entry does.
void BM_CompileTypical(benchmark::State& state) {
  const std::vector<std::string> patterns = PatternList();
  for (auto _ : state) {
    for (const std::string& pattern : patterns) {
      CRegProgram program(pattern.c_str());
      benchmark::DoNotOptimize(program.m_pProgram.get());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * patterns.size()));
  state.SetLabel("items = patterns");
}
BENCHMARK(BM_CompileTypical);

std::vector<std::unique_ptr<CRegPattern>> BuildPatterns(const std::vector<std::string>& patterns) {
  std::vector<std::unique_ptr<CRegPattern>> built;
  for (const std::string& pattern : patterns) built.push_back(std::make_unique<CRegPattern>(pattern.c_str()));
  return built;
}

// Every line decided once per iteration (decide(line) -> bool); items are
// lines, bytes their bytes.
template <class TDecide>
void RunOverLines(benchmark::State& state, const std::vector<std::string>& lines, TDecide&& decide) {
  std::int64_t nBytes = 0;
  for (const std::string& line : lines) nBytes += static_cast<std::int64_t>(line.size());
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(decide(line));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * lines.size()));
  state.SetBytesProcessed(state.iterations() * nBytes);
  state.SetLabel("items = lines");
}

// The built patterns asked in list order up to the first match.
void RunListOverLines(benchmark::State& state, std::vector<std::unique_ptr<CRegPattern>>& built,
                      const std::vector<std::string>& lines) {
  RunOverLines(state, lines, [&](const std::string& line) {
    for (auto& pPattern : built) {
      if (pPattern->IsMatch(line.c_str())) return true;
    }
    return false;
  });
}

// The benchmark list one pattern at a time, in list order up to the first
// match (patterns built once), against typical lines.
void BM_IsMatchListTypical(benchmark::State& state) {
  auto built = BuildPatterns(PatternList());
  RunListOverLines(state, built, TypicalLines());
}
BENCHMARK(BM_IsMatchListTypical);

// The same against 4095-byte lines.
void BM_IsMatchListLong(benchmark::State& state) {
  auto built = BuildPatterns(PatternList());
  RunListOverLines(state, built, LongLines());
}
BENCHMARK(BM_IsMatchListLong);

// Builds the set matcher of the whole benchmark list (start-up cost).
void BM_SetBuild(benchmark::State& state) {
  const std::vector<std::string> patterns = PatternList();
  for (auto _ : state) {
    CRegSetMatcher matcher = regcompileset(patterns);
    benchmark::DoNotOptimize(matcher.regshardcount());
  }
}
BENCHMARK(BM_SetBuild);

void RunSetOverLines(benchmark::State& state, CRegSetMatcher& matcher, const std::vector<std::string>& lines) {
  RunOverLines(state, lines, [&](const std::string& line) { return matcher.regsetmatch(line.c_str(), line.size()); });
}

// The whole benchmark list against typical lines (warm state cache).
void BM_SetMatchTypical(benchmark::State& state) {
  CRegSetMatcher matcher = regcompileset(PatternList());
  RunSetOverLines(state, matcher, TypicalLines());
}
BENCHMARK(BM_SetMatchTypical);

// The whole benchmark list against 4095-byte lines.
void BM_SetMatchLong(benchmark::State& state) {
  CRegSetMatcher matcher = regcompileset(PatternList());
  RunSetOverLines(state, matcher, LongLines());
}
BENCHMARK(BM_SetMatchLong);

// The same lines decided together in batches of DECIDE_BATCH_LINES, as the
// read loop asks (regsetmatchbatch: several lines walked in lock step).
void RunSetBatchesOverLines(benchmark::State& state, CRegSetMatcher& matcher, const std::vector<std::string>& lines) {
  std::int64_t nBytes = 0;
  std::vector<const char*> subjects;
  std::vector<std::size_t> lengths;
  for (const std::string& line : lines) {
    nBytes += static_cast<std::int64_t>(line.size());
    subjects.push_back(line.c_str());
    lengths.push_back(line.size());
  }
  std::unique_ptr<bool[]> results(new bool[DECIDE_BATCH_LINES]);
  for (auto _ : state) {
    for (std::size_t i = 0; i < lines.size(); i += DECIDE_BATCH_LINES) {
      const std::size_t n = std::min(DECIDE_BATCH_LINES, lines.size() - i);
      matcher.regsetmatchbatch(subjects.data() + i, lengths.data() + i, n, results.get());
      benchmark::DoNotOptimize(results.get());
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * lines.size()));
  state.SetBytesProcessed(state.iterations() * nBytes);
  state.SetLabel("items = lines");
}

void BM_SetBatchTypical(benchmark::State& state) {
  CRegSetMatcher matcher = regcompileset(PatternList());
  RunSetBatchesOverLines(state, matcher, TypicalLines());
}
BENCHMARK(BM_SetBatchTypical);

void BM_SetBatchLong(benchmark::State& state) {
  CRegSetMatcher matcher = regcompileset(PatternList());
  RunSetBatchesOverLines(state, matcher, LongLines());
}
BENCHMARK(BM_SetBatchLong);

// Adversarial patterns for a backtracking matcher, each on the 4095-byte
// subject that makes it explore the most; none matches.
// pszUnit null: fresh pseudo-random lines of the letters a and b, so that
// no cache of matcher states carries over from one line to the next.
struct SAdversarial {
  const char* pszName;
  const char* pszPattern;
  const char* pszUnit;
};
const SAdversarial ADVERSARIAL[] = {
    {"(a|a)*b", "(a|a)*b", "a"},
    {"(a+)+b", "(a+)+b", "a"},
    {"(x+x+)+y", "(x+x+)+y", "x"},
    {"(.*a)+b", "(.*a)+b", "a"},
    {"(a|b|ab)*c", "(a|b|ab)*c", "ab"},
    {".*.*.*.*x", ".*.*.*.*x", "y"},
    {".*,.*,.*,.*,.*,[;]", ".*,.*,.*,.*,.*,[;]", ","},
    {"(\\<word+ *)+[;]", "(\\<[A-Za-z0-9_]+[ ]*)+[;]", "word "},
    // A new combination of pending matches at every byte: a DFA needs 2^21 states.
    {"a.{20}z", "a....................z", nullptr},
};

// The subjects of an entry: one line repeated, or nCount random lines.
std::vector<std::string> Subjects(const SAdversarial& entry, std::size_t nCount) {
  std::vector<std::string> subjects;
  if (entry.pszUnit != nullptr) {
    std::string text;
    while (text.size() < 4095) text += entry.pszUnit;
    text.resize(4095);
    subjects.push_back(text);
    return subjects;
  }
  std::uint32_t nState = 12345;
  for (std::size_t i = 0; i < nCount; ++i) {
    std::string text(4095, 'a');
    for (char& ch : text) {
      nState = nState * 1664525u + 1013904223u;
      ch = (nState >> 24) & 1 ? 'b' : 'a';
    }
    subjects.push_back(text);
  }
  return subjects;
}

// One adversarial pattern, one regexec per iteration on its 4095-byte subject.
void BM_RegexecAdversarial(benchmark::State& state) {
  const SAdversarial& entry = ADVERSARIAL[state.range(0)];
  CRegProgram program(entry.pszPattern);
  const std::string subject = Subjects(entry, 1).front();
  for (auto _ : state) benchmark::DoNotOptimize(regexec(subject.c_str(), program));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(subject.size()));
  state.SetLabel(entry.pszName);
}
BENCHMARK(BM_RegexecAdversarial)->DenseRange(0, static_cast<int>(std::size(ADVERSARIAL)) - 1)->Unit(benchmark::kMicrosecond);

void BM_SetMatchAdversarial(benchmark::State& state) {
  const SAdversarial& entry = ADVERSARIAL[state.range(0)];
  CRegSetMatcher matcher = regcompileset(std::vector<std::string>{entry.pszPattern});
  RunSetOverLines(state, matcher, Subjects(entry, 64));
  state.SetLabel(entry.pszName);
}
BENCHMARK(BM_SetMatchAdversarial)->DenseRange(0, static_cast<int>(std::size(ADVERSARIAL)) - 1)->Unit(benchmark::kMicrosecond);

// The pattern stage as the filter runs it, over typical and 4095-byte lines.
void RunStageOverLines(benchmark::State& state, const std::vector<std::string>& lines) {
  CPatternStage stage(LoadBenchList("MuffraLinesRE.txt"));
  RunOverLines(state, lines,
               [&](const std::string& line) { return stage.MatchesPatternList(line.c_str(), line.size()); });
}
void BM_PatternStageTypical(benchmark::State& state) { RunStageOverLines(state, TypicalLines()); }
BENCHMARK(BM_PatternStageTypical);
void BM_PatternStageLong(benchmark::State& state) { RunStageOverLines(state, LongLines()); }
BENCHMARK(BM_PatternStageLong);

// The exact-list look-up over typical lines.
void BM_ExactList(benchmark::State& state) {
  const CExactList exactList(LoadBenchList("MuffraLines.txt"));
  const std::vector<std::string> lines = TypicalLines();
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(exactList.MatchesExactList(line.c_str(), line.size()));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * lines.size()));
  state.SetLabel("items = lines");
}
BENCHMARK(BM_ExactList);

// The exact-list look-up when every line has to be hashed and probed: a list
// of 1,000 (in cache) or 100,000 numbered variants of the typical lines, looked up with lines of
// the same lengths, half of them in the list in other letter case and half
// one byte off.
void BM_ExactListEveryLineProbed(benchmark::State& state) {
  std::vector<std::string> entries;
  std::vector<std::string> lines;
  const std::vector<std::string> typical = TypicalLines();
  for (std::size_t k = 0; entries.size() < static_cast<std::size_t>(state.range(0)); ++k) {
    std::string entry = typical[k % typical.size()] + " #" + std::to_string(k);
    std::string line = entry;
    for (char& ch : line) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    if (k % 2 != 0) line[line.size() / 2] = '~';
    entries.push_back(std::move(entry));
    if (k % 10 == 0) lines.push_back(std::move(line));
  }
  const CExactList exactList(entries);
  std::size_t nBytes = 0;
  for (const std::string& line : lines) nBytes += line.size();
  for (auto _ : state) {
    for (const std::string& line : lines) benchmark::DoNotOptimize(exactList.MatchesExactList(line.c_str(), line.size()));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * lines.size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * nBytes));
  state.SetLabel("items = lines");
}
BENCHMARK(BM_ExactListEveryLineProbed)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
