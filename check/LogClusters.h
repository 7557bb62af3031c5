// The clustering of --suggest: log lines grouped into message templates in
// the manner of Drain, a parse tree of fixed depth. A line is cut at runs of
// blanks into tokens (its leading blanks apart, so indentation does not split
// a message); the tree's first level is the token count, the next the first
// token that is neither variable (a digit in it) nor a level field (nor a
// test's qualified name "a.py::test" or another name before its colon
// opening the line, nor the month or day of a date, nor a mark of one byte, nor a leader of dots);
// a leaf
// holds at most SUGGEST_MAX_CLUSTERS_PER_LEAF clusters, the busiest first,
// and a line joins the first whose constant tokens it repeats in at least
// SUGGEST_SIMILARITY_PERCENT of the positions not variable in both, no level
// field differing, no program field ("name[pid]:") of another name (another
// month or day of a date counts as the same; a token that holds an id, a
// long run of letters and digits, has no shape to differ by); a line of
// variable tokens alone joins only a template of its shape at every position
// ("1..1" and "1..2"). Joining turns the differing positions variable.
//
// Entry points: TokenizeLine, CLogClusters::Add and Find. Cost per line: one
// pass to cut it, one hash look-up, and a comparison with the clusters of one
// leaf (bounded); memory is counted in Bytes().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TokenKinds.h"

// A line cut at runs of blanks: its leading blanks, its tokens and the
// blanks between them (m_seps[i] stands between token i and token i + 1).
struct CLineTokens {
  std::string_view m_lead;
  std::vector<std::string_view> m_tokens;
  std::vector<std::string_view> m_seps;
};

// Cuts `line` into `tokens` (whose vectors keep their room from line to line).
void TokenizeLine(std::string_view line, CLineTokens& tokens);

// The token vocabulary (digits, ids, names of dates, ...) is TokenKinds.h.

// True when token nAt of the line is the month or weekday name of a date:
// its core a date's name, next to a token with a digit or across one other
// such name from one ("Dec 15", "Mon Dec 15", "15 Dec 2026"). A template
// generalises such a token to every month (or day): a syslog template
// written in December still drops January's lines.
bool IsDateNameToken(const std::vector<std::string_view>& tokens, std::size_t nAt);

// One message template.
struct CLogCluster {
  std::vector<std::string> m_constants;  // per position: the text, empty where variable
  std::vector<bool> m_variable;          // per position
  std::vector<bool> m_level;             // per position: a level field, never made variable
  // Per variable position: a token its lines had there, standing for their
  // shape apart from the digits ("sshd[123]:" for "sshd[N]:"); empty once
  // lines of other shapes joined.
  std::vector<std::string> m_shapes;
  std::uint64_t m_nWeight = 0;           // lines of the log it holds (repeats counted)
  std::uint64_t m_nFirst = 0;            // number of its first line
  std::size_t m_nLeaf = 0;               // its leaf (same token count, same first constant token): the first cluster's index there
  bool m_bMustStay = false;              // a line that must stay fits it: never offered
};

class CLogClusters {
 public:
  static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

  // The cluster the line joins (its template adjusted, its weight counted),
  // or a new one when none is similar and bMayCreate; NONE when none is
  // similar and no cluster may be made (or the leaf is full).
  std::size_t Add(const CLineTokens& tokens, std::uint64_t nLine, bool bMayCreate);
  // The cluster the line would join, unchanged; NONE when none.
  std::size_t Find(const CLineTokens& tokens);
  // Counts one more line of a cluster (a repeat of a line it holds).
  void AddRepeat(std::size_t nCluster) { ++m_clusters[nCluster].m_nWeight; }
  void MarkMustStay(std::size_t nCluster) { m_clusters[nCluster].m_bMustStay = true; }

  const std::vector<CLogCluster>& Clusters() const { return m_clusters; }
  // The bytes the clusters and the tree hold, roughly.
  std::size_t Bytes() const { return m_nBytes; }

 private:
  // The leaf of the line; null when Add may not make one.
  std::vector<std::size_t>* Leaf(const CLineTokens& tokens, bool bMake);
  std::size_t BestInLeaf(std::vector<std::size_t>& leaf, const CLineTokens& tokens);

  std::vector<CLogCluster> m_clusters;
  std::unordered_map<std::string, std::vector<std::size_t>> m_leaves;
  std::string m_strKey;           // the look-up key, its room kept
  std::vector<bool> m_lineLevel;  // per token of the line at hand: a level field
  std::vector<EDateName> m_lineDate;  // per token of the line at hand: the kind of date name it is, if one
  std::vector<bool> m_lineVariable;   // per token of the line at hand: IsVariableToken
  std::vector<bool> m_lineId;         // per token of the line at hand: a variable token that holds an id
  std::size_t m_nBytes = 0;
};
