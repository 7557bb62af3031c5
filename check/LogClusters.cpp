// The clustering of --suggest (see LogClusters.h): the fixed-depth tree of
// message templates. Entry points: TokenizeLine, CLogClusters::Add and Find.
// Cost per line: O(line length) to cut and key it, one hash look-up and at
// most SUGGEST_MAX_CLUSTERS_PER_LEAF template comparisons.
#include "LogClusters.h"

#include "CheckBudgets.h"
#include "Diagnostics.h"
#include "Suggest.h"

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

}  // namespace

void TokenizeLine(std::string_view line, CLineTokens& tokens) {
  tokens.m_tokens.clear();
  tokens.m_seps.clear();
  std::size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  tokens.m_lead = line.substr(0, i);
  while (i < line.size()) {
    const std::size_t nStart = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    tokens.m_tokens.push_back(line.substr(nStart, i - nStart));
    const std::size_t nSep = i;
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i < line.size()) tokens.m_seps.push_back(line.substr(nSep, i - nSep));
  }
}

namespace {

bool IsLetterByte(char ch) { return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

// True when the token is a name rather than a word: within the punctuation
// around it, a byte other than a letter, a digit, '-', '_' or '\'' (a path
// "src/a.c", a resource 'terraform_data.node["beta"]:'; "make:" is a word).
// Punctuation alone ("[==========]") is no name.
bool IsNameToken(std::string_view token) {
  std::size_t nStart = 0, nEnd = token.size();
  while (nStart < nEnd && std::string_view("([<{\"'").find(token[nStart]) != std::string_view::npos) ++nStart;
  while (nEnd > nStart && std::string_view(")]>}\"':;,.!?").find(token[nEnd - 1]) != std::string_view::npos) --nEnd;
  for (std::size_t i = nStart; i < nEnd; ++i) {
    const char ch = token[i];
    if (!IsLetterByte(ch) && !(ch >= '0' && ch <= '9') && ch != '-' && ch != '_' && ch != '\'') return true;
  }
  return false;
}

}  // namespace

bool IsDateNameToken(const std::vector<std::string_view>& tokens, std::size_t nAt) {
  // The core is a name ("Dec," and "(Mon)"), the token holds no digit
  // ("Dec-15" is a token of a date, not a name); most tokens fail on the
  // first.
  const auto IsName = [&](std::size_t n) {
    return DateNameOf(DateNameCore(tokens[n])) != DATE_NONE && !IsVariableToken(tokens[n]);
  };
  if (nAt >= tokens.size() || !IsName(nAt)) return false;
  // A date holds a weekday and a month at most: two tokens away on either
  // side, which also bounds the work per token.
  for (std::size_t n = nAt, nSteps = 0; n-- > 0 && nSteps++ < 2;) {
    if (IsVariableToken(tokens[n])) return true;
    if (!IsName(n)) break;
  }
  for (std::size_t n = nAt + 1, nSteps = 0; n < tokens.size() && nSteps++ < 2; ++n) {
    if (IsVariableToken(tokens[n])) return true;
    if (!IsName(n)) break;
  }
  return false;
}

std::vector<std::size_t>* CLogClusters::Leaf(const CLineTokens& tokens, bool bMake) {
  // The token count and the first token that is neither variable nor a
  // level field: a name in second place ("Unpacking NAME (1.2) ...") does
  // not split a message, nor the time and numbers that open a system log's
  // lines, nor a name that opens the line (a test's qualified name before
  // its verdict, "tests/test_x.py::test_upper[alpha] PASSED", a resource
  // before its colon, 'terraform_data.node["beta"]: Creating...'), nor the
  // month or day of a date ("Dec 15 10:00:01 host ..."), nor a mark of one
  // byte (redis's "*" and "-"), nor a leader of dots ("t/01-a.t .... ok").
  m_strKey = std::to_string(tokens.m_tokens.size());
  for (std::size_t i = 0; i < tokens.m_tokens.size(); ++i) {
    const std::string_view token = tokens.m_tokens[i];
    if (IsVariableToken(token) || IsLevelToken(token, i > 0 ? tokens.m_tokens[i - 1] : std::string_view())) continue;
    if (IsDateNameToken(tokens.m_tokens, i)) continue;
    // A mark of one byte ("*", "-", "#": redis's levels) names no message,
    // nor does a leader of dots, as long as the names before it need.
    if (token.size() == 1 && !IsLetterByte(token[0])) continue;
    if (IsLeaderToken(token)) continue;
    // A name opening the line: a test's ("a.py::test[x]"), a subject's
    // before its colon ('terraform_data.node["beta"]:').
    if (i == 0 && (token.find("::") != std::string_view::npos || (token.back() == ':' && IsNameToken(token)))) continue;
    m_strKey += '\0';
    m_strKey += token;
    break;
  }
  const auto found = m_leaves.find(m_strKey);
  if (found != m_leaves.end()) return &found->second;
  if (!bMake) return nullptr;
  m_nBytes += m_strKey.size() + SUGGEST_BYTES_PER_ENTRY;
  return &m_leaves.emplace(m_strKey, std::vector<std::size_t>()).first->second;
}

std::size_t CLogClusters::BestInLeaf(std::vector<std::size_t>& leaf, const CLineTokens& tokens) {
  const std::size_t nCount = tokens.m_tokens.size();
  m_lineLevel.assign(nCount, false);
  m_lineDate.assign(nCount, DATE_NONE);
  m_lineVariable.assign(nCount, false);
  m_lineId.assign(nCount, false);
  // A constant of a cluster holds a digit only where it is a level field:
  // a line whose every token holds one and none is a level field repeats
  // no constant of any cluster, and is like none but one of its shape.
  bool bMaySame = false;
  for (std::size_t i = 0; i < nCount; ++i) {
    const std::string_view token = tokens.m_tokens[i];
    m_lineLevel[i] = IsLevelToken(token, i > 0 ? tokens.m_tokens[i - 1] : std::string_view());
    m_lineVariable[i] = IsVariableToken(token);
    if (!m_lineVariable[i] && IsDateNameToken(tokens.m_tokens, i)) m_lineDate[i] = DateNameOf(DateNameCore(token));
    bMaySame = bMaySame || !m_lineVariable[i] || m_lineLevel[i];
  }
  if (!bMaySame) {
    // Such a line joins only a template of its shape at every position
    // ("1..1" beside "1..2": numbers apart, alike).
    for (const std::size_t nCluster : leaf) {
      const CLogCluster& cluster = m_clusters[nCluster];
      bool bSame = true;
      for (std::size_t i = 0; i < nCount && bSame; ++i) {
        bSame = cluster.m_variable[i] && !cluster.m_shapes[i].empty() && SameShape(cluster.m_shapes[i], tokens.m_tokens[i]);
      }
      if (bSame) return nCluster;
    }
    return NONE;
  }
  for (std::size_t i = 0; i < nCount; ++i) m_lineId[i] = m_lineVariable[i] && HoldsId(tokens.m_tokens[i]);
  // The first cluster similar enough; clusters that take many lines move
  // to the front of their leaf, so a line mostly meets its own first.
  for (std::size_t nAt = 0; nAt < leaf.size(); ++nAt) {
    const CLogCluster& cluster = m_clusters[leaf[nAt]];
    // Positions that may differ before the cluster cannot be similar enough.
    const std::size_t nAllowed = nCount * (100 - SUGGEST_SIMILARITY_PERCENT) / 100;
    std::size_t nSame = 0, nCounted = 0, nDiffer = 0;
    bool bFits = true;
    for (std::size_t i = 0; i < nCount && bFits; ++i) {
      const std::string_view token = tokens.m_tokens[i];
      if (cluster.m_variable[i]) {
        if (m_lineLevel[i]) bFits = false;
        // A token of another shape (another program's "name[pid]:") counts
        // against the cluster; one of the same shape neither way, nor one
        // that holds an id, whose letters vary too.
        const bool bOtherShape = !cluster.m_shapes[i].empty() && !m_lineId[i] && !SameShape(cluster.m_shapes[i], token) &&
                                 !HoldsId(cluster.m_shapes[i]);
        if (!m_lineVariable[i] || bOtherShape) ++nCounted;
        if (bOtherShape && ++nDiffer > nAllowed) bFits = false;
        // Another program's "name[pid]:" field: another program's message.
        if (bOtherShape && token.back() == ':' && token.find('[') != std::string_view::npos) bFits = false;
        continue;
      }
      ++nCounted;
      if (cluster.m_constants[i] == token) {
        ++nSame;
      } else if (m_lineDate[i] != DATE_NONE && m_lineDate[i] == DateNameOf(DateNameCore(cluster.m_constants[i]))) {
        ++nSame;  // another month (or day) of a date: the same message of another day
      } else if (cluster.m_level[i] || m_lineLevel[i] || ++nDiffer > nAllowed) {
        bFits = false;
      }
    }
    if (!bFits || nSame == 0 || nSame * 100 < SUGGEST_SIMILARITY_PERCENT * nCounted) continue;
    if (nAt > 0 && m_clusters[leaf[nAt - 1]].m_nWeight <= cluster.m_nWeight) {
      std::swap(leaf[nAt - 1], leaf[nAt]);
      return leaf[nAt - 1];
    }
    return leaf[nAt];
  }
  return NONE;
}

std::size_t CLogClusters::Find(const CLineTokens& tokens) {
  std::vector<std::size_t>* pLeaf = Leaf(tokens, false);
  return pLeaf == nullptr ? NONE : BestInLeaf(*pLeaf, tokens);
}

std::size_t CLogClusters::Add(const CLineTokens& tokens, std::uint64_t nLine, bool bMayCreate) {
  std::vector<std::size_t>* pLeaf = Leaf(tokens, bMayCreate);
  if (pLeaf == nullptr) return NONE;
  const std::size_t nBest = BestInLeaf(*pLeaf, tokens);
  if (nBest != NONE) {
    CLogCluster& cluster = m_clusters[nBest];
    for (std::size_t i = 0; i < tokens.m_tokens.size(); ++i) {
      if (!cluster.m_variable[i] && cluster.m_constants[i] != tokens.m_tokens[i]) {
        cluster.m_variable[i] = true;
        cluster.m_shapes[i] = cluster.m_constants[i];
        cluster.m_constants[i].clear();
      }
      if (cluster.m_variable[i] && !cluster.m_shapes[i].empty() && !SameShape(cluster.m_shapes[i], tokens.m_tokens[i])) {
        cluster.m_shapes[i].clear();
      }
    }
    ++cluster.m_nWeight;
    return nBest;
  }
  if (!bMayCreate || pLeaf->size() >= SUGGEST_MAX_CLUSTERS_PER_LEAF) return NONE;
  CLogCluster cluster;
  cluster.m_nWeight = 1;
  cluster.m_nFirst = nLine;
  cluster.m_nLeaf = pLeaf->empty() ? m_clusters.size() : m_clusters[pLeaf->front()].m_nLeaf;
  m_nBytes += sizeof(CLogCluster) + SUGGEST_BYTES_PER_ENTRY;
  for (std::size_t i = 0; i < tokens.m_tokens.size(); ++i) {
    const std::string_view token = tokens.m_tokens[i];
    // A count of none next to a tally word ("Failures: 0,") stays as
    // written until a line of the template has another count there.
    const bool bVariable = IsVariableToken(token) && !m_lineLevel[i] && !IsZeroTally(tokens.m_tokens, i);
    cluster.m_variable.push_back(bVariable);
    cluster.m_level.push_back(m_lineLevel[i]);
    cluster.m_constants.emplace_back(bVariable ? std::string_view() : token);
    cluster.m_shapes.emplace_back(bVariable ? token : std::string_view());
    m_nBytes += token.size() + 2 * sizeof(std::string) + 1;
  }
  pLeaf->push_back(m_clusters.size());
  m_clusters.push_back(std::move(cluster));
  return m_clusters.size() - 1;
}
