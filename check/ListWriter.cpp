// Writing the list files all or nothing, one writer of a folder at a time,
// choosing the folder --init writes to, and the text of a pattern list after
// --append. Entry points: LockListFolder, ReplaceListFiles, ChooseWriteFolder, AppendedPatternBytes. Cost: each list
// is written twice (the new text, the copy of the old one) plus a rename per
// file; the append is one hash look-up per entry.
#include "ListWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>
#include <unordered_set>

#include "ExeDirectory.h"
#include "Filter.h"
#include "ListFiles.h"
#include "Platform.h"
#include "RegPattern.h"

namespace {

namespace fs = std::filesystem;

// A name beside `path` that no one else uses: PATH.SUFFIX-XXXXXXXX.
std::string TemporaryName(const std::string& path, const char* pszSuffix) {
  // The generator is static, so it is seeded on the first call and each later call draws the next
  // number. The tag is 16 hex digits with leading zeros, which with the final NUL fits the 24
  // bytes.
  static std::mt19937_64 random{std::random_device{}()};
  char szTag[24];
  std::snprintf(szTag, sizeof szTag, "%016llx", static_cast<unsigned long long>(random()));
  return path + "." + pszSuffix + "-" + szTag;
}

// '/' counts as a separator beside the platform's own. "a/b.txt" gives "b.txt", a path without a
// separator comes back whole, and one that ends in a separator gives an empty name.
std::string FileName(const std::string& path) {
  const std::size_t nCut = path.find_last_of(std::string("/") + platform::PATH_SEPARATOR);
  return nCut == std::string::npos ? path : path.substr(nCut + 1);
}

// Why the existing file `path` could not be read, in the system's words.
std::string WhyUnreadable(const std::string& path) {
  std::error_code error;
  // Folders are tested first because on some systems fopen opens a folder for reading without
  // complaint, and the message below would then be vague.
  if (fs::is_directory(fs::path(path), error)) return "it is a folder";
  // Cleared so that a value found after a failed fopen comes from that call and not from an
  // earlier one.
  errno = 0;
  std::FILE* pFile = std::fopen(path.c_str(), "rb");
  if (pFile == nullptr) return errno != 0 ? std::strerror(errno) : "it cannot be opened";
  std::fclose(pFile);
  return "it is not a plain file, or changed while it was read";
}

// One list on its way: the change, what stands there now, the temporary files.
struct CPendingList {
  // Points into the caller's vector of changes, which must outlive this record.
  const CListFileChange* m_pChange = nullptr;
  bool m_bExists = false;
  // The whole old text stays in memory: the .bak copy is written from it, and so is the list
  // itself if it must be put back.
  std::vector<char> m_oldBytes;
  // Both names are empty while there is no temporary file to delete. They are set after a
  // successful write and cleared after a successful rename, which is what RemoveTemporaries relies
  // on.
  std::string m_strNewTemp;   // the new text, when it is written
  std::string m_strCopyTemp;  // the copy of the old list, when there is one
};

// Runs on the way out of a failure, so its own errors are dropped and the caller's first reason is
// the one reported.
void RemoveTemporaries(const std::vector<CPendingList>& pending) {
  std::string strIgnored;
  for (const CPendingList& list : pending) {
    if (!list.m_strNewTemp.empty()) platform::RemoveFile(list.m_strNewTemp, strIgnored);
    if (!list.m_strCopyTemp.empty()) platform::RemoveFile(list.m_strCopyTemp, strIgnored);
  }
}

// Puts back the lists replaced before a rename failed: the old text through
// a temporary file, or no file where there was none. False when one could
// not be put back (its FILE.bak holds it).
bool PutBack(const std::vector<CPendingList>& pending, std::size_t nReplaced) {
  bool bAll = true;
  std::string strIgnored;
  for (std::size_t i = 0; i < nReplaced; ++i) {
    const CPendingList& list = pending[i];
    const std::string& path = list.m_pChange->m_strPath;
    if (!list.m_bExists) {
      // A failed removal still counts when nothing stands at the path, since no file there is the
      // state wanted. The running result is the right operand of &&, so one failure does not keep
      // the later lists from being tried.
      bAll = (platform::RemoveFile(path, strIgnored) || !platform::PathExists(path)) && bAll;
      continue;
    }
    const std::string temp = TemporaryName(path, "old");
    // Written from the bytes in memory, not by renaming FILE.bak, so the backup is still there if
    // this fails.
    const bool bBack = platform::WriteNewFile(temp, std::string(list.m_oldBytes.begin(), list.m_oldBytes.end()),
                                              path, strIgnored) &&
                       platform::RenameOver(temp, path, strIgnored);
    if (!bBack) platform::RemoveFile(temp, strIgnored);
    bAll = bBack && bAll;
  }
  return bAll;
}

}  // namespace

bool LockListFolder(const std::string& folder, unsigned nWaitMs, platform::CFileLock& lock, std::string& strError) {
  const std::string path = folder + LIST_LOCK_NAME;
  std::string strReason;
  switch (lock.Lock(path, nWaitMs, strReason)) {
    case platform::CFileLock::LOCK_HELD:
      return true;
    case platform::CFileLock::LOCK_BUSY:
      strError = "another muffra-check is writing the lists in " + (folder.empty() ? std::string(".") : folder) +
                 " and still held " + path + " after " + std::to_string(nWaitMs / 1000) + "." +
                 std::to_string(nWaitMs % 1000 / 100) + " s; nothing was written: run this again when it is done";
      return false;
    case platform::CFileLock::LOCK_FAILED:
      break;
  }
  strError = "cannot take the lock " + path + " that lets one writer at a time change the lists there (" +
             strReason + "); nothing was written";
  return false;
}

// Works on all the lists one stage at a time, so that what is likely to fail (reading, writing) is
// over before the first list changes. On failure keptCopies may already name backups renewed
// before the error; they are appended, and the vector is not cleared here.
bool ReplaceListFiles(const std::vector<CListFileChange>& changes, std::vector<std::string>& keptCopies,
                      std::string& strError) {
  const char* const UNCHANGED = "; nothing was replaced, the lists are as they were";
  std::vector<CPendingList> pending(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    CPendingList& list = pending[i];
    list.m_pChange = &changes[i];
    const std::string& path = changes[i].m_strPath;
    list.m_bExists = platform::PathExists(path);
    // Every old text is read before anything is written, so this return has no temporary files to
    // clean up.
    if (list.m_bExists && !ReadWholeFile(path, list.m_oldBytes)) {
      strError = "cannot read " + path + " to keep a copy of it (" + WhyUnreadable(path) + ")" + UNCHANGED;
      return false;
    }
  }
  // Phase one: every new text, then every copy, in temporary files.
  std::string strReason;
  for (CPendingList& list : pending) {
    // A list to be removed has no new text, but the next loop still copies it, so its old text
    // survives as FILE.bak.
    if (list.m_pChange->m_bRemove) continue;
    const std::string& path = list.m_pChange->m_strPath;
    const std::string temp = TemporaryName(path, "new");
    if (!platform::WriteNewFile(temp, list.m_pChange->m_bytes, list.m_bExists ? path : std::string(), strReason)) {
      RemoveTemporaries(pending);
      strError = "cannot write the new " + FileName(path) + " beside " + path + " (" + strReason + ")" + UNCHANGED;
      return false;
    }
    // Recorded once the file is complete; from here a failure in any list deletes it, until its
    // rename clears the name.
    list.m_strNewTemp = temp;
  }
  for (CPendingList& list : pending) {
    if (!list.m_bExists) continue;
    const std::string& path = list.m_pChange->m_strPath;
    const std::string temp = TemporaryName(path, "bak");
    if (!platform::WriteNewFile(temp, std::string(list.m_oldBytes.begin(), list.m_oldBytes.end()), path,
                                strReason)) {
      RemoveTemporaries(pending);
      strError = "cannot keep a copy of " + path + " as " + path + ".bak (" + strReason + ")" + UNCHANGED;
      return false;
    }
    list.m_strCopyTemp = temp;
  }
  // Phase two: the copies, then the lists, renamed into place.
  for (CPendingList& list : pending) {
    if (list.m_strCopyTemp.empty()) continue;
    const std::string backup = list.m_pChange->m_strPath + ".bak";
    // All backups are in place before the first list is touched, so a list being replaced already
    // has its old text in FILE.bak. A rename replaces the FILE.bak of an earlier run.
    if (!platform::RenameOver(list.m_strCopyTemp, backup, strReason)) {
      RemoveTemporaries(pending);
      strError = "cannot rename a copy of " + list.m_pChange->m_strPath + " to " + backup + " (" + strReason + ")" +
                 UNCHANGED;
      return false;
    }
    list.m_strCopyTemp.clear();
    keptCopies.push_back(backup);
  }
  for (std::size_t i = 0; i < pending.size(); ++i) {
    CPendingList& list = pending[i];
    const std::string& path = list.m_pChange->m_strPath;
    bool bDone = true;
    if (list.m_pChange->m_bRemove) {
      // Removing a list that does not exist is already done, not an error.
      bDone = !list.m_bExists || platform::RemoveFile(path, strReason);
    } else {
      bDone = platform::RenameOver(list.m_strNewTemp, path, strReason);
      if (bDone) list.m_strNewTemp.clear();
    }
    if (!bDone) {
      RemoveTemporaries(pending);
      // Passes i, not i + 1, because list i itself was not replaced: a failure at i = 2 puts back
      // lists 0 and 1. PutBack keeps its own error text, so strReason still tells why the
      // replacement failed.
      const bool bBack = PutBack(pending, i);
      strError = "cannot replace " + path + " (" + strReason + ")" +
                 (bBack ? UNCHANGED
                        : "; the lists replaced before it could not all be put back: restore them from their .bak "
                          "copies");
      return false;
    }
  }
  return true;
}

bool IsPackageInstall(const std::string& exeDirectory) {
#ifdef _WIN32
  // An installation on Windows is one folder of its own.
  (void)exeDirectory;
  return false;
#else
  // An empty directory matches no shared folder, so the answer is no.
  if (exeDirectory.empty()) return false;
  for (const char* pszShared : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    if (platform::SameFolder(exeDirectory, pszShared)) return true;
  }
  return false;
#endif
}

// Finds out by creating an empty file and deleting it. The name is joined to `folder` as it
// stands, so `folder` must end in a separator, or be empty for the current folder.
bool CanWriteIn(const std::string& folder, std::string& strError) {
  const std::string probe = TemporaryName(folder + "muffra-check", "probe");
  if (!platform::WriteNewFile(probe, std::string(), std::string(), strError)) return false;
  platform::RemoveFile(probe, strError);
  return true;
}

namespace {

// `folder` made when missing (with its parents), then tried for writing.
bool PrepareFolder(const std::string& folder, std::string& strError) {
  std::error_code error;
  // The error code is tested, not the result: create_directories also returns false when the
  // folder was already there, which is fine here.
  fs::create_directories(fs::path(folder), error);
  if (error) {
    strError = "cannot make the folder " + folder + " (" + error.message() + ")";
    return false;
  }
  if (!CanWriteIn(folder, strError)) {
    // strError holds CanWriteIn's reason at this point and is wrapped into the longer message.
    strError = "cannot write in " + folder + " (" + strError + ")";
    return false;
  }
  return true;
}

}  // namespace

// With bSystem the system folder is the one candidate, and failing there ends the search.
// Otherwise the folder in use is tried, then the user's folder, provided that lists written there
// would be read. Each refusal is kept in strWhyNot, so the final message or the chosen folder's
// reason explains the detour.
bool ChooseWriteFolder(const CListPlaces& places, bool bSystem, bool bPackage, CWriteFolder& chosen,
                       std::string& strError) {
  if (bSystem) {
    const std::string& folder = places.m_folders[LIST_PLACE_SYSTEM];
    if (folder.empty()) {
      strError = "there is no system folder for the lists here; leave out --system to write your own lists";
      return false;
    }
    if (!PrepareFolder(folder, strError)) {
      strError += ": the system folder is the administrator's; run this as an administrator (sudo), or leave out "
                  "--system to write your own lists";
      return false;
    }
    chosen = CWriteFolder{folder, LIST_PLACE_SYSTEM, "the system folder, as --system asks"};
    return true;
  }
  const std::size_t nUsed = FindListPlace(places);
  // The first choice: the folder the filter reads, or where it would look
  // first when it reads none.
  std::size_t nFirst = nUsed;
  // LIST_PLACE_COUNT means that no place holds lists yet. The variable's folder is then preferred
  // when it is set, else the one beside the program.
  if (nUsed == LIST_PLACE_COUNT) nFirst = places.Has(LIST_PLACE_VARIABLE) ? LIST_PLACE_VARIABLE : LIST_PLACE_BESIDE;
  std::string strWhyNot;
  if (nFirst == LIST_PLACE_SYSTEM) {
    strWhyNot = "muffra reads the system folder " + places.m_folders[nFirst] + ", which --system alone replaces";
  } else if (nFirst == LIST_PLACE_BESIDE && bPackage) {
    strWhyNot = "this program is installed in " + places.m_folders[nFirst] + ", where lists are not kept";
  } else {
    const std::string folder = places.m_folders[nFirst];
    std::string strReason;
    // An empty name is the current folder: there is nothing to create, so it is only probed.
    const bool bWritable = folder.empty() ? CanWriteIn(folder, strReason)
                                          : PrepareFolder(folder, strReason);
    if (bWritable) {
      chosen = CWriteFolder{folder, nFirst,
                            nUsed == nFirst ? "the folder muffra reads its lists from"
                                            : "the first folder muffra looks in for its lists"};
      return true;
    }
    strWhyNot = strReason;
  }
  // The user's folder instead, when the filter will read it there.
  for (std::size_t nPlace = 0; nPlace < LIST_PLACE_USER; ++nPlace) {
    // Lists in use at a place ahead of the user's would hide whatever is written to the user's
    // folder, so this stops instead of writing files that have no effect. When no lists were
    // found, nUsed matches no place and the loop passes.
    if (places.Has(nPlace) && nPlace == nUsed) {
      strError = strWhyNot + "; muffra reads the lists in " + places.m_folders[nPlace] +
                 " before any other folder, so lists written elsewhere would not be used: write them there as a "
                 "user who may (with --lists " + places.m_folders[nPlace] + "), or remove them from there, and muffra "
                 "reads the next folder";
      return false;
    }
  }
  if (!places.Has(LIST_PLACE_USER)) {
    strError = strWhyNot + "; and there is no user folder (set HOME or XDG_CONFIG_HOME), or name a folder with --lists DIR";
    return false;
  }
  const std::string& user = places.m_folders[LIST_PLACE_USER];
  if (!PrepareFolder(user, strError)) {
    strError = strWhyNot + "; and " + strError + ": name a folder you may write with --lists DIR and set " +
               LISTS_VARIABLE_NAME + " to it";
    return false;
  }
  chosen = CWriteFolder{user, LIST_PLACE_USER, "your own folder (" + strWhyNot + ")"};
  return true;
}

std::string PatternIdentity(const std::string& entry) {
  std::string converted = entry;
  // Converted in place, hence the copy, and before folding, so the key is made from the converted
  // text. Entries with equal keys count as one pattern.
  ConvertEntryCodePage(converted);
  return regfoldkey(converted.c_str());
}

// Keeps `current` byte for byte and adds after it. For "a\nb" and the patterns b, c, c, b is
// already there and the second c repeats the first: the result is "a\nb\nc\n", with nAdded 1 and
// nSkipped 2.
std::string AppendedPatternBytes(const std::string& current, const std::vector<std::string>& patterns,
                                 std::size_t& nAdded, std::size_t& nSkipped) {
  std::unordered_set<std::string> seen;
  std::vector<char> bytes(current.begin(), current.end());
  std::vector<std::string> entries;
  SplitLines(bytes, entries);
  for (const std::string& entry : entries) seen.insert(PatternIdentity(entry));
  std::string result = current;
  nAdded = 0;
  nSkipped = 0;
  for (const std::string& pattern : patterns) {
    // The empty test comes first, so an empty pattern is not put in the set. insert both checks
    // and records, which also catches repeats within `patterns`.
    if (pattern.empty() || !seen.insert(PatternIdentity(pattern)).second) {
      ++nSkipped;
      continue;
    }
    // A last line without a line end would otherwise run together with the first new pattern and
    // change both.
    if (!result.empty() && !IsListSeparator(result.back())) result += '\n';
    result += pattern;
    result += '\n';
    ++nAdded;
  }
  return result;
}
