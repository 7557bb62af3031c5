// The Windows side of the OS layer, run on Windows or under wine: the error
// mode at start-up, the executable's path, the whole-file read (share modes,
// the MAX_PATH limit, bytes taken raw) and the raw standard handles
// (pipes, files, a reader that went away, a write that fails), input that is
// the output file, and lists found beside the built filter in folders inside
// and outside the ANSI code page. The standard handles are swapped
// for pipes and files inside the process and restored after every test.
// Elsewhere this file builds to an empty test program.
#include <gtest/gtest.h>

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "Filter.h"
#include "Platform.h"
#include "support/TestFiles.h"

namespace {

std::string AllByteValues() {
  std::string bytes;
  for (int n = 0; n < 256; ++n) bytes += static_cast<char>(n);
  return bytes;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return text;
}

std::string ReadAll(const std::string& path, bool* pbOk) {
  std::vector<char> bytes{'s', 't', 'a', 'l', 'e'};
  *pbOk = platform::ReadFileBytes(path, bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A handle that another process could hold on a list file.
HANDLE OpenOther(const std::string& path, DWORD nAccess, DWORD nShare) {
  return CreateFileA(path.c_str(), nAccess, nShare, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// ---- start-up ----------------------------------------------------------------

TEST(PlatformWin32, InitConsoleAddsQuietErrorFlagsAndKeepsInheritedOnes) {
  const UINT nOriginal = GetErrorMode();
  const UINT QUIET = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
  // SEM_NOALIGNMENTFAULTEXCEPT is left out: once set it cannot be cleared.
  for (const UINT nInherited : {0u, static_cast<UINT>(SEM_NOGPFAULTERRORBOX),
                                static_cast<UINT>(SEM_FAILCRITICALERRORS),
                                static_cast<UINT>(SEM_NOOPENFILEERRORBOX | SEM_NOGPFAULTERRORBOX)}) {
    SetErrorMode(nInherited);
    ASSERT_EQ(GetErrorMode(), nInherited) << "the system refused the starting mode";
    EXPECT_TRUE(platform::InitConsole());
    EXPECT_EQ(GetErrorMode(), nInherited | QUIET) << "inherited mode " << nInherited;
  }
  SetErrorMode(nOriginal);
}

TEST(PlatformWin32, ExecutablePathIsThisProgramWithBackslashes) {
  const std::string path = platform::GetExecutablePath();
  ASSERT_FALSE(path.empty());
  const std::size_t nCut = path.rfind('\\');
  ASSERT_NE(nCut, std::string::npos) << path;
  EXPECT_EQ(Lower(path.substr(nCut + 1)), "platform_win32_test.exe");
  EXPECT_EQ(path.find('\0'), std::string::npos);
  const DWORD nAttributes = GetFileAttributesA(path.c_str());
  ASSERT_NE(nAttributes, INVALID_FILE_ATTRIBUTES) << path;
  EXPECT_EQ(nAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_EQ(platform::PATH_SEPARATOR, '\\');
  EXPECT_TRUE(platform::TEXT_MODE_STREAMS);
}

// ---- whole-file read ---------------------------------------------------------

class CReadFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = m_dir.File(name);
    testsupport::WriteFileBytes(path, bytes);
    return path;
  }
  testsupport::CTempDir m_dir;
};

TEST_F(CReadFileTest, ReadsExactBytesWithoutTextTranslation) {
  struct CCase {
    const char* pszName;
    std::string bytes;
  };
  const std::vector<CCase> cases = {
      {"empty", ""},
      {"one byte", "x"},
      {"line ends and Ctrl-Z kept", std::string("a\r\nb\nc\rd\x1A" "e\x1A\r\n", 12)},
      {"NUL bytes kept", std::string("ab\0cd\0", 6)},
      {"every byte value", AllByteValues()},
      {"large", std::string(3 << 20, 'q') + AllByteValues()},
  };
  for (const CCase& c : cases) {
    bool bOk = false;
    const std::string got = ReadAll(Write("list.txt", c.bytes), &bOk);
    EXPECT_TRUE(bOk) << c.pszName;
    EXPECT_TRUE(got == c.bytes) << c.pszName << ": " << got.size() << " bytes instead of "
                                << c.bytes.size();
  }
}

TEST_F(CReadFileTest, MissingFileAndFolderAreUnreadable) {
  CreateDirectoryA(m_dir.File("folder.txt").c_str(), nullptr);
  for (const std::string& path : {m_dir.File("missing.txt"), m_dir.File("folder.txt"),
                                  m_dir.File("no folder\\list.txt"), std::string()}) {
    bool bOk = true;
    ReadAll(path, &bOk);
    EXPECT_FALSE(bOk) << path;
  }
}

TEST_F(CReadFileTest, OtherReadersAndWritersDoNotStopTheRead) {
  const std::string path = Write("list.txt", "abc\r\n");
  const HANDLE hWriter = OpenOther(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_NE(hWriter, INVALID_HANDLE_VALUE);
  bool bOk = false;
  EXPECT_EQ(ReadAll(path, &bOk), "abc\r\n");
  EXPECT_TRUE(bOk);
  CloseHandle(hWriter);
}

TEST_F(CReadFileTest, FileHeldWithoutSharingIsUnreadable) {
  const std::string path = Write("list.txt", "abc\r\ndef\r\n");
  const HANDLE hOwner = OpenOther(path, GENERIC_READ, 0);
  ASSERT_NE(hOwner, INVALID_HANDLE_VALUE);
  bool bOk = true;
  ReadAll(path, &bOk);
  EXPECT_FALSE(bOk);
  CloseHandle(hOwner);
  EXPECT_EQ(ReadAll(path, &bOk), "abc\r\ndef\r\n") << "readable again once released";
  EXPECT_TRUE(bOk);
}

TEST_F(CReadFileTest, FileIsClosedOnEveryPath) {
  const std::string path = Write("list.txt", "abc");
  bool bOk = false;
  ReadAll(path, &bOk);
  ASSERT_TRUE(bOk);
  // Only possible once no handle of the read is left open.
  const HANDLE hExclusive = OpenOther(path, GENERIC_READ | GENERIC_WRITE, 0);
  EXPECT_NE(hExclusive, INVALID_HANDLE_VALUE);
  CloseHandle(hExclusive);
  EXPECT_TRUE(DeleteFileA(path.c_str()));
}

// The wide form of an ASCII path with the \\?\ prefix, which no length
// limit applies to: for making files that the ANSI calls cannot reach.
std::wstring LongForm(const std::string& path) {
  return L"\\\\?\\" + std::wstring(path.begin(), path.end());
}

TEST_F(CReadFileTest, FullPathMustBeShorterThanMaxPath) {
  // Two folders whose list file's full path is 259 and 260 bytes long.
  const std::string base = m_dir.Path().string();
  const std::string name = "\\MuffraLines.txt";
  ASSERT_LT(base.size() + 2 + name.size(), 259u) << "temporary folder too deep";
  for (const std::size_t nLength : {std::size_t{259}, std::size_t{260}}) {
    const std::string folder = base + "\\" + std::string(nLength - base.size() - 1 - name.size(), 'd');
    const std::string path = folder + name;
    ASSERT_EQ(path.size(), nLength);
    ASSERT_TRUE(CreateDirectoryW(LongForm(folder).c_str(), nullptr)) << GetLastError();
    const HANDLE hFile = CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD nWritten = 0;
    WriteFile(hFile, "entry", 5, &nWritten, nullptr);
    CloseHandle(hFile);

    bool bOk = false;
    const std::string got = ReadAll(path, &bOk);
    if (nLength < MAX_PATH) {
      EXPECT_TRUE(bOk);
      EXPECT_EQ(got, "entry");
    } else {
      EXPECT_FALSE(bOk) << "a full path of " << nLength << " bytes";
    }
    DeleteFileW(LongForm(path).c_str());
    RemoveDirectoryW(LongForm(folder).c_str());
  }
}

// ---- standard handles -------------------------------------------------------

// Swaps the standard handles for the test's own and puts the originals back.
class CStdHandleTest : public ::testing::Test {
 protected:
  CStdHandleTest()
      : m_hIn(GetStdHandle(STD_INPUT_HANDLE)), m_hOut(GetStdHandle(STD_OUTPUT_HANDLE)) {}
  ~CStdHandleTest() override {
    SetStdHandle(STD_INPUT_HANDLE, m_hIn);
    SetStdHandle(STD_OUTPUT_HANDLE, m_hOut);
    for (const HANDLE h : m_handles) CloseHandle(h);
  }
  // A fresh pipe; both ends are closed with the test unless closed earlier.
  void MakePipe(HANDLE* phRead, HANDLE* phWrite) {
    ASSERT_TRUE(CreatePipe(phRead, phWrite, nullptr, 0));
    m_handles.push_back(*phRead);
    m_handles.push_back(*phWrite);
  }
  void CloseEarly(HANDLE h) {
    m_handles.erase(std::find(m_handles.begin(), m_handles.end(), h));
    CloseHandle(h);
  }
  HANDLE OpenFileHandle(const std::string& path, DWORD nAccess) {
    const HANDLE h = OpenOther(path, nAccess, FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (h != INVALID_HANDLE_VALUE) m_handles.push_back(h);
    return h;
  }

  testsupport::CTempDir m_dir;
  std::string m_strError;  // the message of a failed read or write

 private:
  HANDLE m_hIn;
  HANDLE m_hOut;
  std::vector<HANDLE> m_handles;
};

TEST_F(CStdHandleTest, PipeInputIsRawAndTellsWhenAReadWouldWait) {
  HANDLE hRead = nullptr, hWrite = nullptr;
  MakePipe(&hRead, &hWrite);
  SetStdHandle(STD_INPUT_HANDLE, hRead);
  EXPECT_TRUE(platform::StdinWouldWait()) << "empty pipe, writer still there";

  const std::string sent("one\r\ntwo\x1Athree\0", 15);
  DWORD nWritten = 0;
  ASSERT_TRUE(WriteFile(hWrite, sent.data(), static_cast<DWORD>(sent.size()), &nWritten, nullptr));
  EXPECT_FALSE(platform::StdinWouldWait()) << "bytes are waiting in the pipe";
  std::string got(64, '\0');
  got.resize(platform::ReadStdin(got.data(), got.size(), m_strError));
  EXPECT_TRUE(got == sent) << "the layer below the streams translates nothing";
  EXPECT_TRUE(platform::StdinWouldWait());

  ASSERT_TRUE(WriteFile(hWrite, "tail", 4, &nWritten, nullptr));
  CloseEarly(hWrite);
  got.assign(2, '\0');
  EXPECT_EQ(platform::ReadStdin(got.data(), 2, m_strError), 2u) << "a small buffer takes a part";
  EXPECT_EQ(got, "ta");
  EXPECT_EQ(platform::ReadStdin(got.data(), 2, m_strError), 2u);
  EXPECT_EQ(got, "il");
  EXPECT_FALSE(platform::StdinWouldWait()) << "writer gone: the end is reported at once";
  EXPECT_EQ(platform::ReadStdin(got.data(), 2, m_strError), 0u);
}

TEST_F(CStdHandleTest, FileInputNeverWaitsAndEndsWithZero) {
  const std::string content = "a\r\n\x1A" "b" + AllByteValues();
  testsupport::WriteFileBytes(m_dir.File("in.txt"), content);
  const HANDLE hFile = OpenFileHandle(m_dir.File("in.txt"), GENERIC_READ);
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_INPUT_HANDLE, hFile);
  std::string got;
  char buffer[100];
  for (;;) {
    EXPECT_FALSE(platform::StdinWouldWait());
    const std::size_t n = platform::ReadStdin(buffer, sizeof buffer, m_strError);
    if (n == 0) break;
    got.append(buffer, n);
  }
  EXPECT_TRUE(got == content);
}

TEST_F(CStdHandleTest, MissingStandardHandlesReadAsEndAndDropWrites) {
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  char buffer[8];
  EXPECT_EQ(platform::ReadStdin(buffer, sizeof buffer, m_strError), 0u);
  EXPECT_FALSE(platform::StdinWouldWait());
  EXPECT_FALSE(platform::StdoutIsTerminal());
  EXPECT_EQ(m_strError, "") << "a missing input is an empty one";
  // Nowhere to write is a write error, never a silent loss.
  EXPECT_FALSE(platform::WriteStdout("dropped\n", 8, m_strError));
  EXPECT_NE(m_strError, "");
}

TEST_F(CStdHandleTest, PipeOutputTakesLargeWritesWhole) {
  HANDLE hRead = nullptr, hWrite = nullptr;
  MakePipe(&hRead, &hWrite);
  SetStdHandle(STD_OUTPUT_HANDLE, hWrite);
  EXPECT_FALSE(platform::StdoutIsTerminal());

  // Far more than the pipe holds: the write goes on as the reader drains it.
  std::string sent = AllByteValues() + "\n\r\n\x1A";
  while (sent.size() < (3u << 20)) sent += sent;
  std::string got;
  std::thread reader([&] {
    char buffer[65536];
    DWORD nRead = 0;
    while (ReadFile(hRead, buffer, sizeof buffer, &nRead, nullptr) && nRead > 0) got.append(buffer, nRead);
  });
  EXPECT_TRUE(platform::WriteStdout(sent.data(), sent.size(), m_strError));
  EXPECT_TRUE(platform::WriteStdout("", 0, m_strError));
  CloseEarly(hWrite);
  SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  reader.join();
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "bytes written exactly, no CR added at this layer";
}

TEST_F(CStdHandleTest, FileOutputIsNoTerminal) {
  const std::string path = m_dir.File("out.txt");
  testsupport::WriteFileBytes(path, "");
  const HANDLE hFile = OpenFileHandle(path, GENERIC_WRITE);
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, hFile);
  EXPECT_FALSE(platform::StdoutIsTerminal());
  EXPECT_TRUE(platform::WriteStdout("x\ny", 3, m_strError));
  FlushFileBuffers(hFile);
  EXPECT_EQ(testsupport::ReadFileBytes(path), "x\ny");
}

// The reader of the output pipe has gone: the process ends at once with
// status 0, as a filter does, instead of going on or failing.
void WriteToPipeWithoutReader() {
  HANDLE hRead = nullptr, hWrite = nullptr;
  if (!CreatePipe(&hRead, &hWrite, nullptr, 0)) ExitProcess(2);
  CloseHandle(hRead);
  SetStdHandle(STD_OUTPUT_HANDLE, hWrite);
  std::string strError;
  platform::WriteStdout("line\n", 5, strError);
  ExitProcess(3);  // reached only when the write went on as if nothing happened
}

TEST(PlatformWin32DeathTest, WriteToClosedPipeEndsTheProcessWithStatusZero) {
  EXPECT_EXIT(WriteToPipeWithoutReader(), ::testing::ExitedWithCode(0), "");
}

// A write that fails for any reason but a closed pipe is reported with the
// system's message, never dropped.
TEST_F(CStdHandleTest, AFailedWriteIsReportedWithTheSystemsMessage) {
  const std::string path = m_dir.File("read-only.txt");
  testsupport::WriteFileBytes(path, "");
  const HANDLE hFile = OpenFileHandle(path, GENERIC_READ);  // every write fails
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_OUTPUT_HANDLE, hFile);
  EXPECT_FALSE(platform::WriteStdout("line\n", 5, m_strError));
  EXPECT_NE(m_strError, "");
  EXPECT_EQ(m_strError.find('\n'), std::string::npos) << "one line: " << m_strError;
}

TEST_F(CStdHandleTest, InputFileIsOutputFileOnlyForOneFile) {
  const std::string path = m_dir.File("same.txt");
  const std::string other = m_dir.File("other.txt");
  testsupport::WriteFileBytes(path, "a\n");
  testsupport::WriteFileBytes(other, "");
  const HANDLE hIn = OpenFileHandle(path, GENERIC_READ);
  const HANDLE hOut = OpenFileHandle(path, GENERIC_WRITE);
  const HANDLE hOther = OpenFileHandle(other, GENERIC_WRITE);
  ASSERT_NE(hIn, INVALID_HANDLE_VALUE);
  ASSERT_NE(hOut, INVALID_HANDLE_VALUE);
  ASSERT_NE(hOther, INVALID_HANDLE_VALUE);
  SetStdHandle(STD_INPUT_HANDLE, hIn);
  SetStdHandle(STD_OUTPUT_HANDLE, hOut);
  EXPECT_TRUE(platform::StdinIsStdout()) << "two handles of one file";
  SetStdHandle(STD_OUTPUT_HANDLE, hOther);
  EXPECT_FALSE(platform::StdinIsStdout());
  HANDLE hRead = nullptr, hWrite = nullptr;
  MakePipe(&hRead, &hWrite);
  SetStdHandle(STD_INPUT_HANDLE, hRead);
  SetStdHandle(STD_OUTPUT_HANDLE, hWrite);
  EXPECT_FALSE(platform::StdinIsStdout()) << "a pipe is no file";
}

// The whole filter with standard output on a handle that refuses writes:
// one line on standard error, status 2.
void RunFilterIntoReadOnlyFile(const std::string& inputPath, const std::string& outputPath) {
  const HANDLE hIn = CreateFileA(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE hOut = CreateFileA(outputPath.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hIn == INVALID_HANDLE_VALUE || hOut == INVALID_HANDLE_VALUE) ExitProcess(9);
  SetStdHandle(STD_INPUT_HANDLE, hIn);
  SetStdHandle(STD_OUTPUT_HANDLE, hOut);
  ExitProcess(static_cast<UINT>(RunFilter()));
}

TEST(PlatformWin32DeathTest, AWriteErrorEndsTheFilterWithStatusTwoAndOneLine) {
  const testsupport::CTempDir dir;
  testsupport::WriteFileBytes(dir.File("in.txt"), "kept line\r\n");
  testsupport::WriteFileBytes(dir.File("out.txt"), "");
  EXPECT_EXIT(RunFilterIntoReadOnlyFile(dir.File("in.txt"), dir.File("out.txt")), ::testing::ExitedWithCode(2),
              "^muffra: write error: \\w.*\n$");
}

// ---- lists beside an executable in any folder ------------------------------------

std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The built filter's path as Windows names it (a POSIX path under wine is
// on drive Z:).
std::wstring FilterExePath() {
  std::string path = MUFFRA_EXE_PATH;
  std::replace(path.begin(), path.end(), '/', '\\');
  if (!path.empty() && path[0] == '\\') path = "Z:" + path;
  return Wide(path);
}

void WriteWideFile(const std::wstring& path, const std::string& bytes) {
  const HANDLE hFile =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(hFile, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD nWritten = 0;
  WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &nWritten, nullptr);
  CloseHandle(hFile);
}

// Runs `exe` with standard input from `inputPath` and standard output into
// `outputPath`; its exit code, or -1 when it could not be run.
long RunWithFiles(const std::wstring& exe, const std::string& inputPath, const std::string& outputPath) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE hIn = CreateFileA(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  const HANDLE hOut = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  long nCode = -1;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = hIn;
  startup.hStdOutput = hOut;
  startup.hStdError = hOut;
  PROCESS_INFORMATION process{};
  std::wstring commandLine = L"\"" + exe + L"\"";
  if (hIn != INVALID_HANDLE_VALUE && hOut != INVALID_HANDLE_VALUE &&
      CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    WaitForSingleObject(process.hProcess, 60000);
    DWORD nExit = 0;
    if (GetExitCodeProcess(process.hProcess, &nExit)) nCode = static_cast<long>(nExit);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  if (hIn != INVALID_HANDLE_VALUE) CloseHandle(hIn);
  if (hOut != INVALID_HANDLE_VALUE) CloseHandle(hOut);
  return nCode;
}

TEST(PlatformWin32, ListsAreFoundBesideTheExecutableInAnyFolder) {
  // Folders inside the ANSI code page and outside it (Japanese letters are in
  // no single-byte code page): the lists beside the executable apply.
  const testsupport::CTempDir dir;
  testsupport::WriteFileBytes(dir.File("in.txt"), "keep\r\nnoise\r\n");
  const wchar_t* const names[] = {L"plain", L"M\u00FCller", L"\u65E5\u672C", L"\u65E5\u672C \u00FC\u00E9"};
  int nFolder = 0;
  int nOutside = 0;
  for (const wchar_t* pszName : names) {
    SCOPED_TRACE(nFolder);
    BOOL bLost = FALSE;
    char chAnsi[64];
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, pszName, -1, chAnsi, sizeof chAnsi, "?", &bLost);
    nOutside += bLost ? 1 : 0;
    const std::wstring folder = dir.Path().wstring() + L"\\" + pszName;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    const std::wstring exe = folder + L"\\muffra.exe";
    ASSERT_TRUE(CopyFileW(FilterExePath().c_str(), exe.c_str(), FALSE)) << GetLastError();
    WriteWideFile(folder + L"\\MuffraLines.txt", "noise");
    const std::string outputPath = dir.File("out" + std::to_string(nFolder++) + ".txt");
    EXPECT_EQ(RunWithFiles(exe, dir.File("in.txt"), outputPath), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(outputPath), "keep\r\n");
  }
  EXPECT_GT(nOutside, 0) << "code page " << GetACP() << " holds every folder name: nothing outside it was tried";
}

}  // namespace

#endif  // _WIN32
