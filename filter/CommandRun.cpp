// The filter over a command's output: the command started through the
// platform layer, its pipe read as the filter's input (and copied to the
// log), the kept lines written to standard output, and the command's status
// returned with one line on standard error when it failed. Entry point:
// RunCommandFiltered. Per byte: the filter's cost (which counts the lines
// read and kept as it decides them), and with a log one write.
#include "CommandRun.h"

#include <algorithm>
#include <string>
#include <utility>

#include "Filter.h"
#include "FilterBudgets.h"
#include "ListFolders.h"
#include "Platform.h"
#include "Streams.h"

namespace {

// The command's pipe as the filter's input: every byte read is written to
// the log first. A log that cannot be written ends the input (the command's
// writes then fail, as when a pipe's reader goes away).
class CCommandSource : public platform::CByteSource {
 public:
  CCommandSource(platform::CCommand& command, platform::COutputFile* pLog) : m_command(command), m_pLog(pLog) {}

  std::size_t Read(char* pBuffer, std::size_t nSize) override {
    if (m_bLogFailed) return 0;
    std::string strError;
    const std::size_t nGot = m_command.Read(pBuffer, nSize, strError);
    if (nGot == 0) {
      if (!strError.empty()) Fail(std::move(strError));
      return 0;
    }
    if (m_pLog != nullptr && !m_pLog->Write(pBuffer, nGot, m_strLogError)) {
      m_bLogFailed = true;
      return 0;
    }
    return nGot;
  }
  bool WouldWait() override { return m_command.WouldWait(); }

  bool LogFailed() const { return m_bLogFailed; }
  const std::string& LogError() const { return m_strLogError; }

 private:
  platform::CCommand& m_command;
  platform::COutputFile* m_pLog;
  bool m_bLogFailed = false;
  std::string m_strLogError;
};

// How the command ended, for the line told when it failed.
std::string HowItEnded(int nStatus, int nSignal) {
  if (nSignal != 0) {
    const std::string name = platform::SignalName(nSignal);
    return "was ended by signal " + std::to_string(nSignal) + (name.empty() ? "" : " (" + name + ")");
  }
  std::string text = "exited with status " + std::to_string(nStatus);
  // Windows tells a crash by a large code, known by its hexadecimal form.
  if (nStatus < 0 || nStatus > 0xFFFF) {
    static const char DIGITS[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned nValue = static_cast<unsigned>(nStatus); nValue != 0; nValue >>= 4) {
      hex.insert(0, 1, DIGITS[nValue & 15]);
    }
    text += " (0x" + hex + ")";
  }
  return text;
}

}  // namespace

std::string WithThousands(unsigned long long nValue) {
  std::string digits = std::to_string(nValue);
  for (std::size_t nAt = digits.size(); nAt > 3; nAt -= 3) digits.insert(nAt - 3, 1, ',');
  return digits;
}

int RunCommandFiltered(const std::vector<std::string>& command, const std::string& logPath) {
  std::string strError;
  platform::COutputFile log;
  if (!logPath.empty() && !log.Create(logPath, strError)) {
    platform::WriteStderr("muffra: cannot write the log " + logPath + ": " + strError + "\n");
    return 2;
  }
  platform::InitHeap();
  platform::CCommand run(RUN_DRAIN_MILLISECONDS);
  const int nStartStatus = run.Start(command, strError);
  if (nStartStatus != 0) {
    platform::WriteStderr("muffra: cannot run " + command.front() + ": " + strError + "\n");
    return nStartStatus;
  }
  CCommandSource source(run, logPath.empty() ? nullptr : &log);
  platform::CStdoutSink sink;
  SLineCounts counts;
  // The command's output is no typed input: a Ctrl-Z byte in it is a byte
  // like any other, also on Windows.
  int nFilterStatus = RunFilterOver(FindListFolder(GetListPlaces()), source, sink, platform::StdoutIsTerminal(),
                                    &strError, false, &counts);
  if (nFilterStatus == 0 && source.LogFailed()) {
    nFilterStatus = 2;
    strError = "write error: " + logPath + ": " + source.LogError();
  }
  // Whatever the command still writes now fails, as it would into a pipe
  // whose reader has gone; its status is still awaited.
  run.ClosePipe();
  int nSignal = 0;
  const int nStatus = run.Wait(&nSignal);
  if (nFilterStatus != 0) {
    platform::WriteStderr("muffra: " + strError + "\n");
    return nFilterStatus;
  }
  if (nStatus != 0) {
    const unsigned long long nLines = counts.nRead;
    const unsigned long long nKept = std::min(counts.nKept, nLines);
    platform::WriteStderr("muffra: " + command.front() + " " + HowItEnded(nStatus, nSignal) + "; " +
                          WithThousands(nLines - nKept) + " of " + WithThousands(nLines) + " lines quieted" +
                          (logPath.empty() ? std::string() : ", all in " + logPath) + "\n");
  }
  return nStatus;
}
