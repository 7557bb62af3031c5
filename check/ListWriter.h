// Writing the list files: all or nothing, and into the folder the filter
// reads. Used by `muffra-check --init` and `--suggest --append`.
// Entry points: LockListFolder (one writer of a folder at a time),
// ReplaceListFiles (the two-phase write), ChooseWriteFolder
// (where --init writes), IsPackageInstall, AppendedPatternBytes (the text of
// a pattern list after --append). Cost: O(size of the lists written) plus a
// few system calls per file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ListFolders.h"
#include "Platform.h"

// One list file to write: its new bytes, or its removal (a list without
// entries is no file: an empty exact list file would be one empty entry,
// which drops blank lines).
struct CListFileChange {
  std::string m_strPath;
  bool m_bRemove = false;
  std::string m_bytes;
};

// The lock file of a folder of lists, LIST_LOCK_NAME there: empty, and
// left in the folder once made (see platform::CFileLock).
inline constexpr const char* LIST_LOCK_NAME = ".muffra.lock";

// Takes the lock that makes the writers of the lists in `folder` (ending in
// a separator, or empty for the current folder) take turns, waiting up to
// nWaitMs (LIST_LOCK_WAIT_MS) for another writer. A writer takes it before
// it reads the lists it will replace and keeps it until they are replaced,
// so that two runs at once neither lose each other's entries nor leave a
// list of one beside a list of the other, and FILE.bak holds the list as it
// was just before this run replaced it. False with what to do in strError:
// the lock file cannot be made or opened (a read-only folder, where the
// write would fail as well), or another writer held it all that time.
bool LockListFolder(const std::string& folder, unsigned nWaitMs, platform::CFileLock& lock, std::string& strError);

// Replaces the list files of `changes` all or nothing. First every new text
// goes to a temporary file in the same folder, then every existing list is
// copied to a temporary file the same way (each written whole, flushed and
// closed, every step checked); then the copies are renamed to FILE.bak and
// the new files to their names. A failure before the renames removes the
// temporary files and leaves every list as it was; a rename that fails
// after another list was replaced puts that list back. Each FILE.bak made is
// named in `keptCopies`. False with what happened, and the system's reason,
// in strError.
bool ReplaceListFiles(const std::vector<CListFileChange>& changes, std::vector<std::string>& keptCopies,
                      std::string& strError);

// True when the program in `exeDirectory` is installed in a folder of
// programs the system shares (/usr/bin, where the package installs,
// /usr/local/bin, /bin). Lists are never written beside such a program:
// they belong to the user. Any other installation (an unpacked archive,
// `cmake --install` to a prefix of one's own) is the portable layout, where
// the lists stand beside the programs.
bool IsPackageInstall(const std::string& exeDirectory);

// Where --init writes without --lists, and why there.
struct CWriteFolder {
  std::string m_strFolder;   // ending in a separator
  std::size_t m_nPlace = 0;  // the place of the search it is
  std::string m_strWhy;      // one sentence for the report
};

// The folder --init writes to: with bSystem, the system folder. Otherwise
// the folder the filter reads now, when it may write there; when no folder
// holds a list, MUFFRA_LISTS when set, else beside the program. The user's
// folder (made when missing) instead when that one is beside a program in a
// shared folder (bPackage: IsPackageInstall), is the system folder, or
// cannot be written, but only where no folder searched before the user's
// holds a list (else the filter would not read what was written: refused). False with why and what to do in
// strError, the system's reason included.
bool ChooseWriteFolder(const CListPlaces& places, bool bSystem, bool bPackage, CWriteFolder& chosen,
                       std::string& strError);

// True when a file can be made in `folder` (tried: a file is created and
// removed); else false with the system's reason in strError.
bool CanWriteIn(const std::string& folder, std::string& strError);

// The pattern list file `current` (its bytes; empty when there is none)
// with `patterns` appended: a line break first unless it is empty or ends in
// one, each pattern on a line of its own, the file ending in a line break.
// Patterns already in the file or given twice (compared as the filter
// compares them, after the case rewrite) are left out and counted in
// nSkipped.
std::string AppendedPatternBytes(const std::string& current, const std::vector<std::string>& patterns,
                                 std::size_t& nAdded, std::size_t& nSkipped);

// A pattern entry as the filter tells entries apart: converted and
// rewritten for case; two entries with the same identity are one.
std::string PatternIdentity(const std::string& entry);

// ---- --suggest --append (CheckAppend.cpp) ----

class CCheckedLists;
namespace platform {
class CInputStream;
class COutputStream;
}  // namespace platform

// The entries --suggest offers for the log in `input`, mined as --suggest
// mines them (its counts and examples go to `errors`). nTop 0: the default.
std::vector<std::string> SuggestedPatterns(CCheckedLists& lists, platform::CInputStream& input,
                                           platform::COutputStream& errors, std::size_t nTop);

// --suggest --append: the suggested entries appended to the pattern list of
// `folder` (AppendedPatternBytes; ReplaceListFiles keeps FILE.bak), what was
// done said on `output`, then the check of both lists there (ReportCheck).
// `listsDirectory` is the --lists DIR given, else empty. Returns the exit
// status: the check's, or 1 (the reason on `errors`) when the list could not
// be read or written.
int RunSuggestAppend(CCheckedLists& lists, const std::string& folder, platform::CInputStream& input,
                     platform::COutputStream& output, platform::COutputStream& errors, std::size_t nTop,
                     const std::string& listsDirectory);
