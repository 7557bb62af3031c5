// libFuzzer harness for the pattern stage and the matcher. Entry point:
// LLVMFuzzerTestOneInput. The input is a control byte, then a pattern list
// (entries separated by LF) up to the first NUL, then one subject (up to the
// next NUL). Every entry is compiled as the filter compiles it (case-fold
// rewrite), or as written when the control byte's bit 0 is set. Checks:
// - the pattern stage and the set matcher (default cache and a tiny cache
//   that is emptied all the time) answer as asking every expression in turn,
//   and so does each expression alone in a set; pieces of the subject
//   decided together answer as each piece alone; the subject without the
//   bytes the entries spell (so that shards are skipped at their
//   required-byte test) answers as every expression in turn on it; the
//   set with its literal prefilter asked of every line answers the same;
// - a search that builds its memo from the first step, and one that walks
//   plainly far past the default work budget, give the same answer, capture
//   slots and error text as the default search;
// - nothing reads outside the pattern or the subject: both are exactly-sized
//   heap copies, so the address sanitizer sees any byte read past the NUL.
// Cost per input: one compile per entry, a few searches per expression.
// Build: scripts/fuzz (libFuzzer, clang); the normal build runs the seed
// corpus and the regressions through patternset_fuzz_replay.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PatternStage.h"
#include "RegCompiler.h"
#include "RegMatcher.h"
#include "RegPattern.h"
#include "RegProgram.h"
#include "RegSet.h"

namespace {

// Work after which the "plain" search builds its memo after all: beyond what
// any input of the harness needs without an explosion, and small enough that
// an exploding walk costs milliseconds.
constexpr std::size_t PLAIN_WALK_WORK = std::size_t{1} << 18;

std::unique_ptr<char[]> ExactCopy(const std::string& text) {
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  std::memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void Fail(const char* what) {
  __builtin_printf("disagreement: %s\n", what);
  std::abort();
}

// The slots of the last search as offsets from the subject (-1 for none).
std::vector<long> Slots(const CRegProgram& program, const char* pSubject) {
  std::vector<long> out;
  for (int i = 0; i < REG_NSLOTS; ++i) {
    out.push_back(program.m_pCaptureStart[i] ? program.m_pCaptureStart[i] - pSubject : -1);
    out.push_back(program.m_pCaptureEnd[i] ? program.m_pCaptureEnd[i] - pSubject : -1);
  }
  return out;
}

bool IsRepeat(unsigned char chOp) { return chOp == OP_REPEAT0 || chOp == OP_REPEAT1; }
bool HasOperandString(unsigned char chOp) { return chOp == OP_LITERAL || chOp == OP_INSET || chOp == OP_NOTINSET; }
bool IsGroupOpen(unsigned char chOp) { return chOp > OP_GROUPOPEN && chOp <= OP_GROUPOPEN + REG_MAX_GROUPS; }
bool IsGroupClose(unsigned char chOp) { return chOp > OP_GROUPCLOSE && chOp <= OP_GROUPCLOSE + REG_MAX_GROUPS; }
bool IsKnownOpcode(unsigned char chOp) { return chOp <= OP_WORDEND || IsGroupOpen(chOp) || IsGroupClose(chOp); }

// The shape of a node program, walked in memory order (as regdump does) and
// then along its links. Aborts on the first broken rule.
void CheckProgramShape(const unsigned char* pProgram, int nSize) {
  if (nSize < 1 + 2 * REG_NODE_HEADER || nSize > REG_MAX_PROGRAM_SIZE) Fail("program size out of range");
  if (pProgram[0] != REG_MAGIC) Fail("program does not start with REG_MAGIC");
  std::vector<int> nodes;                   // node offsets in memory order
  std::vector<char> isNode(static_cast<std::size_t>(nSize), 0);
  std::vector<char> isItem(static_cast<std::size_t>(nSize), 0);
  int nOffset = 1;
  bool bNextIsItem = false;
  while (nOffset < nSize) {
    if (nSize - nOffset < REG_NODE_HEADER) Fail("node header cut short by the program end");
    const unsigned char* pNode = pProgram + nOffset;
    const unsigned char chOp = pNode[0];
    if (!IsKnownOpcode(chOp)) Fail("unknown opcode");
    nodes.push_back(nOffset);
    isNode[static_cast<std::size_t>(nOffset)] = 1;
    int nNodeSize = REG_NODE_HEADER;
    if (HasOperandString(chOp)) {
      const void* pNul = std::memchr(pNode + REG_NODE_HEADER, 0, static_cast<std::size_t>(nSize - nOffset - REG_NODE_HEADER));
      if (pNul == nullptr) Fail("operand string without its NUL");
      nNodeSize = static_cast<int>(static_cast<const unsigned char*>(pNul) - pNode) + 1;
    }
    if (bNextIsItem) {
      isItem[static_cast<std::size_t>(nOffset)] = 1;
      const bool bOneByte = chOp == OP_ANYCHAR || chOp == OP_INSET || chOp == OP_NOTINSET ||
                            (chOp == OP_LITERAL && nNodeSize == REG_NODE_HEADER + 2);
      if (!bOneByte) Fail("repeat item is not a single-byte node");
      if (CRegProgramAccessor::reglinkvalue(pNode) != 0) Fail("repeat item has a link");
    }
    bNextIsItem = !bNextIsItem && IsRepeat(chOp);
    nOffset += nNodeSize;
  }
  if (nOffset != nSize || bNextIsItem) Fail("nodes do not end at the program end");
  if (pProgram[nodes.back()] != OP_END) Fail("last node is not OP_END");

  int nOpen[REG_MAX_GROUPS + 1] = {};
  int nClose[REG_MAX_GROUPS + 1] = {};
  for (const int nNode : nodes) {
    const unsigned char* pNode = pProgram + nNode;
    const unsigned char chOp = pNode[0];
    if (chOp == OP_END && nNode != nodes.back()) Fail("OP_END before the last node");
    if (IsGroupOpen(chOp)) ++nOpen[chOp - OP_GROUPOPEN];
    if (IsGroupClose(chOp)) ++nClose[chOp - OP_GROUPCLOSE];
    const int nLink = CRegProgramAccessor::reglinkvalue(pNode);
    if (nLink < 0) Fail("negative link");
    if (nLink != 0) {
      const int nTarget = chOp == OP_LOOPBACK ? nNode - nLink : nNode + nLink;
      if (nTarget < 1 || nTarget >= nSize || !isNode[static_cast<std::size_t>(nTarget)]) {
        Fail("link leads outside the program or into a node");
      }
      if (isItem[static_cast<std::size_t>(nTarget)]) Fail("link leads to a repeat item");
    }
    if (isItem[static_cast<std::size_t>(nNode)]) continue;
    // The chain from here: at most one step per node, then it must have ended.
    const unsigned char* pWalk = pNode;
    std::size_t nSteps = 0;
    while (pWalk != nullptr && pWalk[0] != OP_END && nSteps <= nodes.size()) {
      pWalk = CRegProgramAccessor::regfollow(pWalk);
      ++nSteps;
    }
    if (pWalk == nullptr) Fail("a chain of links ends before OP_END");
    if (pWalk[0] != OP_END) Fail("a chain of links runs in a circle");
  }
  int nGroups = 0;
  while (nGroups < REG_MAX_GROUPS && nOpen[nGroups + 1] != 0) ++nGroups;
  for (int n = 1; n <= REG_MAX_GROUPS; ++n) {
    const int nWant = n <= nGroups ? 1 : 0;
    if (nOpen[n] != nWant || nClose[n] != nWant) Fail("groups not numbered 1..n, each opened and closed once");
  }
}

// Both compiler passes over the text the record was compiled from, checked
// against each other and against the record.
void CheckCompile(const char* pszCompiled, const CRegProgram& program) {
  int nCountFlags = 0;
  CRegValidator validator(pszCompiled);
  const bool bParsed = validator.regalternation(false, nCountFlags) != nullptr;
  if (!bParsed || validator.m_nSize > REG_MAX_PROGRAM_SIZE) {
    if (program.m_bCompiled || program.m_pProgram || program.m_nProgramSize != 0) Fail("refused pattern has a program");
    if (program.m_strErrorText.empty()) Fail("refused pattern without an error text");
    if (bParsed && program.m_strErrorText != regerrortext(11)) Fail("too large a program, wrong error");
    if (!bParsed && program.m_strErrorText != validator.m_strErrorText) Fail("compile error text differs from the parse");
    return;
  }
  if (!program.m_bCompiled || !program.m_pProgram) Fail("pattern that parses was not compiled");
  if (!program.m_strErrorText.empty()) Fail("compiled pattern with an error text");
  const int nSize = validator.m_nSize;
  if (program.m_nProgramSize != nSize) Fail("program size differs from the counting pass");

  // Exactly the counted size: a write past it is an address sanitizer report.
  const std::unique_ptr<unsigned char[]> buffer = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(nSize));
  CRegCompiler compiler(buffer.get(), pszCompiled);
  int nWriteFlags = 0;
  if (compiler.regalternation(false, nWriteFlags) == nullptr) Fail("writing pass fails where counting passed");
  if (compiler.m_pCursor != buffer.get() + nSize) Fail("writing pass wrote another size than counted");
  if (nWriteFlags != nCountFlags) Fail("passes disagree on the flags");
  if (std::memcmp(buffer.get(), program.m_pProgram.get(), static_cast<std::size_t>(nSize)) != 0) {
    Fail("program bytes differ from a second compile");
  }
  CheckProgramShape(program.m_pProgram.get(), nSize);

  const unsigned char* pStart = program.m_pProgram.get();
  if (program.m_pRequiredLiteral != nullptr) {
    const unsigned char* pLiteral = reinterpret_cast<const unsigned char*>(program.m_pRequiredLiteral);
    if (pLiteral < pStart + 1 + REG_NODE_HEADER || pLiteral >= pStart + nSize) Fail("required literal outside the program");
    if (pLiteral[-REG_NODE_HEADER] != OP_LITERAL) Fail("required literal is no literal operand");
    if (std::strlen(program.m_pRequiredLiteral) != static_cast<std::size_t>(program.m_nRequiredLength) ||
        program.m_nRequiredLength <= 0) {
      Fail("required literal length");
    }
  } else if (program.m_nRequiredLength != 0) {
    Fail("required length without a literal");
  }
}

// A record holding a copy of the program and no search hints.
std::unique_ptr<CRegProgram> WithoutHints(const CRegProgram& program) {
  std::unique_ptr<CRegProgram> bare = std::make_unique<CRegProgram>();
  bare->m_pProgram = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(program.m_nProgramSize));
  std::memcpy(bare->m_pProgram.get(), program.m_pProgram.get(), static_cast<std::size_t>(program.m_nProgramSize));
  bare->m_nProgramSize = program.m_nProgramSize;
  bare->m_bCompiled = true;
  return bare;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize) {
  if (nSize < 1 || nSize > 4096) return 0;
  const bool bRaw = (pData[0] & 1) != 0;
  const char* p = reinterpret_cast<const char*>(pData + 1);
  const char* const pEnd = reinterpret_cast<const char*>(pData + nSize);
  const char* pNul = static_cast<const char*>(std::memchr(p, '\0', static_cast<std::size_t>(pEnd - p)));
  const std::string listText(p, pNul ? pNul : pEnd);
  std::string subjectText;
  if (pNul != nullptr) {
    const char* s = pNul + 1;
    const char* pNul2 = static_cast<const char*>(std::memchr(s, '\0', static_cast<std::size_t>(pEnd - s)));
    subjectText.assign(s, pNul2 ? pNul2 : pEnd);
  }

  std::vector<std::string> entries;
  std::size_t nStart = 0;
  for (std::size_t i = 0; i <= listText.size(); ++i) {
    if (i == listText.size() || listText[i] == '\n') {
      entries.push_back(listText.substr(nStart, i - nStart));
      nStart = i + 1;
    }
  }
  if (entries.size() > 16) return 0;

  // Each expression from an exactly-sized copy of its text.
  std::vector<std::unique_ptr<CRegProgram>> programs;
  for (const std::string& entry : entries) {
    if (entry.empty()) continue;
    const std::unique_ptr<char[]> text = ExactCopy(entry);
    if (bRaw) {
      programs.push_back(std::make_unique<CRegProgram>());
      programs.back()->m_bCompiled = programs.back()->regcomp(text.get());
      CheckCompile(text.get(), *programs.back());
    } else {
      programs.push_back(std::make_unique<CRegProgram>(text.get()));
      std::unique_ptr<char[]> folded(new char[4 * entry.size() + 1]);
      regfoldcase(text.get(), folded.get());
      CheckCompile(folded.get(), *programs.back());
    }
  }

  const std::unique_ptr<char[]> subject = ExactCopy(subjectText);
  const char* const pSubject = subject.get();

  bool bAny = false;
  for (const std::unique_ptr<CRegProgram>& program : programs) {
    const bool bDefault = regexec(pSubject, *program);
    const std::vector<long> slots = Slots(*program, pSubject);
    const std::string error = program->m_strErrorText;
    if (program->m_bCompiled && !error.empty()) Fail("engine error on a compiled program");
    if (program->m_bCompiled) {
      const std::unique_ptr<CRegProgram> bare = WithoutHints(*program);
      const bool bBare = regexec(pSubject, *bare);
      if (bBare != bDefault) Fail("search without hints answer");
      if (bBare && Slots(*bare, pSubject) != slots) Fail("search without hints slots");
      if (!bare->m_strErrorText.empty()) Fail("search without hints raised an error");
    }
    program->regclearerror();
    const bool bMemo = regexec(pSubject, *program, 0);
    if (bMemo != bDefault) Fail("memo search answer");
    if (bMemo && Slots(*program, pSubject) != slots) Fail("memo search slots");
    if (program->m_strErrorText != error) Fail("memo search error text");
    {
      // The plain walk: the memo only after far more work than the default
      // budget allows, so that a walk that explodes (nested repeats on a run
      // of their bytes) still ends.
      program->regclearerror();
      const bool bPlain = regexec(pSubject, *program, PLAIN_WALK_WORK);
      if (bPlain != bDefault) Fail("plain search answer");
      if (bPlain && Slots(*program, pSubject) != slots) Fail("plain search slots");
      if (program->m_strErrorText != error) Fail("plain search error text");
    }
    if (programs.size() <= 4) {
      // Each expression alone in a set: a disagreement is not hidden by another match.
      CRegSetMatcher single(std::vector<const CRegProgram*>{program.get()});
      if (single.regsetmatch(pSubject, subjectText.size()) != bDefault) Fail("set of one");
    }
    if (bDefault) bAny = true;
  }

  std::vector<const CRegProgram*> list;
  for (const std::unique_ptr<CRegProgram>& program : programs) list.push_back(program.get());
  CRegSetMatcher set(list);
  if (set.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher");
  CRegSetMatcher tiny(list, 64);
  if (tiny.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher, tiny cache");
  CRegSetMatcher small(list, 4096);
  if (small.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher, small cache");
  // A second subject on the same matcher: cached states carry over.
  if (set.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher, second run");
  // Every expression in a shard of its own (anchored ones first), and shards
  // of a few expressions each.
  CRegSetMatcher sharded(list, REG_SET_CACHE_AUTO, 1);
  if (sharded.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher, one shard per expression");
  CRegSetMatcher fewPerShard(list, 4096, 64);
  if (fewPerShard.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher, small shards");
  // The literal prefilter asked of every line whatever the list's size (when
  // every expression has literals): one line, then a batch of it and its
  // halves.
  CRegSetMatcher prefiltered(list, REG_SET_CACHE_AUTO, REG_SET_SHARD_NFA_STATES, 0);
  if (prefiltered.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher, literal prefilter");
  {
    const std::size_t nHalf = subjectText.size() / 2;
    const char* const halves[] = {pSubject, pSubject + nHalf, pSubject};
    const std::size_t halfLengths[] = {subjectText.size(), subjectText.size() - nHalf, nHalf};
    bool halfResults[3];
    prefiltered.regsetmatchbatch(halves, halfLengths, 3, halfResults);
    CRegSetMatcher plainHalves(list);
    for (int i = 0; i < 3; ++i) {
      if (halfResults[i] != plainHalves.regsetmatch(halves[i], halfLengths[i])) Fail("set matcher, literal prefilter batch");
    }
  }
  {
    // The subject without the bytes the entries spell (letters in both cases
    // unless compiled as written): a line that lacks what a shard needs
    // skips the shard at its required-byte test. Answered as every
    // expression in turn on that line, one at a time and in a batch.
    bool bSpelled[256] = {};
    for (const std::string& entry : entries) {
      for (const char ch : entry) {
        const unsigned char b = static_cast<unsigned char>(ch);
        bSpelled[b] = true;
        const unsigned char chLower = static_cast<unsigned char>(b | 0x20);
        if (!bRaw && chLower >= 'a' && chLower <= 'z') bSpelled[b ^ 0x20] = true;
      }
    }
    std::string strippedText;
    for (const char ch : subjectText) {
      if (!bSpelled[static_cast<unsigned char>(ch)]) strippedText += ch;
    }
    const std::unique_ptr<char[]> stripped = ExactCopy(strippedText);
    bool bStrippedAny = false;
    for (const std::unique_ptr<CRegProgram>& program : programs) bStrippedAny = regexec(stripped.get(), *program) || bStrippedAny;
    for (CRegSetMatcher* pSet : {&set, &sharded, &fewPerShard}) {
      if (pSet->regsetmatch(stripped.get(), strippedText.size()) != bStrippedAny) Fail("set matcher, line without the entries' bytes");
    }
    const char* const both[] = {stripped.get(), pSubject, stripped.get()};
    const std::size_t bothLengths[] = {strippedText.size(), subjectText.size(), strippedText.size()};
    bool bothResults[3];
    sharded.regsetmatchbatch(both, bothLengths, 3, bothResults);
    if (bothResults[0] != bStrippedAny || bothResults[1] != bAny || bothResults[2] != bStrippedAny) {
      Fail("set matcher, batch of lines with and without the entries' bytes");
    }
  }
  {
    // Several pieces of the subject decided together (walked in lock step),
    // against each piece alone on a matcher of its own: the whole subject,
    // prefixes, a suffix, the empty piece, the whole again.
    const std::size_t nSubject = subjectText.size();
    const char* const pieces[] = {pSubject, pSubject, pSubject, pSubject + nSubject / 2, pSubject, pSubject};
    const std::size_t lengths[] = {nSubject, nSubject / 2, nSubject / 3, nSubject - nSubject / 2, 0, nSubject};
    constexpr std::size_t PIECES = sizeof lengths / sizeof lengths[0];
    struct SBatchSet {
      std::size_t nCache;
      std::size_t nShardStates;
    };
    for (const SBatchSet& config : {SBatchSet{REG_SET_CACHE_AUTO, REG_SET_SHARD_NFA_STATES}, SBatchSet{64, 64},
                                    SBatchSet{4096, REG_SET_SHARD_NFA_STATES}, SBatchSet{4096, 1}}) {
      CRegSetMatcher batchSet(list, config.nCache, config.nShardStates);
      bool results[PIECES];
      batchSet.regsetmatchbatch(pieces, lengths, PIECES, results);
      if (results[0] != bAny || results[PIECES - 1] != bAny) Fail("set matcher, batch");
      // Asked again over the warm cache: lanes decided by cached transitions
      // take their next piece inside the lock-step walk.
      bool again[PIECES];
      batchSet.regsetmatchbatch(pieces, lengths, PIECES, again);
      for (std::size_t i = 0; i < PIECES; ++i) {
        if (again[i] != results[i]) Fail("set matcher, batch asked again");
      }
      for (std::size_t i = 1; i + 1 < PIECES; ++i) {
        CRegSetMatcher alone(list, config.nCache, config.nShardStates);
        if (results[i] != alone.regsetmatch(pieces[i], lengths[i])) Fail("set matcher, batch of pieces");
      }
      // The same pieces copied, each followed by a NUL (and nothing more),
      // with the matcher told so: the walk that meets each end as a marker.
      std::unique_ptr<char[]> copies[PIECES];
      const char* copied[PIECES];
      for (std::size_t i = 0; i < PIECES; ++i) {
        copies[i] = ExactCopy(std::string(pieces[i], lengths[i]));
        copied[i] = copies[i].get();
      }
      CRegSetMatcher nulSet(list, config.nCache, config.nShardStates);
      nulSet.regsetnulafter(true);
      for (int nAsk = 0; nAsk < 2; ++nAsk) {
        bool nulResults[PIECES];
        nulSet.regsetmatchbatch(copied, lengths, PIECES, nulResults);
        for (std::size_t i = 0; i < PIECES; ++i) {
          if (nulResults[i] != results[i]) Fail("set matcher, batch of pieces each followed by a NUL");
        }
      }
    }
  }

  if (!bRaw) {
    CPatternStage stage(entries);
    if (stage.MatchesPatternList(pSubject, subjectText.size()) != bAny) Fail("pattern stage");
    for (const std::string& entry : entries) {
      if (entry.empty()) continue;
      const std::unique_ptr<char[]> text = ExactCopy(entry);
      CRegPattern pattern(text.get());
      if (pattern.IsMatch(pSubject) && !bAny) Fail("CRegPattern::IsMatch");
    }
  }
  return 0;
}
