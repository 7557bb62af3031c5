// A small driver of the expression engine for tests and by-hand checks: it
// compiles a pattern and runs it over subjects, printing per subject whether
// it matched and the spans of all 30 capture slots.
//
// Entry point: main. Two modes:
//   regtool [--fold] PATTERN [SUBJECT...]
//       Compiles PATTERN (as written, or with the case-fold rewrite under
//       --fold) and prints one line per SUBJECT, or per line of standard
//       input when no subject is given: "yes 0-3 1-2 ..." (slot spans, "-"
//       for none) or "no"; a failed compile prints "error N: message".
//   regtool [--fold] --dump PATTERN
//       Prints the compiled program's nodes and hints (regdump).
//   regtool --batch
//       Reads commands from standard input, one per line, strings in hex:
//         C <hex>  compile the pattern as written      -> "C ok" | "C err N"
//         F <hex>  compile it with the case-fold rewrite -> same
//         S <hex>  search the subject with the last program
//                  -> "S 1 s0 e0 ... s29 e29" (offsets, -1 for none) or
//                     "S 0", followed by " err N" when the search left an
//                     error text (N is 0 for a text that no code gives).
//         M <hex>  the same search with the memo built from the first
//                  branch node on (the answer must not change) -> as S
// Cost: one compile per pattern and one regexec per subject.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "RegDump.h"
#include "RegMatcher.h"
#include "RegPattern.h"
#include "RegProgram.h"

namespace {

int ErrorCodeOf(const std::string& strText) {
  for (int nCode = 1; nCode <= 24; ++nCode) {
    if (strText == regerrortext(nCode)) return nCode;
  }
  return 0;
}

bool DecodeHex(const std::string& strHex, std::string& strOut) {
  strOut.clear();
  if (strHex.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < strHex.size(); i += 2) {
    unsigned nValue = 0;
    if (std::sscanf(strHex.c_str() + i, "%2x", &nValue) != 1) return false;
    strOut.push_back(static_cast<char>(nValue));
  }
  return true;
}

std::unique_ptr<CRegProgram> Compile(const std::string& strPattern, bool bFold) {
  if (bFold) return std::make_unique<CRegProgram>(strPattern.c_str());
  auto program = std::make_unique<CRegProgram>();
  program->m_bCompiled = program->regcomp(strPattern.c_str());
  return program;
}

int RunBatch() {
  std::unique_ptr<CRegProgram> program;
  std::string strLine;
  std::string strBytes;
  std::string strOut;
  while (std::getline(std::cin, strLine)) {
    if (strLine.empty()) continue;
    const char chCommand = strLine[0];
    const std::string strHex = strLine.size() > 2 ? strLine.substr(2) : std::string();
    if (!DecodeHex(strHex, strBytes) || strBytes.find('\0') != std::string::npos) {
      std::cout << "? bad input\n";
      continue;
    }
    if (chCommand == 'C' || chCommand == 'F') {
      program = Compile(strBytes, chCommand == 'F');
      if (program->m_bCompiled) {
        std::cout << "C ok\n";
      } else {
        std::cout << "C err " << ErrorCodeOf(program->m_strErrorText) << "\n";
      }
    } else if ((chCommand == 'S' || chCommand == 'M') && program) {
      program->regclearerror();
      const bool bMatched =
          chCommand == 'S' ? regexec(strBytes.c_str(), *program) : regexec(strBytes.c_str(), *program, 0);
      strOut = bMatched ? "S 1" : "S 0";
      if (bMatched) {
        for (int i = 0; i < REG_NSLOTS; ++i) {
          const char* pStart = program->m_pCaptureStart[i];
          const char* pEnd = program->m_pCaptureEnd[i];
          strOut += " " + std::to_string(pStart ? pStart - strBytes.c_str() : -1);
          strOut += " " + std::to_string(pEnd ? pEnd - strBytes.c_str() : -1);
        }
      }
      if (!program->m_strErrorText.empty()) strOut += " err " + std::to_string(ErrorCodeOf(program->m_strErrorText));
      std::cout << strOut << "\n";
    } else {
      std::cout << "? unknown command\n";
    }
  }
  return 0;
}

void PrintSearch(CRegProgram& program, const char* pszSubject) {
  if (!regexec(pszSubject, program)) {
    std::cout << "no";
  } else {
    std::cout << "yes";
    for (int i = 0; i < REG_NSLOTS; ++i) {
      const char* pStart = program.m_pCaptureStart[i];
      const char* pEnd = program.m_pCaptureEnd[i];
      if (pStart == nullptr && pEnd == nullptr) {
        std::cout << " -";
      } else {
        std::cout << " " << (pStart ? pStart - pszSubject : -1) << "-" << (pEnd ? pEnd - pszSubject : -1);
      }
    }
  }
  if (!program.m_strErrorText.empty()) std::cout << " (" << program.m_strErrorText << ")";
  std::cout << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--batch") == 0) return RunBatch();
  int nArg = 1;
  bool bFold = false;
  if (nArg < argc && std::strcmp(argv[nArg], "--fold") == 0) {
    bFold = true;
    ++nArg;
  }
  bool bDump = false;
  if (nArg < argc && std::strcmp(argv[nArg], "--dump") == 0) {
    bDump = true;
    ++nArg;
  }
  if (nArg >= argc) {
    std::cerr << "usage: regtool [--fold] [--dump] PATTERN [SUBJECT...] | regtool --batch\n";
    return 2;
  }
  std::unique_ptr<CRegProgram> program = Compile(argv[nArg++], bFold);
  if (bDump) {
    std::cout << regdump(*program);
    return program->m_bCompiled ? 0 : 1;
  }
  if (!program->m_bCompiled) {
    std::cout << "error " << ErrorCodeOf(program->m_strErrorText) << ": " << program->m_strErrorText << "\n";
    return 1;
  }
  if (nArg < argc) {
    for (; nArg < argc; ++nArg) PrintSearch(*program, argv[nArg]);
  } else {
    std::string strLine;
    while (std::getline(std::cin, strLine)) PrintSearch(*program, strLine.c_str());
  }
  return 0;
}
