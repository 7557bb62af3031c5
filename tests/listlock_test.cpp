// The lock that makes the writers of a folder of lists take turns: the
// platform's file lock (held, busy while another holds it, free again once
// let go, its file left behind), the message of a writer that waited in
// vain, and a lock that cannot be taken refusing the write. Runs on both
// platforms (under wine for Windows); the writers themselves, as
// processes, are in e2e_writers_test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Check.h"
#include "Filter.h"
#include "ListFolders.h"
#include "ListWriter.h"
#include "Platform.h"
#include "support/StringStreams.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

std::string Folder(const fs::path& path) { return path.string() + platform::PATH_SEPARATOR; }

TEST(FileLock, OneHolderAtATime) {
  const testsupport::CTempDir root;
  const std::string path = root.File("lock");
  std::string strError;
  platform::CFileLock first;
  ASSERT_EQ(first.Lock(path, 0, strError), platform::CFileLock::LOCK_HELD) << strError;
  EXPECT_TRUE(first.Held());
  EXPECT_TRUE(fs::is_regular_file(path));
  // A second open of the file, in this process too, waits and gives up.
  platform::CFileLock second;
  EXPECT_EQ(second.Lock(path, 0, strError), platform::CFileLock::LOCK_BUSY);
  EXPECT_EQ(second.Lock(path, 3 * platform::LOCK_RETRY_MS, strError), platform::CFileLock::LOCK_BUSY);
  EXPECT_FALSE(second.Held());
  first.Unlock();
  EXPECT_FALSE(first.Held());
  EXPECT_EQ(second.Lock(path, 0, strError), platform::CFileLock::LOCK_HELD) << strError;
  // The end of the object lets it go; the file stays.
  { platform::CFileLock scoped; }
  second.Unlock();
  {
    platform::CFileLock scoped;
    EXPECT_EQ(scoped.Lock(path, 0, strError), platform::CFileLock::LOCK_HELD) << strError;
  }
  EXPECT_EQ(first.Lock(path, 0, strError), platform::CFileLock::LOCK_HELD) << strError;
  EXPECT_TRUE(fs::is_regular_file(path));
}

TEST(FileLock, AFileThatCannotBeMadeFailsWithTheReason) {
  const testsupport::CTempDir root;
  platform::CFileLock lock;
  const struct {
    const char* pszName;
    std::string path;
  } cases[] = {
      {"a missing folder", root.File("missing") + platform::PATH_SEPARATOR + "lock"},
      {"a folder by that name", root.File("folder")},
  };
  fs::create_directories(root.Path() / "folder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    std::string strError;
    EXPECT_EQ(lock.Lock(c.path, 0, strError), platform::CFileLock::LOCK_FAILED);
    EXPECT_FALSE(strError.empty());
    EXPECT_FALSE(lock.Held());
  }
}

TEST(ListFolderLock, AWriterThatWaitedInVainSaysWhoHoldsTheFolder) {
  const testsupport::CTempDir root;
  const std::string folder = Folder(root.Path());
  platform::CFileLock holder;
  std::string strError;
  ASSERT_TRUE(LockListFolder(folder, 0, holder, strError)) << strError;
  EXPECT_TRUE(fs::is_regular_file(root.Path() / LIST_LOCK_NAME));
  platform::CFileLock waiter;
  EXPECT_FALSE(LockListFolder(folder, 1500, waiter, strError));
  EXPECT_EQ(strError, "another muffra-check is writing the lists in " + folder + " and still held " + folder +
                          LIST_LOCK_NAME + " after 1.5 s; nothing was written: run this again when it is done");
  holder.Unlock();
  EXPECT_TRUE(LockListFolder(folder, 0, waiter, strError)) << strError;
}

TEST(ListFolderLock, ALockThatCannotBeTakenWritesNothing) {
  // The lock's name taken by a folder: --append and --init --force say so
  // and leave the lists as they were.
  const testsupport::CTempDir root;
  const fs::path preset = root.Path() / "share" / "muffra" / "presets" / "tool";
  fs::create_directories(preset);
  fs::create_directories(root.Path() / "bin");
  testsupport::WriteFileBytes(preset / PATTERN_LIST_NAME, "^new\n");
  const fs::path lists = root.Path() / "lists";
  fs::create_directories(lists / LIST_LOCK_NAME);
  testsupport::WriteFileBytes(lists / PATTERN_LIST_NAME, "^old\n");
  std::string log;
  for (int n = 1; n <= 6; ++n) log += "fetching module alpha part " + std::to_string(n) + "\n";
  const struct {
    const char* pszName;
    std::vector<std::string> args;
    const char* pszMode;
  } cases[] = {
      {"--suggest --append", {"--suggest", "--append", "--lists", lists.string()}, "--append"},
      {"--init --force", {"--init", "tool", "--force", "--lists", lists.string()}, "--init"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszName);
    testsupport::CStringSource input(log);
    testsupport::CStringSink sink, errorSink;
    platform::COutputStream output(sink, false), errors(errorSink, false);
    std::string strError;
    EXPECT_EQ(RunCheck(c.args, ListPlacesBeside(Folder(root.Path() / "bin")), input, output, strError, &errors), 1);
    output.Flush();
    errors.Flush();
    EXPECT_NE(errorSink.m_text.find(std::string("muffra-check: ") + c.pszMode + ": cannot take the lock " +
                                    Folder(lists) + LIST_LOCK_NAME +
                                    " that lets one writer at a time change the lists there ("),
              std::string::npos)
        << errorSink.m_text;
    EXPECT_EQ(testsupport::ReadFileBytes(lists / PATTERN_LIST_NAME), "^old\n");
    EXPECT_FALSE(fs::exists(lists / (std::string(PATTERN_LIST_NAME) + ".bak")));
  }
}

}  // namespace
