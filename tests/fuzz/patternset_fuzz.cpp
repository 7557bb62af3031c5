// libFuzzer harness for the pattern stage and the matcher. Entry point:
// LLVMFuzzerTestOneInput. The input is a control byte, then a pattern list
// (entries separated by LF) up to the first NUL, then one subject (up to the
// next NUL). Every entry is compiled as the filter compiles it (case-fold
// rewrite), or as written when the control byte's bit 0 is set. Checks:
// - the pattern stage and the set matcher (default cache and a tiny cache
//   that is emptied all the time) answer as asking every expression in turn,
//   and so does each expression alone in a set;
// - a search that builds its memo from the first step, and on short subjects
//   one that never builds it, give the same answer, capture slots and error
//   text as the default search;
// - nothing reads outside the pattern or the subject: both are exactly-sized
//   heap copies, so the address sanitizer sees any byte read past the NUL.
// Cost per input: one compile per entry, a few searches per expression.
// Build: clang++ -std=c++20 -fsanitize=fuzzer,address,undefined with
// -I regex -I filter, regex/*.cpp and filter/PatternStage.cpp.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PatternStage.h"
#include "RegMatcher.h"
#include "RegPattern.h"
#include "RegProgram.h"
#include "RegSet.h"

namespace {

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
      programs.back()->regcomp(text.get());
    } else {
      programs.push_back(std::make_unique<CRegProgram>(text.get()));
    }
  }

  const std::unique_ptr<char[]> subject = ExactCopy(subjectText);
  const char* const pSubject = subject.get();

  bool bAny = false;
  for (const std::unique_ptr<CRegProgram>& program : programs) {
    const bool bDefault = regexec(pSubject, *program);
    const std::vector<long> slots = Slots(*program, pSubject);
    const std::string error = program->m_strErrorText;
    program->regclearerror();
    const bool bMemo = regexec(pSubject, *program, 0);
    if (bMemo != bDefault) Fail("memo search answer");
    if (bMemo && Slots(*program, pSubject) != slots) Fail("memo search slots");
    if (program->m_strErrorText != error) Fail("memo search error text");
    if (subjectText.size() <= 20) {
      // Short enough for the plain walk, which never builds the memo.
      program->regclearerror();
      const bool bPlain = regexec(pSubject, *program, REG_MEMO_NEVER);
      if (bPlain != bDefault) Fail("plain search answer");
      if (bPlain && Slots(*program, pSubject) != slots) Fail("plain search slots");
      if (program->m_strErrorText != error) Fail("plain search error text");
    }
    if (programs.size() <= 4) {
      // Each expression alone in a set: a disagreement is not hidden by another match.
      CRegSetMatcher single(std::vector<const CRegProgram*>{program.get()});
      if (single.regusable() && single.regsetmatch(pSubject, subjectText.size()) != bDefault) Fail("set of one");
    }
    if (bDefault) bAny = true;
  }

  std::vector<const CRegProgram*> list;
  for (const std::unique_ptr<CRegProgram>& program : programs) list.push_back(program.get());
  CRegSetMatcher set(list);
  if (set.regusable() && set.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher");
  CRegSetMatcher tiny(list, 64);
  if (tiny.regusable() && tiny.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher, tiny cache");
  CRegSetMatcher small(list, 4096);
  if (small.regusable() && small.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher, small cache");
  // A second subject on the same matcher: cached states carry over.
  if (set.regusable() && set.regsetmatch(pSubject, subjectText.size()) != bAny) Fail("set matcher, second run");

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
