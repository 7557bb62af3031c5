// List files: splitting file bytes into entries, loading files from disk (a
// file that changes while it is read included), the one code-page conversion and the cut of the executable's path to its folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "ExeDirectory.h"
#include "ListFiles.h"
#include "Platform.h"
#include "support/TestFiles.h"

namespace {

using namespace std::string_literals;

using Entries = std::vector<std::string>;

// The entries a list file of these bytes gives (LoadListFile appends the NUL).
Entries SplitFile(const std::string& fileBytes) {
  std::vector<char> bytes(fileBytes.begin(), fileBytes.end());
  bytes.push_back('\0');
  Entries list{"left over from before"};
  SplitLines(bytes, list);
  return list;
}

struct CSplitCase {
  const char* pszName;
  std::string fileBytes;
  Entries expected;
};

std::string Bytes(std::initializer_list<int> values) {
  std::string text;
  for (int nValue : values) text += static_cast<char>(nValue);
  return text;
}

TEST(SplitLines, FileBytesGiveTheseEntries) {
  const std::string bom = Bytes({0xEF, 0xBB, 0xBF});
  const CSplitCase cases[] = {
      {"crlf lines end in an empty entry", "abc\r\ndef\r\n", {"abc", "def", ""}},
      {"blank lines between entries vanish", "abc\r\n\r\n\r\ndef", {"abc", "def"}},
      {"leading break gives an empty first entry", "\r\nabc", {"", "abc"}},
      {"single entry without break", "abc", {"abc"}},
      {"empty file gives one empty entry", "", {""}},
      {"cr and lf each separate", "a\rb\nc", {"a", "b", "c"}},
      {"sub separates and does not end the file", "abc\x1A" "def", {"abc", "def"}},
      {"nul ends the entry's text", "ab\0cd\r\nef"s, {"ab", "ef"}},
      {"nul at the start gives an empty entry", "\0xy\nz"s, {"", "z"}},
      {"mixed separator runs count once", "a\n\x1A\r\n\x1A" "b\x1A", {"a", "b", ""}},
      {"only separators", "\r\n\x1A\n", {"", ""}},
      {"trailing spaces and tabs are kept", "abc  \n\tx\t", {"abc  ", "\tx\t"}},
      {"byte-order mark stays in the first entry", bom + "abc\r\ndef", {bom + "abc", "def"}},
      {"high bytes are left alone", Bytes({'G', 'r', 0xFC, 0xDF, 'e'}), {Bytes({'G', 'r', 0xFC, 0xDF, 'e'})}},
      {"120 bytes without separators", std::string(120, 'x'), {std::string(120, 'x')}},
  };
  for (const CSplitCase& testCase : cases) {
    EXPECT_EQ(SplitFile(testCase.fileBytes), testCase.expected) << testCase.pszName;
  }
}

TEST(SplitLines, ManyShortLinesAllArrive) {
  // Far more than one entry per 60 bytes: the list must grow as needed.
  std::string file;
  Entries expected;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back(std::to_string(i % 10));
    file += expected.back() + (i % 3 == 0 ? "\r\n" : "\n");
  }
  expected.push_back("");
  EXPECT_EQ(SplitFile(file), expected);
}

// Independent statement of the split: pieces between runs of CR, LF and SUB,
// each cut at its first NUL.
Entries ModelSplit(const std::string& fileBytes) {
  auto isSeparator = [](char ch) { return ch == '\r' || ch == '\n' || ch == '\x1A'; };
  Entries entries;
  std::string piece;
  bool bInRun = false;
  for (const char ch : fileBytes) {
    if (isSeparator(ch)) {
      if (!bInRun) entries.push_back(piece.substr(0, piece.find('\0')));
      piece.clear();
      bInRun = true;
    } else {
      piece += ch;
      bInRun = false;
    }
  }
  entries.push_back(piece.substr(0, piece.find('\0')));
  return entries;
}

TEST(SplitLines, AgreesWithModelOnRandomFilesOfLongAndShortPieces) {
  // Pieces shorter and longer than a machine word, separators at every offset
  // from a word boundary, so that the word-at-a-time scan meets each case.
  std::mt19937 random(99);
  const std::string fill = "ab\0\xFC\x1B\x0B\x8D\x8A";
  const std::string separators = "\r\n\x1A";
  for (int nRound = 0; nRound < 4000; ++nRound) {
    const unsigned nDensity = 1 + random() % 20;
    std::string file(random() % 90, 'x');
    for (char& ch : file) {
      ch = random() % nDensity == 0 ? separators[random() % 3] : fill[random() % fill.size()];
    }
    ASSERT_EQ(SplitFile(file), ModelSplit(file)) << testing::PrintToString(file);
  }
}

TEST(LoadListFile, ReadsFilesBesideAndKeepsTheListOnFailure) {
  testsupport::CTempDir folder;
  testsupport::WriteFileBytes(folder.File("empty.txt"), "");
  testsupport::WriteFileBytes(folder.File("two.txt"), "one\r\ntwo");
  std::filesystem::create_directory(folder.Path() / "folder.txt");

  Entries list{"kept"};
  LoadListFile(folder.File("missing.txt"), list);
  EXPECT_EQ(list, Entries{"kept"}) << "a missing file changes nothing";
  LoadListFile(folder.File("folder.txt"), list);
  EXPECT_EQ(list, Entries{"kept"}) << "a folder is no list file";

  Entries empty;
  LoadListFile(folder.File("empty.txt"), empty);
  EXPECT_EQ(empty, Entries{""});
  Entries two;
  LoadListFile(folder.File("two.txt"), two);
  EXPECT_EQ(two, (Entries{"one", "two"}));
}

TEST(ReadWholeFile, BytesArriveExactly) {
  testsupport::CTempDir folder;
  std::string content;
  for (int i = 0; i < 300000; ++i) content += static_cast<char>(i * 7 + i / 256);
  testsupport::WriteFileBytes(folder.File("data.bin"), content);
  std::vector<char> bytes;
  ASSERT_TRUE(ReadWholeFile(folder.File("data.bin"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), content);
  EXPECT_FALSE(ReadWholeFile(folder.File("nothing.bin"), bytes));
  EXPECT_FALSE(ReadWholeFile(folder.Path().string(), bytes));
}

// What the read hook does to the file after each read: the attempts it
// changes the file after, and how.
struct STornRead {
  enum EChange { NONE, RESIZE, SAME_SIZE_NEW_TIME, SAME_SIZE_SAME_TIME };
  const char* pszName;
  EChange eChange;
  int nChanges;           // reads after which the file is changed (from the first)
  bool bRead;             // ReadWholeFile succeeds
  const char* pszResult;  // the bytes it gives then
  int nReads;             // reads it takes
};
std::string g_tornPath;
const STornRead* g_pTorn = nullptr;
int g_nTornReads = 0;

void ChangeTheFile(const std::string& path, int nAttempt) {
  ++g_nTornReads;
  if (path != g_tornPath || nAttempt >= g_pTorn->nChanges) return;
  namespace fs = std::filesystem;
  const fs::file_time_type before = fs::last_write_time(path);
  switch (g_pTorn->eChange) {
    case STornRead::NONE:
      break;
    case STornRead::RESIZE:
      // A save that makes the file longer each time.
      testsupport::WriteFileBytes(path, "alpha\nbeta\n" + std::string(static_cast<std::size_t>(nAttempt) + 1, '+'));
      break;
    case STornRead::SAME_SIZE_NEW_TIME:
      testsupport::WriteFileBytes(path, "ALPHA\nBETA\n");
      fs::last_write_time(path, before + std::chrono::seconds(5));
      break;
    case STornRead::SAME_SIZE_SAME_TIME:
      // Rewritten in place, its size and time as they were: not seen.
      testsupport::WriteFileBytes(path, "ALPHA\nBETA\n");
      fs::last_write_time(path, before);
      break;
  }
}

TEST(ReadWholeFile, AFileThatChangesWhileItIsReadIsReadAgain) {
  // The platform's hook changes the file after a read, before the read is
  // judged, as a save running at that moment would: deterministic.
  const STornRead cases[] = {
      {"unchanged", STornRead::NONE, 0, true, "alpha\nbeta\n", 1},
      {"grown once", STornRead::RESIZE, 1, true, "alpha\nbeta\n+", 2},
      {"grown twice", STornRead::RESIZE, 2, true, "alpha\nbeta\n++", 3},
      {"rewritten in place with a new time", STornRead::SAME_SIZE_NEW_TIME, 1, true, "ALPHA\nBETA\n", 2},
      // Not promised: the read that came first stands, whole.
      {"rewritten in place, size and time kept", STornRead::SAME_SIZE_SAME_TIME, 1, true, "alpha\nbeta\n", 1},
      // A file that changes during every read is unreadable: no list.
      {"changing all the time", STornRead::RESIZE, platform::LIST_READ_ATTEMPTS, false, "", platform::LIST_READ_ATTEMPTS},
  };
  testsupport::CTempDir folder;
  g_tornPath = folder.File("list.txt");
  platform::SetFileReadHook(ChangeTheFile);
  for (const STornRead& testCase : cases) {
    SCOPED_TRACE(testCase.pszName);
#ifdef _WIN32
    // Not promised either way, and on Windows the rewrite may still be seen:
    // the time restored there is not always the one the read looked at.
    if (testCase.eChange == STornRead::SAME_SIZE_SAME_TIME) continue;
#endif
    testsupport::WriteFileBytes(g_tornPath, "alpha\nbeta\n");
    g_pTorn = &testCase;
    g_nTornReads = 0;
    platform::CRawBytes bytes;
    const bool bRead = ReadWholeFile(g_tornPath, bytes);
    EXPECT_EQ(bRead, testCase.bRead);
    if (bRead) {
      EXPECT_EQ(std::string(bytes.begin(), bytes.end()), testCase.pszResult);
    }
    EXPECT_EQ(g_nTornReads, testCase.nReads);
  }
  platform::SetFileReadHook(nullptr);
}

TEST(ReadWholeFile, UnzeroedBuffersOfEverySizeHoldTheFileExactly) {
  // Buffers that are not zeroed first, below and above the size from which
  // they are mapped apart (and given huge pages where the system has them),
  // read over a buffer that held other bytes before: the file's bytes
  // exactly, nothing left of the old content, and a shorter file after a
  // longer one shrinks the buffer.
  testsupport::CTempDir folder;
  const std::size_t sizes[] = {0, 1, 4095, 300000, platform::LARGE_BLOCK_BYTES - 1, platform::LARGE_BLOCK_BYTES,
                               platform::LARGE_BLOCK_BYTES + (std::size_t{3} << 20) + 17, 5};
  platform::CRawBytes bytes(1000, 'x');
  for (const std::size_t nSize : sizes) {
    std::string content(nSize, '\0');
    for (std::size_t i = 0; i < nSize; ++i) content[i] = static_cast<char>(i * 13 + i / 251 + nSize);
    testsupport::WriteFileBytes(folder.File("data.bin"), content);
    ASSERT_TRUE(ReadWholeFile(folder.File("data.bin"), bytes)) << nSize;
    ASSERT_EQ(bytes.size(), nSize);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), content.begin())) << nSize;
  }
  EXPECT_FALSE(ReadWholeFile(folder.File("nothing.bin"), bytes));
  EXPECT_FALSE(ReadWholeFile(folder.Path().string(), bytes));
  // A large block is usable to its last byte, and copies and moves keep it.
  platform::CRawBytes large(platform::LARGE_BLOCK_BYTES * 2 + 1);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i % 251);
  platform::CRawBytes copy = large;
  platform::CRawBytes moved = std::move(large);
  ASSERT_EQ(copy.size(), moved.size());
  EXPECT_TRUE(copy == moved);
  EXPECT_EQ(moved.back(), static_cast<char>((moved.size() - 1) % 251));
}

TEST(ConvertEntryCodePage, OnlyFcBecomes81) {
  struct {
    std::string entry, expected;
  } cases[] = {
      {Bytes({'G', 'r', 0xFC, 0xDF, 'e'}), Bytes({'G', 'r', 0x81, 0xDF, 'e'})},
      {Bytes({0xFC, 0xFC, 0}), Bytes({0x81, 0x81, 0})},
      {Bytes({0xE4, 0xF6, 0xDF, 0xC4, 0xD6, 0xDC, 0xFB, 0xFD, 0x81}),
       Bytes({0xE4, 0xF6, 0xDF, 0xC4, 0xD6, 0xDC, 0xFB, 0xFD, 0x81})},
      {"", ""},
  };
  for (auto& testCase : cases) {
    std::string entry = testCase.entry;
    ConvertEntryCodePage(entry);
    EXPECT_EQ(entry, testCase.expected);
  }
  // Every byte value: only 0xFC changes.
  for (int nValue = 0; nValue < 256; ++nValue) {
    std::string entry(1, static_cast<char>(nValue));
    ConvertEntryCodePage(entry);
    ASSERT_EQ(entry.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(entry[0]), nValue == 0xFC ? 0x81 : nValue);
  }
}

TEST(CutToDirectory, KeepsEverythingUpToTheLastSeparator) {
  struct {
    const char* pszPath;
    char chSeparator;
    const char* pszExpected;
  } cases[] = {
      {"/usr/local/bin/muffra", '/', "/usr/local/bin/"},
      {"/muffra", '/', "/"},
      {"muffra", '/', ""},
      {"", '/', ""},
      {"dir/", '/', "dir/"},
      {"C:\\Tools\\muffra.exe", '\\', "C:\\Tools\\"},
      {"C:\\Tools\\muffra.exe", '/', ""},
      {"/a\\b/c\\muffra", '\\', "/a\\b/c\\"},
      {"/a\\b/c\\muffra", '/', "/a\\b/"},
  };
  for (auto& testCase : cases) {
    EXPECT_EQ(CutToDirectory(testCase.pszPath, testCase.chSeparator), testCase.pszExpected) << testCase.pszPath;
  }
}

TEST(GetExeDirectory, IsTheFolderOfThisExecutable) {
  const std::string directory = GetExeDirectory();
  ASSERT_FALSE(directory.empty());
  EXPECT_EQ(directory.back(), platform::PATH_SEPARATOR);
  const std::string path = platform::GetExecutablePath();
  EXPECT_EQ(path.rfind(directory, 0), 0u);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
}

}  // namespace
