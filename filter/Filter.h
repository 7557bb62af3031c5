// The filter driver: the list files' names, loading both lists, and the run
// from standard input to standard output. Entry point: RunFilter
// (RunFilterOver for given streams). Start-up costs O(list sizes) plus the
// patterns' compilation; each line then costs what FilterLines costs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ExactList.h"
#include "LineRules.h"
#include "ListFiles.h"
#include "PatternStage.h"
#include "Streams.h"

// The list files' names; both are read from one folder (FindListFolder).
inline constexpr const char* EXACT_LIST_NAME = "MuffraLines.txt";
inline constexpr const char* PATTERN_LIST_NAME = "MuffraLinesRE.txt";

// Loads both list files from `directory` (empty or ending in a separator) and
// converts their entries. A list that cannot be read, or that memory runs
// out for, is left empty. The maps, when given, say where entries stand.
void LoadLists(const std::string& directory, std::vector<std::string>& exactEntries,
               std::vector<std::string>& patternEntries, CListFileMap* pExactMap = nullptr,
               CListFileMap* pPatternMap = nullptr);

// The exact list file of `directory` (empty or ending in a separator), built
// in the buffer it is read into. A file that cannot be read gives the empty
// list, and so does memory that runs out.
std::unique_ptr<CExactList> LoadExactList(const std::string& directory);

// The pattern list file of `directory`, loaded, converted and compiled in
// the buffer it is read into. A file that cannot be read gives the empty
// stage, and so does memory that runs out for the file's bytes; memory that
// runs out for one entry costs that entry alone.
std::unique_ptr<CPatternStage> LoadPatternStage(const std::string& directory);

// Memory held back while the lists are built (LIST_LOAD_HEADROOM_BYTES) and
// given back once they are: a list whose programs fill all that is left
// loses its last entries, not the room the run itself needs next. Taking
// it never fails; without memory there is simply none held back.
class CLoadHeadroom {
 public:
  CLoadHeadroom() noexcept;
  ~CLoadHeadroom() { Release(); }
  CLoadHeadroom(const CLoadHeadroom&) = delete;
  CLoadHeadroom& operator=(const CLoadHeadroom&) = delete;
  // Gives the memory back (the destructor does too).
  void Release() noexcept;

 private:
  // Taken by calling operator new itself: a new-expression whose memory is
  // never used may be left out by the compiler.
  void* m_pHeld = nullptr;
};

// The filter over given streams: both lists loaded from `directory` and
// built, then the loop from `source` to `sink`. Memory that runs out while a
// list is loaded or built leaves that list empty, so its lines are kept; a
// line that memory runs out for while it is read or decided is kept, and the
// loop goes on. Returns the exit status: 0 once the whole input is done; 2
// when a read or write failed (the loop stops at a failed write) or memory
// ran out for the streams themselves, with the reason, such as "write error:
// No space left on device", in *pError. bTextInput: a Ctrl-Z byte ends the
// input (Windows standard input). With pCounts, the lines read and kept are
// added there. Never throws.
int RunFilterOver(const std::string& directory, platform::CByteSource& source, platform::CByteSink& sink,
                  bool bTerminal, std::string* pError = nullptr, bool bTextInput = platform::TEXT_MODE_STREAMS,
                  SLineCounts* pCounts = nullptr);

// The whole program, given its command-line arguments. With "--" and a
// command after it, the command runs under the filter (RunCommandFiltered), and
// before it only --log FILE, --help, -h and --version may stand (anything
// else: status 2 with one line on standard error). Without: --help (or -h)
// and --version print their text and end (status 0, or 2 when the text
// cannot be written); any other argument is ignored, with one line on
// standard error saying that muffra reads standard input only. Then console set-up, the check that
// input and output are not one file, one line on standard error when the
// input is a terminal (how to end it), both lists loaded from their folder
// (FindListFolder) and converted, the loop over standard input and output.
// Returns the exit status (see RunFilterOver; 2 too when input and output are
// one file); every status but 0 comes with one line "muffra: REASON" on
// standard error. Nothing on standard error when input and output are pipes
// or files and no argument is given.
int RunFilter(const std::vector<std::string>& arguments = {});

