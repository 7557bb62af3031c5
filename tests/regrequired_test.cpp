// The required-byte test of a shard: the needles regfind picks are needed by
// every word the NFA accepts (against an enumeration of the accepted words
// on random small NFAs), and regcontains answers as a plain byte loop on
// every length and alignment, letters in both cases included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "RegRequired.h"

namespace {

// A small NFA built edge by edge, with its byte sets.
struct STestGraph {
  std::size_t nStates = 0;
  std::vector<std::vector<SRegRequiredEdge>> out;
  std::vector<std::uint8_t> accepts;
  std::vector<std::int32_t> starts;
  std::vector<std::uint64_t> setBits;
  std::vector<std::string> setBytes;

  explicit STestGraph(std::size_t n) : nStates(n), out(n), accepts(n, 0) {}
  std::int32_t addset(const std::string& bytes) {
    setBytes.push_back(bytes);
    setBits.resize(setBits.size() + 4, 0);
    std::uint64_t* pBits = &setBits[setBits.size() - 4];
    for (const char ch : bytes) {
      const unsigned b = static_cast<unsigned char>(ch);
      pBits[b >> 6] |= std::uint64_t{1} << (b & 63);
    }
    return static_cast<std::int32_t>(setBytes.size()) - 1;
  }
  void edge(std::int32_t s, std::int32_t t, std::int32_t nSet) { out[static_cast<std::size_t>(s)].push_back({t, nSet}); }

  bool find(CRegRequiredBytes& required) {
    SRegRequiredGraph graph;
    graph.firstEdge.assign(1, 0);
    for (const auto& list : out) {
      graph.edges.insert(graph.edges.end(), list.begin(), list.end());
      graph.firstEdge.push_back(static_cast<std::uint32_t>(graph.edges.size()));
    }
    graph.accepts = accepts;
    graph.starts = starts;
    graph.setBits = setBits;
    return required.regfind(graph);
  }

  // The states reached from `states` by edges that consume nothing.
  std::vector<bool> closure(std::vector<bool> states) const {
    for (bool bGrew = true; bGrew;) {
      bGrew = false;
      for (std::size_t s = 0; s < nStates; ++s) {
        if (!states[s]) continue;
        for (const SRegRequiredEdge& e : out[s]) {
          if (e.nSet < 0 && !states[static_cast<std::size_t>(e.nTarget)]) states[static_cast<std::size_t>(e.nTarget)] = bGrew = true;
        }
      }
    }
    return states;
  }
  // The first word of up to nMaxLength bytes from `alphabet` that the NFA
  // accepts ("" and false when none): a plain subset simulation over every
  // word, sharing prefixes.
  bool acceptsword(const std::string& alphabet, std::size_t nMaxLength, std::string& strWord) const {
    std::vector<bool> states(nStates, false);
    for (const std::int32_t s : starts) states[static_cast<std::size_t>(s)] = true;
    strWord.clear();
    return acceptsfrom(closure(states), alphabet, nMaxLength, strWord);
  }
  bool acceptsfrom(const std::vector<bool>& states, const std::string& alphabet, std::size_t nLeft,
                   std::string& strWord) const {
    for (std::size_t s = 0; s < nStates; ++s) {
      if (states[s] && accepts[s] != 0) return true;
    }
    if (nLeft == 0) return false;
    for (const char ch : alphabet) {
      std::vector<bool> next(nStates, false);
      bool bAny = false;
      for (std::size_t s = 0; s < nStates; ++s) {
        if (!states[s]) continue;
        for (const SRegRequiredEdge& e : out[s]) {
          if (e.nSet >= 0 && setBytes[static_cast<std::size_t>(e.nSet)].find(ch) != std::string::npos) {
            next[static_cast<std::size_t>(e.nTarget)] = bAny = true;
          }
        }
      }
      if (!bAny) continue;
      strWord.push_back(ch);
      if (acceptsfrom(closure(next), alphabet, nLeft - 1, strWord)) return true;
      strWord.pop_back();
    }
    return false;
  }

};

bool PlainContains(const std::vector<unsigned char>& needles, const std::string& line) {
  return std::any_of(line.begin(), line.end(), [&](char ch) {
    return std::find(needles.begin(), needles.end(), static_cast<unsigned char>(ch)) != needles.end();
  });
}

TEST(RegRequired, ChainNeedsItsRarestByte) {
  // [Aa], any byte three times, [Zz]: the z is rarer than the a.
  STestGraph g(6);
  const std::int32_t nA = g.addset("Aa");
  const std::int32_t nAny = g.addset(std::string("\x01 abcdefghijklmnopqrstuvwxyzAZ.", 31));
  const std::int32_t nZ = g.addset("Zz");
  g.starts = {0};
  g.edge(0, 1, nA);
  g.edge(1, 2, nAny);
  g.edge(2, 3, nAny);
  g.edge(3, 4, nAny);
  g.edge(4, 5, nZ);
  g.accepts[5] = 1;
  CRegRequiredBytes required;
  ASSERT_TRUE(g.find(required));
  EXPECT_EQ(required.regneedlebytes(), (std::vector<unsigned char>{'Z', 'z'}));
  const std::string strNoZ(1 << 20, 'a');
  EXPECT_FALSE(required.regcontains(reinterpret_cast<const unsigned char*>(strNoZ.data()), strNoZ.size()));
  std::string strZ = strNoZ;
  strZ[strZ.size() - 1] = 'Z';
  EXPECT_TRUE(required.regcontains(reinterpret_cast<const unsigned char*>(strZ.data()), strZ.size()));
}

TEST(RegRequired, NoTestForAnEmptyMatchOrWideSetsOnly) {
  STestGraph empty(2);
  empty.starts = {0};
  empty.edge(0, 1, -1);
  empty.accepts[1] = 1;
  CRegRequiredBytes required;
  EXPECT_FALSE(empty.find(required));
  EXPECT_FALSE(required.regactive());
  EXPECT_TRUE(required.regcontains(reinterpret_cast<const unsigned char*>("x"), 1));

  STestGraph wide(2);
  wide.starts = {0};
  wide.edge(0, 1, wide.addset("abcdefgh"));
  wide.accepts[1] = 1;
  EXPECT_FALSE(wide.find(required));

  // Five unlike alternatives: more needles than allowed.
  STestGraph many(2);
  many.starts = {0};
  for (const char* psz : {"q", "w", "e", "r", "t"}) many.edge(0, 1, many.addset(psz));
  many.accepts[1] = 1;
  EXPECT_FALSE(many.find(required));
}

// Random small NFAs: when a test is found, no word of up to 5 bytes without
// a needle is accepted; and the test is found on a good share of them.
TEST(RegRequired, EveryAcceptedWordHoldsANeedle) {
  std::mt19937 rng(41);
  const std::vector<std::string> palette = {"a", "A", "Aa", "b", "xyz", "Bb", "-", "ab", "abxyzAB-", "\xE9", "z"};
  const std::string alphabet = "aAbBxyz-\xE9";
  int nFound = 0;
  for (int nGraph = 0; nGraph < 3000; ++nGraph) {
    const std::size_t nStates = 2 + rng() % 6;
    STestGraph g(nStates);
    std::vector<std::int32_t> sets;
    for (const std::string& bytes : palette) sets.push_back(g.addset(bytes));
    g.starts = {0};
    if (rng() % 4 == 0) g.starts.push_back(1);
    const std::size_t nEdges = rng() % (2 * nStates + 2);
    for (std::size_t k = 0; k < nEdges; ++k) {
      const std::int32_t s = static_cast<std::int32_t>(rng() % nStates);
      const std::int32_t t = static_cast<std::int32_t>(rng() % nStates);
      const std::int32_t nSet = rng() % 4 == 0 ? -1 : sets[rng() % sets.size()];
      g.edge(s, t, nSet);
    }
    g.accepts[nStates - 1] = 1;
    CRegRequiredBytes required;
    if (!g.find(required)) continue;
    ++nFound;
    const std::vector<unsigned char> needles = required.regneedlebytes();
    ASSERT_FALSE(needles.empty());
    // No word of the bytes that are no needle is accepted.
    std::string strOthers;
    for (const char ch : alphabet) {
      if (!PlainContains(needles, std::string(1, ch))) strOthers += ch;
    }
    std::string strWord;
    ASSERT_FALSE(g.acceptsword(strOthers, 5, strWord)) << "graph " << nGraph << " accepts '" << strWord << "'";
    // And the scan finds a needle in every word that is accepted.
    if (g.acceptsword(alphabet, 5, strWord)) {
      ASSERT_TRUE(required.regcontains(reinterpret_cast<const unsigned char*>(strWord.data()), strWord.size()));
    }
  }
  EXPECT_GT(nFound, 300);
}

// The scan against a byte loop: every length up to 80 at every alignment,
// needles of one byte and of a letter in both cases, and bytes that equal a
// folded needle only after the fold (0x5A | 0x20 is 'z', but so is 0x7A
// alone; '[' | 0x20 is '{').
TEST(RegRequired, ScanAgreesWithAByteLoop) {
  std::mt19937 rng(43);
  static const char BYTES[] = "azAZ[{@`_\x7F\xDA\xFA -09";
  const std::string bytes = std::string(BYTES, sizeof BYTES);  // the NUL last
  for (int nCase = 0; nCase < 400; ++nCase) {
    STestGraph g(2);
    g.starts = {0};
    const int nNeedles = 1 + static_cast<int>(rng() % REG_SET_REQUIRED_NEEDLES);
    for (int k = 0; k < nNeedles; ++k) {
      std::string set(1, bytes[rng() % (bytes.size() - 1)]);  // never the NUL
      const unsigned char chLower = static_cast<unsigned char>(set[0] | 0x20);
      if (chLower >= 'a' && chLower <= 'z' && rng() % 2 == 0) set = {static_cast<char>(chLower), static_cast<char>(chLower & ~0x20)};
      g.edge(0, 1, g.addset(set));
    }
    g.accepts[1] = 1;
    CRegRequiredBytes required;
    if (!g.find(required)) continue;
    const std::vector<unsigned char> needles = required.regneedlebytes();
    std::string strBuffer(100, ' ');
    for (std::size_t nLength = 0; nLength <= 80; ++nLength) {
      for (char& ch : strBuffer) ch = bytes[rng() % bytes.size()];
      // Mostly bytes that are no needle, so that many lines hold none.
      for (char& ch : strBuffer) {
        if (rng() % 8 != 0 && PlainContains(needles, std::string(1, ch))) ch = '#';
      }
      for (std::size_t nOffset = 0; nOffset < 16 && nOffset + nLength <= strBuffer.size(); ++nOffset) {
        const std::string strLine = strBuffer.substr(nOffset, nLength);
        ASSERT_EQ(required.regcontains(reinterpret_cast<const unsigned char*>(strBuffer.data() + nOffset), nLength),
                  PlainContains(needles, strLine))
            << "case " << nCase << " length " << nLength << " offset " << nOffset;
      }
    }
  }
}

bool Skips(CRegRequiredBytes& required, const unsigned char* p) { return required.regwanted() && required.regskips(p, 4); }

// The test judges whether it pays: after a window of lines that all hold a
// needle it is asked only of every REG_SET_REQUIRED_SAMPLE-th line (the
// others are walked, never skipped wrongly); a window of sampled lines that
// lack the needles turns it on again; one kept on is asked of every line.
TEST(RegRequired, AskedOnlyWhileItPays) {
  STestGraph g(2);
  g.starts = {0};
  g.edge(0, 1, g.addset("q"));
  g.accepts[1] = 1;
  for (const bool bKeepOn : {false, true}) {
    CRegRequiredBytes required;
    ASSERT_TRUE(g.find(required));
    if (bKeepOn) required.regkeepon();
    const unsigned char chWith[] = "xxqx";
    const unsigned char chWithout[] = "xxxx";
    for (std::size_t i = 0; i < REG_SET_REQUIRED_WINDOW; ++i) ASSERT_FALSE(Skips(required, chWith));
    // Off (unless kept on): of the lines that lack a needle, only sampled ones skip.
    std::size_t nSkipped = 0;
    for (std::size_t i = 0; i < REG_SET_REQUIRED_SAMPLE * 4; ++i) nSkipped += Skips(required, chWithout) ? std::size_t{1} : std::size_t{0};
    EXPECT_EQ(nSkipped, bKeepOn ? REG_SET_REQUIRED_SAMPLE * 4 : 4u);
    // Lines that lack the needles through a whole window of sampled lines: on again.
    for (std::size_t i = 0; i < REG_SET_REQUIRED_WINDOW * REG_SET_REQUIRED_SAMPLE; ++i) Skips(required, chWithout);
    nSkipped = 0;
    for (std::size_t i = 0; i < 100; ++i) nSkipped += Skips(required, chWithout) ? std::size_t{1} : std::size_t{0};
    EXPECT_EQ(nSkipped, 100u);
    EXPECT_FALSE(Skips(required, chWith));
  }
}

}  // namespace
