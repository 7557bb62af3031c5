// Where the lists are found and how they are written: the order of the
// search (which files stand where -> which folder is used), the places this
// process takes from its environment, the real filter reading the folder
// found, where --init writes, --init --force and --suggest --append all or
// nothing under every failure that can be staged (a .bak that cannot be
// made, a full disk at each write, a list that is a folder), and a package
// layout installed into a scratch prefix used from a scratch home.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "Check.h"
#include "ExeDirectory.h"
#include "Filter.h"
#include "ListFolders.h"
#include "ListWriter.h"
#include "Platform.h"
#include "support/ProcessRunner.h"
#include "support/StringStreams.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

std::string Folder(const fs::path& path) { return path.string() + platform::PATH_SEPARATOR; }

// The four places as folders of one scratch tree: bin/, variable/, user/,
// system/ (each made only when a case puts a file there).
struct CScratchPlaces {
  testsupport::CTempDir m_root;
  CListPlaces m_places;
  CScratchPlaces() {
    const char* const NAMES[LIST_PLACE_COUNT] = {"bin", "variable", "user", "system"};
    for (std::size_t n = 0; n < LIST_PLACE_COUNT; ++n) m_places.m_folders[n] = Folder(m_root.Path() / NAMES[n]);
  }
  void Put(std::size_t nPlace, const char* pszName, const std::string& bytes) const {
    fs::create_directories(m_places.m_folders[nPlace]);
    testsupport::WriteFileBytes(fs::path(m_places.m_folders[nPlace]) / pszName, bytes);
  }
};

// ---- the order of the search ----------------------------------------------------------

TEST(ListSearch, TheFirstFolderHoldingEitherListIsUsedForBoth) {
  enum : unsigned { E = 1, P = 2, D = 4 };  // exact list, pattern list, a folder by the exact list's name
  const struct {
    const char* pszName;
    unsigned files[LIST_PLACE_COUNT];  // what stands in each place
    bool bVariableSet;
    std::size_t nUsed;
  } cases[] = {
      {"nothing anywhere", {0, 0, 0, 0}, true, LIST_PLACE_COUNT},
      {"beside only", {E | P, 0, 0, 0}, true, LIST_PLACE_BESIDE},
      {"beside holds one list, the user both", {P, 0, E | P, 0}, true, LIST_PLACE_BESIDE},
      {"a folder by a list's name counts", {D, E, 0, 0}, true, LIST_PLACE_BESIDE},
      {"the variable before the user", {0, E, P, E | P}, true, LIST_PLACE_VARIABLE},
      {"the user before the system", {0, 0, P, E | P}, true, LIST_PLACE_USER},
      {"the system last", {0, 0, 0, E}, true, LIST_PLACE_SYSTEM},
      {"a variable not set is skipped", {0, E, 0, P}, false, LIST_PLACE_SYSTEM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CScratchPlaces scratch;
    for (std::size_t n = 0; n < LIST_PLACE_COUNT; ++n) {
      if (c.files[n] & E) scratch.Put(n, EXACT_LIST_NAME, "x");
      if (c.files[n] & P) scratch.Put(n, PATTERN_LIST_NAME, "^y\n");
      if (c.files[n] & D) fs::create_directories(fs::path(scratch.m_places.m_folders[n]) / EXACT_LIST_NAME);
    }
    if (!c.bVariableSet) scratch.m_places.m_folders[LIST_PLACE_VARIABLE].clear();
    EXPECT_EQ(FindListPlace(scratch.m_places), c.nUsed);
    const std::size_t nFolder = c.nUsed == LIST_PLACE_COUNT ? std::size_t{LIST_PLACE_BESIDE} : c.nUsed;
    EXPECT_EQ(FindListFolder(scratch.m_places), scratch.m_places.m_folders[nFolder]);
  }
}

#ifndef _WIN32
// Sets (or with nullptr removes) an environment variable for one scope.
class CScopedVariable {
 public:
  CScopedVariable(const char* pszName, const char* pszValue) : m_strName(pszName) {
    const char* pszOld = std::getenv(pszName);
    m_bHad = pszOld != nullptr;
    if (m_bHad) m_strOld = pszOld;
    if (pszValue != nullptr) {
      setenv(pszName, pszValue, 1);
    } else {
      unsetenv(pszName);
    }
  }
  ~CScopedVariable() {
    if (m_bHad) {
      setenv(m_strName.c_str(), m_strOld.c_str(), 1);
    } else {
      unsetenv(m_strName.c_str());
    }
  }
  CScopedVariable(const CScopedVariable&) = delete;
  CScopedVariable& operator=(const CScopedVariable&) = delete;

 private:
  std::string m_strName;
  std::string m_strOld;
  bool m_bHad = false;
};

TEST(ListSearch, PlacesComeFromTheEnvironment) {
  const struct {
    const char* pszLists;   // MUFFRA_LISTS
    const char* pszConfig;  // XDG_CONFIG_HOME
    const char* pszHome;    // HOME
    std::string variable;
    std::string user;
  } cases[] = {
      {"/srv/lists", "/cfg", "/home/u", "/srv/lists/", "/cfg/muffra/"},
      {"/srv/lists/", nullptr, "/home/u", "/srv/lists/", "/home/u/.config/muffra/"},
      {"", "", "/home/u/", "", "/home/u/.config/muffra/"},
      // A relative XDG_CONFIG_HOME is ignored, as the XDG rule says.
      {nullptr, "relative/cfg", "/home/u", "", "/home/u/.config/muffra/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user);
    const CScopedVariable lists(LISTS_VARIABLE_NAME, c.pszLists);
    const CScopedVariable config("XDG_CONFIG_HOME", c.pszConfig);
    const CScopedVariable home("HOME", c.pszHome);
    const CListPlaces places = GetListPlaces();
    EXPECT_EQ(places.m_folders[LIST_PLACE_BESIDE], GetExeDirectory());
    EXPECT_EQ(places.m_folders[LIST_PLACE_VARIABLE], c.variable);
    EXPECT_EQ(places.m_folders[LIST_PLACE_USER], c.user);
    EXPECT_EQ(places.m_folders[LIST_PLACE_SYSTEM], SystemListFolder(GetExeDirectory()));
  }
}
#endif

// ---- the real filter -------------------------------------------------------------------

#ifndef _WIN32
// The built filter run with a scratch environment: MUFFRA_LISTS,
// XDG_CONFIG_HOME and HOME as given (nullptr: not set).
testsupport::CProcessResult RunWithEnvironment(const std::string& exe, const char* pszLists, const std::string& home,
                                               const std::string& input, const std::string& workDir) {
  std::vector<std::string> argv = {"env", "-u", LISTS_VARIABLE_NAME, "-u", "XDG_CONFIG_HOME", "HOME=" + home};
  if (pszLists != nullptr) argv.push_back(std::string(LISTS_VARIABLE_NAME) + "=" + pszLists);
  argv.push_back(exe);
  return testsupport::RunProcess(argv, input, workDir);
}

TEST(ListSearch, TheFilterReadsTheFolderFound) {
  const struct {
    const char* pszName;
    bool bBeside;     // a pattern list "^beside" beside the program
    bool bVariable;   // MUFFRA_LISTS names a folder with "^variable"
    bool bUser;       // the user's folder holds "^user"
    const char* pszKept;
  } cases[] = {
      {"beside first", true, true, true, "variable\nuser\n"},
      {"MUFFRA_LISTS next", false, true, true, "beside\nuser\n"},
      {"the user's folder next", false, false, true, "beside\nvariable\n"},
  };
  const std::string input = "beside\nvariable\nuser\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    testsupport::CTempDir root;
    const fs::path bin = root.Path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(MUFFRA_EXE_PATH, bin / "muffra");
    if (c.bBeside) testsupport::WriteFileBytes(bin / PATTERN_LIST_NAME, "^beside\n");
    const fs::path variable = root.Path() / "lists";
    fs::create_directories(variable);
    if (c.bVariable) testsupport::WriteFileBytes(variable / PATTERN_LIST_NAME, "^variable\n");
    const fs::path user = root.Path() / "home" / ".config" / "muffra";
    fs::create_directories(user);
    if (c.bUser) testsupport::WriteFileBytes(user / EXACT_LIST_NAME, "USER");  // exact, without case
    const std::string lists = variable.string();
    const testsupport::CProcessResult run = RunWithEnvironment((bin / "muffra").string(), lists.c_str(),
                                                               (root.Path() / "home").string(), input,
                                                               root.Path().string());
    if (!run.bStarted) GTEST_SKIP() << "processes cannot be started here";
    EXPECT_EQ(run.nExitStatus, 0);
    EXPECT_EQ(run.strStdout, c.pszKept);
    EXPECT_EQ(run.strStderr, "");  // muffra says nothing about its lists
  }
}
#endif

// ---- the system folder and folder comparison --------------------------------------------

TEST(ListSearch, TheSystemFolderIsThePrefixsOwn) {
  const struct {
    const char* pszExeDirectory;
    const char* pszSystem;
  } cases[] = {
#ifndef _WIN32
      {"/usr/bin/", "/etc/muffra/"},  // the package
      {"/usr/local/bin/", "/usr/local/etc/muffra/"},
      {"/home/u/.local/bin/", "/home/u/.local/etc/muffra/"},
      {"/opt/muffra-1.0.0-linux-x86_64/bin//", "/opt/muffra-1.0.0-linux-x86_64/etc/muffra/"},
      {"/bin/", "/etc/muffra/"},
      {"/srv/root/usr/bin/", "/srv/root/etc/muffra/"},  // a package unpacked into a folder
      {"/opt/xusr/bin/", "/opt/xusr/etc/muffra/"},       // a prefix named usr only
#else
      {"C:\\Muffra\\bin\\", ""},  // Windows has none
#endif
      {"", ""},  // the program's folder is not known
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszExeDirectory);
    EXPECT_EQ(SystemListFolder(c.pszExeDirectory), c.pszSystem);
  }
}

TEST(FolderNames, SameFolderWhateverTheSeparatorsAndSteps) {
  const testsupport::CTempDir root;
  fs::create_directories(root.Path() / "lists" / "sub");
  fs::create_directories(root.Path() / "other");
  const std::string lists = (root.Path() / "lists").string();
  const std::string sep(1, platform::PATH_SEPARATOR);
  const struct {
    std::string left;
    std::string right;
    bool bSame;
  } cases[] = {
      {lists, lists, true},
      {lists + sep, lists, true},
      {lists + sep, lists + sep, true},
      {lists + "/", lists + sep + sep, true},
      {lists + sep + "sub" + sep + ".." + sep, lists, true},
      {lists + sep + "." + sep, lists + sep, true},
      {lists, (root.Path() / "other").string() + sep, false},
      {lists, (root.Path() / "lists" / "sub").string(), false},
      // Not made yet: compared by name.
      {lists + sep + "new" + sep, lists + sep + "new", true},
      {lists + sep + "new" + sep, lists + sep + "new2" + sep, false},
      {"", ".", true},
      {"", "." + sep, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left + " | " + c.right);
    EXPECT_EQ(platform::SameFolder(c.left, c.right), c.bSame);
    EXPECT_EQ(platform::SameFolder(c.right, c.left), c.bSame);
  }
}

// ---- where --init writes -----------------------------------------------------------------

TEST(ListWriting, InitChoosesTheFolderTheFilterWillRead) {
  const struct {
    const char* pszName;
    bool bPackage;         // the program stands in a shared folder (/usr/bin)
    std::size_t nHolding;  // the place that holds a list before (COUNT: none)
    bool bVariable;        // MUFFRA_LISTS set
    bool bSystem;          // --system
    std::size_t nWritten;  // COUNT: refused
  } cases[] = {
      {"build folder, no lists", false, LIST_PLACE_COUNT, false, false, LIST_PLACE_BESIDE},
      {"build folder, the user's lists", false, LIST_PLACE_USER, false, false, LIST_PLACE_USER},
      {"unpacked archive, no lists", false, LIST_PLACE_COUNT, false, false, LIST_PLACE_BESIDE},
      {"package, no lists", true, LIST_PLACE_COUNT, false, false, LIST_PLACE_USER},
      {"package, MUFFRA_LISTS set", true, LIST_PLACE_COUNT, true, false, LIST_PLACE_VARIABLE},
      {"package, the system's lists", true, LIST_PLACE_SYSTEM, false, false, LIST_PLACE_USER},
      {"package, --system", true, LIST_PLACE_COUNT, false, true, LIST_PLACE_SYSTEM},
      // Lists beside a package's program come first: what --init would
      // write elsewhere would never be read.
      {"package, lists beside it", true, LIST_PLACE_BESIDE, false, false, LIST_PLACE_COUNT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CScratchPlaces scratch;
    fs::create_directories(scratch.m_places.m_folders[LIST_PLACE_BESIDE]);
    // The archive's layout: presets beside bin/.
    fs::create_directories(scratch.m_root.Path() / "share" / "muffra" / "presets");
    if (!c.bVariable) scratch.m_places.m_folders[LIST_PLACE_VARIABLE].clear();
    if (c.nHolding != LIST_PLACE_COUNT) scratch.Put(c.nHolding, PATTERN_LIST_NAME, "^old\n");
    EXPECT_FALSE(IsPackageInstall(scratch.m_places.m_folders[LIST_PLACE_BESIDE]));
    CWriteFolder chosen;
    std::string error;
    const bool bChosen = ChooseWriteFolder(scratch.m_places, c.bSystem, c.bPackage, chosen, error);
    EXPECT_EQ(bChosen, c.nWritten != LIST_PLACE_COUNT) << error;
    if (!bChosen) {
      EXPECT_NE(error.find("before any other folder"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(chosen.m_nPlace, c.nWritten);
    EXPECT_EQ(chosen.m_strFolder, scratch.m_places.m_folders[c.nWritten]);
    EXPECT_TRUE(fs::is_directory(chosen.m_strFolder));  // made when missing
  }
}

TEST(ListWriting, OnlyTheSystemsSharedProgramFoldersAreAPackageInstall) {
  const struct {
    const char* pszFolder;
    bool bPackage;
  } cases[] = {
#ifndef _WIN32
      {"/usr/bin/", true},
      {"/usr/bin", true},
      {"/usr/local/bin/", true},
      {"/usr/local/bin/../bin/", true},
      {"/opt/muffra/bin/", false},
#endif
      {"", false},
      {"bin/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszFolder);
    EXPECT_EQ(IsPackageInstall(c.pszFolder), c.bPackage);
  }
}

TEST(ListWriting, RefusalsSayWhyAndWhatToDo) {
  CScratchPlaces scratch;
  fs::create_directories(scratch.m_root.Path() / "share" / "muffra" / "presets");
  fs::create_directories(scratch.m_places.m_folders[LIST_PLACE_BESIDE]);
  scratch.m_places.m_folders[LIST_PLACE_VARIABLE].clear();
  // A file where the user's folder should be: it cannot be made.
  testsupport::WriteFileBytes(scratch.m_root.Path() / "user", "");
  CWriteFolder chosen;
  std::string error;
  EXPECT_FALSE(ChooseWriteFolder(scratch.m_places, false, true, chosen, error));
  EXPECT_NE(error.find("cannot make the folder " + scratch.m_places.m_folders[LIST_PLACE_USER] + " ("),
            std::string::npos) << error;
  EXPECT_NE(error.find("--lists DIR"), std::string::npos) << error;
  scratch.m_places.m_folders[LIST_PLACE_USER].clear();
  EXPECT_FALSE(ChooseWriteFolder(scratch.m_places, false, true, chosen, error));
  EXPECT_NE(error.find("no user folder (set HOME or XDG_CONFIG_HOME)"), std::string::npos) << error;
  scratch.m_places.m_folders[LIST_PLACE_SYSTEM].clear();
  EXPECT_FALSE(ChooseWriteFolder(scratch.m_places, true, true, chosen, error));
  EXPECT_NE(error.find("no system folder"), std::string::npos) << error;
}

// ---- all or nothing ------------------------------------------------------------------------

struct CCheckRun {
  int nStatus = -1;
  std::string strOut;
  std::string strErrors;
};

CCheckRun Check(const std::vector<std::string>& args, const CListPlaces& places, const std::string& input = "") {
  CCheckRun run;
  testsupport::CStringSource source(input);
  testsupport::CStringSink sink;
  testsupport::CStringSink errorSink;
  std::string strUsage;
  {
    platform::COutputStream output(sink, false, false);
    platform::COutputStream errors(errorSink, false, false);
    run.nStatus = RunCheck(args, places, source, output, strUsage, &errors);
  }
  run.strOut = sink.m_text;
  run.strErrors = errorSink.m_text + strUsage;
  return run;
}

// Names that only the writer's temporary files have.
bool HoldsTemporaryFiles(const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".new-") != std::string::npos || name.find(".bak-") != std::string::npos ||
        name.find(".old-") != std::string::npos || name.find(".probe-") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// --init notes lists written where muffra does not read them, and only
// then (on every platform: folder names ending in a separator included).
TEST(ListWriting, InitNotesOnlyListsTheFilterDoesNotRead) {
  CScratchPlaces scratch;
  const fs::path preset = scratch.m_root.Path() / "share" / "muffra" / "presets" / "tool";
  fs::create_directories(preset);
  testsupport::WriteFileBytes(preset / PATTERN_LIST_NAME, "^noise");
  fs::create_directories(scratch.m_places.m_folders[LIST_PLACE_BESIDE]);
  scratch.m_places.m_folders[LIST_PLACE_VARIABLE].clear();
  scratch.Put(LIST_PLACE_USER, PATTERN_LIST_NAME, "^old\n");
  const testsupport::CTempDir elsewhere;
  const struct {
    const char* pszName;
    std::vector<std::string> args;
    bool bNote;
  } cases[] = {
      {"the folder read", {"--init", "tool", "--force"}, false},
      {"the folder read, named", {"--init", "tool", "--force", "--lists", scratch.m_places.m_folders[LIST_PLACE_USER]}, false},
      {"another folder", {"--init", "tool", "--lists", elsewhere.Path().string()}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    const CCheckRun run = Check(c.args, scratch.m_places);
    EXPECT_EQ(run.nStatus, 0) << run.strErrors;
    EXPECT_EQ(run.strOut.find("note: muffra does not read the lists in ") != std::string::npos, c.bNote) << run.strOut;
  }
}

// Lists written before a folder that holds lists hide that folder's: --init
// and --append say so with the choices, --copy-hidden keeps their entries,
// --where marks the folder hidden.
TEST(ListWriting, WritesThatHideALaterFoldersListsSaySo) {
  const struct {
    const char* pszName;
    std::vector<std::string> args;
    bool bSystemLists;      // the system folder holds lists
    int nStatus;
    const char* pszNote;    // what the note says after the folder's name; "" none
    bool bCopied;           // the system's entries are in the written lists
  } cases[] = {
      {"--init hides the system's lists", {"--init", "tool"}, true, 0,
       " (the system folder); to keep what they drop, copy their entries in: muffra-check --init tool --force "
       "--copy-hidden; or write the system folder instead: muffra-check --init tool --system",
       false},
      {"--init --copy-hidden", {"--init", "tool", "--copy-hidden"}, true, 0, " (the system folder); their entries were copied in",
       true},
      {"nothing to hide", {"--init", "tool"}, false, 0, "", false},
      {"nothing to copy", {"--init", "tool", "--copy-hidden"}, false, 1, "", false},
      {"--append", {"--suggest", "--append", "--lists", "USER"}, true, 0,
       " (the system folder); to keep what they drop, copy their entries in: muffra-check --init NAMES --lists USER "
       "--force --copy-hidden; or write the system folder instead: muffra-check --init NAMES --system",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CScratchPlaces scratch;
    const fs::path preset = scratch.m_root.Path() / "share" / "muffra" / "presets" / "tool";
    fs::create_directories(preset);
    testsupport::WriteFileBytes(preset / PATTERN_LIST_NAME, "^noise");
    fs::create_directories(scratch.m_places.m_folders[LIST_PLACE_BESIDE]);
    fs::create_directories(scratch.m_places.m_folders[LIST_PLACE_USER]);
    scratch.m_places.m_folders[LIST_PLACE_VARIABLE].clear();
    if (c.bSystemLists) scratch.Put(LIST_PLACE_SYSTEM, PATTERN_LIST_NAME, "^system entry\n");
    const std::string user = scratch.m_places.m_folders[LIST_PLACE_USER];
    const std::string system = scratch.m_places.m_folders[LIST_PLACE_SYSTEM];
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg == "USER") arg = user;
    }
    const bool bAppend = args.front() == "--suggest";
    // Where muffra reads the system's lists, --init writes the user's folder.
    const std::string written = bAppend || c.bSystemLists ? user : scratch.m_places.m_folders[LIST_PLACE_BESIDE];
    const CCheckRun run = Check(args, scratch.m_places, bAppend ? "noise 1\nnoise 2\nnoise 3\nnoise 4\n" : "");
    EXPECT_EQ(run.nStatus, c.nStatus) << run.strErrors;
    std::string note = c.pszNote;
    for (std::size_t n = note.find("USER"); n != std::string::npos; n = note.find("USER")) note.replace(n, 4, user);
    const std::string noteStart = "muffra-check: note: muffra reads the lists in " + written +
                                  " and so no longer those in " + system;
    const std::size_t nNote = run.strOut.find(noteStart + note);
    EXPECT_EQ(nNote != std::string::npos, !note.empty()) << run.strOut;
    if (nNote != std::string::npos) {
      // The whole line: nothing follows the choices.
      const char chAfter = run.strOut[nNote + noteStart.size() + note.size()];
      EXPECT_TRUE(chAfter == '\n' || chAfter == '\r') << run.strOut;
    }
    if (note.empty()) {
      EXPECT_EQ(run.strOut.find("no longer those in"), std::string::npos) << run.strOut;
    }
    if (c.nStatus != 0) {
      EXPECT_NE(run.strErrors.find("--copy-hidden: no folder muffra searches after " + written), std::string::npos)
          << run.strErrors;
      EXPECT_FALSE(HoldsListFile(written));
      continue;
    }
    const std::string patterns = testsupport::ReadFileBytes(fs::path(written) / PATTERN_LIST_NAME);
    EXPECT_EQ(patterns.find("^system entry") != std::string::npos, c.bCopied) << patterns;
    const CCheckRun where = Check({"--where"}, scratch.m_places);
    EXPECT_EQ(where.strOut.find("  system folder: " + system + " (hidden: ") != std::string::npos, c.bSystemLists)
        << where.strOut;
  }
}

#ifndef _WIN32
// Runs --init in a child process whose files may not grow past nLimit bytes
// (SIGXFSZ ignored: a write past the limit fails with EFBIG). Returns the
// child's exit status and what it said on standard error.
int InitUnderFileSizeLimit(const std::vector<std::string>& args, const CListPlaces& places, rlim_t nLimit,
                           std::string& strErrors) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t nChild = fork();
  if (nChild == 0) {
    close(pipeEnds[0]);
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{nLimit, nLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
    const CCheckRun run = Check(args, places);
    const std::string said = run.strErrors;
    if (write(pipeEnds[1], said.data(), said.size()) < 0) _exit(99);
    _exit(run.nStatus);
  }
  close(pipeEnds[1]);
  char buffer[4096];
  ssize_t nGot;
  while ((nGot = read(pipeEnds[0], buffer, sizeof buffer)) > 0) strErrors.append(buffer, static_cast<std::size_t>(nGot));
  close(pipeEnds[0]);
  int nStatus = 0;
  waitpid(nChild, &nStatus, 0);
  return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

TEST(ListWriting, InitForceReplacesBothListsOrNeither) {
  // Sizes that put a full disk at each write in turn: the new exact list
  // (about 100 bytes), the new pattern list (about 2,000), the copy of the
  // old exact list (4,000), the copy of the old pattern list (8,000).
  const std::string newExact = std::string(100, 'n');
  const std::string newPatterns = "^" + std::string(2000, 'p') + "\n";
  const std::string oldExact = std::string(4000, 'e');
  const std::string oldPatterns = "^" + std::string(8000, 'o');
  enum EStage { NONE, BAK_EXACT_FOLDER, BAK_PATTERNS_FOLDER, EXACT_IS_FOLDER, PATTERNS_IS_FOLDER };
  const struct {
    const char* pszName;
    rlim_t nLimit;
    EStage eStage;
    const char* pszReason;  // in the message; nullptr: it succeeds
  } cases[] = {
      {"full disk at the new exact list", 50, NONE, "File too large"},
      {"full disk at the new pattern list", 1000, NONE, "File too large"},
      {"full disk at the copy of the exact list", 3000, NONE, "File too large"},
      {"full disk at the copy of the pattern list", 6000, NONE, "File too large"},
      {"MuffraLines.txt.bak cannot be made", RLIM_INFINITY, BAK_EXACT_FOLDER, "MuffraLines.txt.bak ("},
      {"MuffraLinesRE.txt.bak cannot be made", RLIM_INFINITY, BAK_PATTERNS_FOLDER, "MuffraLinesRE.txt.bak ("},
      {"the exact list is a folder", RLIM_INFINITY, EXACT_IS_FOLDER, "it is a folder"},
      {"the pattern list is a folder", RLIM_INFINITY, PATTERNS_IS_FOLDER, "it is a folder"},
      {"room enough", RLIM_INFINITY, NONE, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    testsupport::CTempDir root;
    const fs::path preset = root.Path() / "share" / "muffra" / "presets" / "tool";
    fs::create_directories(preset);
    fs::create_directories(root.Path() / "bin");
    testsupport::WriteFileBytes(preset / EXACT_LIST_NAME, newExact);
    testsupport::WriteFileBytes(preset / PATTERN_LIST_NAME, newPatterns);
    const fs::path lists = root.Path() / "lists";
    fs::create_directories(lists);
    const fs::path exact = lists / EXACT_LIST_NAME;
    const fs::path patterns = lists / PATTERN_LIST_NAME;
    if (c.eStage == EXACT_IS_FOLDER) {
      fs::create_directories(exact / "inside");
    } else {
      testsupport::WriteFileBytes(exact, oldExact);
    }
    if (c.eStage == PATTERNS_IS_FOLDER) {
      fs::create_directories(patterns / "inside");
    } else {
      testsupport::WriteFileBytes(patterns, oldPatterns);
    }
    if (c.eStage == BAK_EXACT_FOLDER) fs::create_directories(lists / "MuffraLines.txt.bak" / "inside");
    if (c.eStage == BAK_PATTERNS_FOLDER) fs::create_directories(lists / "MuffraLinesRE.txt.bak" / "inside");

    std::string said;
    const int nStatus = InitUnderFileSizeLimit({"--init", "tool", "--force", "--lists", lists.string()},
                                               ListPlacesBeside(Folder(root.Path() / "bin")), c.nLimit, said);
    auto contents = [](const fs::path& path) {
      return fs::is_directory(path) ? std::string("(a folder)") : testsupport::ReadFileBytes(path);
    };
    const bool bExactNew = contents(exact) == newExact;
    const bool bPatternsNew = contents(patterns) == newPatterns;
    EXPECT_FALSE(HoldsTemporaryFiles(lists));
    if (c.pszReason == nullptr) {
      EXPECT_EQ(nStatus, 0) << said;
      EXPECT_TRUE(bExactNew && bPatternsNew);
      EXPECT_EQ(testsupport::ReadFileBytes(lists / "MuffraLines.txt.bak"), oldExact);
      EXPECT_EQ(testsupport::ReadFileBytes(lists / "MuffraLinesRE.txt.bak"), oldPatterns);
      continue;
    }
    EXPECT_EQ(nStatus, 1);
    EXPECT_NE(said.find(c.pszReason), std::string::npos) << said;
    EXPECT_NE(said.find("nothing was replaced, the lists are as they were"), std::string::npos) << said;
    // Both old lists, as they were.
    EXPECT_FALSE(bExactNew || bPatternsNew);
    if (c.eStage != EXACT_IS_FOLDER) {
      EXPECT_EQ(testsupport::ReadFileBytes(exact), oldExact);
    }
    if (c.eStage != PATTERNS_IS_FOLDER) {
      EXPECT_EQ(testsupport::ReadFileBytes(patterns), oldPatterns);
    }
    EXPECT_EQ(fs::is_directory(exact), c.eStage == EXACT_IS_FOLDER);
    EXPECT_EQ(fs::is_directory(patterns), c.eStage == PATTERNS_IS_FOLDER);
  }
}
#endif

// ---- --suggest --append ---------------------------------------------------------------------

TEST(SuggestAppend, PatternsGoOnLinesOfTheirOwnOnceEach) {
  const struct {
    std::string current;
    std::vector<std::string> patterns;
    std::string expected;
    std::size_t nAdded;
    std::size_t nSkipped;
  } cases[] = {
      {"", {"^a", "^b"}, "^a\n^b\n", 2, 0},
      {"^old", {"^a"}, "^old\n^a\n", 1, 0},            // a line break first
      {"^old\r\n", {"^a"}, "^old\r\n^a\n", 1, 0},      // none where one ends the file
      {"^old\x1A", {"^a"}, "^old\x1A^a\n", 1, 0},       // Ctrl-Z ends an entry too
      {"^Old\n^a\n", {"^OLD", "^A", "^b", "^b"}, "^Old\n^a\n^b\n", 1, 3},  // present, as the filter compares
      {"^[a]\n", {"^[A]"}, "^[a]\n^[A]\n", 1, 0},      // letters in brackets keep their case
      {"^old\n", {}, "^old\n", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    std::size_t nAdded = 99;
    std::size_t nSkipped = 99;
    EXPECT_EQ(AppendedPatternBytes(c.current, c.patterns, nAdded, nSkipped), c.expected);
    EXPECT_EQ(nAdded, c.nAdded);
    EXPECT_EQ(nSkipped, c.nSkipped);
  }
}

TEST(SuggestAppend, AppendsToTheListTheFilterReadsKeepsACopyAndChecks) {
  CScratchPlaces scratch;
  // The user's folder is the one read; its pattern list lacks a final break.
  scratch.Put(LIST_PLACE_USER, PATTERN_LIST_NAME, "^keep out");
  std::string log;
  for (int i = 0; i < 30; ++i) log += "Downloading package-" + std::to_string(i) + " done\n";
  log += "error: this stays\n";
  const CCheckRun suggest = Check({"--suggest"}, scratch.m_places, log);
  const CCheckRun append = Check({"--suggest", "--append"}, scratch.m_places, log);
  EXPECT_EQ(append.nStatus, 0) << append.strOut << append.strErrors;
  const fs::path user(scratch.m_places.m_folders[LIST_PLACE_USER]);
  const std::string written = testsupport::ReadFileBytes(user / PATTERN_LIST_NAME);
  ASSERT_EQ(written.rfind("^keep out\n", 0), 0u) << written;
  EXPECT_GT(written.size(), std::string("^keep out\n").size());
  EXPECT_EQ(written.back(), '\n');
  EXPECT_EQ(testsupport::ReadFileBytes(user / "MuffraLinesRE.txt.bak"), "^keep out");
  // The entries --suggest offers, and its report, are those of --append.
  EXPECT_EQ("^keep out\n" + suggest.strOut, written);
  EXPECT_EQ(suggest.strErrors, append.strErrors);
  EXPECT_NE(append.strOut.find("muffra-check: appended "), std::string::npos) << append.strOut;
  EXPECT_NE(append.strOut.find(": 0 errors, "), std::string::npos) << append.strOut;
  // What --suggest offers is what --append wrote: run again, nothing is new.
  const CCheckRun again = Check({"--suggest", "--append"}, scratch.m_places, log);
  EXPECT_EQ(testsupport::ReadFileBytes(user / PATTERN_LIST_NAME), written);
  EXPECT_NE(again.strOut.find("muffra-check: nothing appended to "), std::string::npos) << again.strOut;
  EXPECT_FALSE(HoldsTemporaryFiles(user));
  EXPECT_EQ(Check({"--append"}, scratch.m_places).strErrors, "--append goes with --suggest");
}

// ---- a link named like a list that leads nowhere ----------------------------------------

#ifndef _WIN32
TEST(ListSearch, ALinkThatCannotBeOpenedMakesItsFolderUsedAndIsAnError) {
  // The filter's rule for anything standing by a list's name: its folder is
  // the one used (no other folder's lists are applied instead), and what
  // cannot be read there is an empty list. muffra-check, by the same rule,
  // checks that folder and fails naming the link; --where says the same.
  const struct {
    const char* pszName;
    const char* pszList;      // the name the link stands by
    const char* pszTarget;    // where it leads
    const char* pszReason;    // in the check's error
    const char* pszOther;     // a readable exact list beside it, or nullptr
    const char* pszKept;      // what the filter keeps of "mine\nuser\n"
  } cases[] = {
      {"a pattern list that leads nowhere", PATTERN_LIST_NAME, "/nonexistent/lists/MuffraLinesRE.txt",
       "No such file or directory", nullptr, "mine\nuser\n"},
      {"an exact list that leads to itself", EXACT_LIST_NAME, EXACT_LIST_NAME, "Too many levels of symbolic links",
       nullptr, "mine\nuser\n"},
      {"a broken pattern list beside a good exact list", PATTERN_LIST_NAME, "missing.txt",
       "No such file or directory", "mine", "user\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    CScratchPlaces scratch;
    const fs::path variable = scratch.m_places.m_folders[LIST_PLACE_VARIABLE];
    fs::create_directories(variable);
    fs::create_symlink(c.pszTarget, variable / c.pszList);
    if (c.pszOther != nullptr) testsupport::WriteFileBytes(variable / EXACT_LIST_NAME, c.pszOther);
    scratch.Put(LIST_PLACE_USER, PATTERN_LIST_NAME, "^user\n");
    EXPECT_EQ(FindListPlace(scratch.m_places), std::size_t{LIST_PLACE_VARIABLE});

    const CCheckRun check = Check({}, scratch.m_places);
    EXPECT_EQ(check.nStatus, 1) << check.strOut;
    const std::string link = scratch.m_places.m_folders[LIST_PLACE_VARIABLE] + c.pszList;
    EXPECT_NE(check.strOut.find(link + ": error: cannot be read (a link whose target cannot be opened: " +
                                c.pszReason + "); muffra uses no list\n"),
              std::string::npos)
        << check.strOut;

    const CCheckRun where = Check({"--where"}, scratch.m_places);
    EXPECT_EQ(where.nStatus, 0);
    EXPECT_NE(where.strOut.find("  MUFFRA_LISTS: " + scratch.m_places.m_folders[LIST_PLACE_VARIABLE] + " (used)\n"),
              std::string::npos)
        << where.strOut;
    EXPECT_NE(where.strOut.find(link + ": exists but cannot be read (a link whose target cannot be opened: " +
                                c.pszReason),
              std::string::npos)
        << where.strOut;

    // The real filter reads that folder too: the user's pattern is not
    // applied.
    const fs::path bin = scratch.m_root.Path() / "bin";
    fs::create_directories(bin);
    fs::copy_file(MUFFRA_EXE_PATH, bin / "muffra");
    const fs::path home = scratch.m_root.Path() / "home";
    fs::create_directories(home / ".config");
    fs::create_directory_symlink(scratch.m_places.m_folders[LIST_PLACE_USER], home / ".config" / "muffra");
    const std::string lists = variable.string();
    const testsupport::CProcessResult run = RunWithEnvironment((bin / "muffra").string(), lists.c_str(),
                                                               home.string(), "mine\nuser\n",
                                                               scratch.m_root.Path().string());
    if (!run.bStarted) GTEST_SKIP() << "processes cannot be started here";
    EXPECT_EQ(run.nExitStatus, 0);
    EXPECT_EQ(run.strStdout, c.pszKept);
    EXPECT_EQ(run.strStderr, "");
  }
}
#endif

// ---- a package layout used from a scratch home ---------------------------------------------

#ifndef _WIN32
// An installation of one's own (`cmake --install` to a prefix, or the
// archive unpacked) is the portable layout: --init writes beside it.
TEST(PackageInstall, InitFromAnInstallOfOnesOwnWritesBesideItAndTheFilterUsesThem) {
  const fs::path buildDir = fs::path(MUFFRA_EXE_PATH).parent_path();
  if (!fs::exists(buildDir / "cmake_install.cmake")) GTEST_SKIP() << "not a CMake build folder";
  const testsupport::CTempDir prefix;
  const testsupport::CTempDir home;
  const testsupport::CProcessResult install =
      testsupport::RunProcess({"cmake", "--install", buildDir.string(), "--prefix", prefix.Path().string()}, "",
                              prefix.Path().string());
  if (!install.bStarted) GTEST_SKIP() << "processes cannot be started here";
  ASSERT_EQ(install.nExitStatus, 0) << install.strStdout << install.strStderr;
  const fs::path bin = prefix.Path() / "bin";

  const std::vector<std::string> env = {"env", "-u", LISTS_VARIABLE_NAME, "-u", "XDG_CONFIG_HOME",
                                        "HOME=" + home.Path().string()};
  auto run = [&](const std::string& program, std::vector<std::string> args, const std::string& input) {
    std::vector<std::string> argv = env;
    argv.push_back((bin / program).string());
    argv.insert(argv.end(), args.begin(), args.end());
    return testsupport::RunProcess(argv, input, home.Path().string());
  };
  const testsupport::CProcessResult init = run("muffra-check", {"--init", "cmake,gcc"}, "");
  ASSERT_EQ(init.nExitStatus, 0) << init.strStdout << init.strStderr;
  const fs::path& user = bin;
  EXPECT_NE(init.strStdout.find("muffra-check: " + Folder(user) + " is "), std::string::npos) << init.strStdout;
  EXPECT_EQ(init.strStdout.find("note:"), std::string::npos) << init.strStdout;
  EXPECT_TRUE(fs::is_regular_file(user / EXACT_LIST_NAME));
  EXPECT_TRUE(fs::is_regular_file(user / PATTERN_LIST_NAME));
  // Nothing was written to the user's own folder.
  EXPECT_FALSE(fs::exists(home.Path() / ".config"));

  // A noisy build through the installed filter: it drops what the user's
  // lists drop, line for line as muffra-check explains them.
  const std::string log = testsupport::ReadFileBytes(fs::path(MUFFRA_SOURCE_DIR) / "examples" / "noisy-build.log");
  ASSERT_FALSE(log.empty());
  const testsupport::CProcessResult filtered = run("muffra", {}, log);
  EXPECT_EQ(filtered.nExitStatus, 0);
  EXPECT_EQ(filtered.strStderr, "");
  EXPECT_LT(filtered.strStdout.size(), log.size());
  const testsupport::CProcessResult explained = run("muffra-check", {"--explain", "--lists", user.string()}, log);
  std::string kept;
  for (std::size_t nStart = 0; nStart < explained.strStdout.size();) {
    const std::size_t nEnd = explained.strStdout.find('\n', nStart);
    const std::string line = explained.strStdout.substr(nStart, nEnd - nStart);
    if (line.rfind("kept: ", 0) == 0) kept += line.substr(6) + "\n";
    nStart = nEnd + 1;
  }
  EXPECT_EQ(filtered.strStdout, kept);
  const testsupport::CProcessResult where = run("muffra-check", {"--where"}, "");
  EXPECT_NE(where.strStdout.find("  beside the program: " + Folder(user) + " (used)\n"), std::string::npos)
      << where.strStdout;
}
#endif

}  // namespace
