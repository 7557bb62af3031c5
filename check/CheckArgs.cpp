// muffra-check's command line: the arguments read into CCheckOptions, and the
// help text. Entry point: ParseCheckArguments (WriteCheckHelp for --help).
// O(number and length of the arguments).
#include "Check.h"

#include <algorithm>
#include <string_view>

#include "CheckBudgets.h"
#include "Presets.h"
#include "Suggest.h"

namespace {


// Turns the argument vector into a CCheckOptions and prints the help. Parsing is one pass from
// left to right that records each option, followed by tests on which options may stand together;
// these wait for the end of the pass so that the order of options does not matter. The first
// mistake ends the parse with one message. Nothing is carried out here: even --help is only
// recorded, so a bad argument after it is still an error. The help is one literal that the writer
// cuts at its newlines.
const char* const HELP_TEXT =
    "Usage: muffra-check [--lists DIR] [--explain] [--stats]\n"
    "       muffra-check --where\n"
    "       muffra-check --presets [--for < LOG]\n"
    "       muffra-check --init NAME[,NAME...] [--lists DIR | --system] [--force]\n"
    "                    [--copy-hidden]\n"
    "       muffra-check --suggest [--top N] [--lists DIR] [--append] < LOG\n"
    "\n"
    "Checks the list files of muffra, MuffraLines.txt (exact lines) and\n"
    "MuffraLinesRE.txt (patterns), and shows what they do to an input. The lists\n"
    "are read from the folder muffra reads them from (see --where), or from DIR,\n"
    "and are loaded and matched exactly as muffra does.\n"
    "\n"
    "muffra reads its lists beside its own executable; when neither file is\n"
    "there, from the first of these that holds one: the folder named by\n"
    "MUFFRA_LISTS, the user's folder ($XDG_CONFIG_HOME/muffra, else\n"
    "~/.config/muffra; on Windows %APPDATA%\\Muffra), the system folder.\n"
    "\n"
    "Without --explain or --stats, prints one line per finding,\n"
    "  FILE:LINE: error|warning|note: message\n"
    "then a summary, and ends with status 1 when a pattern does not compile.\n"
    "\n"
    "  --lists DIR  read the lists from DIR\n"
    "  --explain    read standard input as muffra does and print each line with\n"
    "               its fate: \"kept: TEXT\", or \"FILE:LINE: TEXT\" naming the entry\n"
    "               that suppressed it\n"
    "  --stats      after the input, print how many lines each entry suppressed,\n"
    "               how many were kept, the entries that suppressed nothing, and\n"
    "               and what the order of the patterns costs\n"
    "  --presets    list the presets, each with what it quiets\n"
    "  --for        with --presets: read a log and list the presets that would\n"
    "               drop lines of it, most lines first, and the --init line that\n"
    "               takes them; a preset that would drop a line that looks like a\n"
    "               diagnostic is left out and named with that line\n"
    "  --init NAMES write the lists from the comma-separated presets NAMES, then\n"
    "               check them: into DIR, or the folder muffra reads when this\n"
    "               program may write there, else (and for a program in\n"
    "               /usr/bin) the user's folder; says where it wrote, and names\n"
    "               the later folders whose lists muffra then no longer reads.\n"
    "               Refuses to replace existing lists unless --force, which\n"
    "               keeps FILE.bak; both lists are replaced or neither\n"
    "  --system     with --init: write the system folder instead\n"
    "  --copy-hidden with --init: add the entries of the lists the new ones\n"
    "               will hide (the next folder muffra searches that holds\n"
    "               lists, such as the system folder) after the presets'\n"
    "  --suggest    read a log and print patterns for its most frequent noise\n"
    "               lines, one per line, for MuffraLinesRE.txt (lines the lists\n"
    "               already drop left out); counts and examples go to stderr\n"
    "  --append     with --suggest: append the patterns to the pattern list\n"
    "               muffra reads (or DIR's), leaving out those already there and\n"
    "               keeping FILE.bak, then check the lists\n"
    "  --top N      at most N suggestions (default 10)\n"
    "  --help       print this help and end\n"
    "  --version    print the version and end\n"
    "  --where      print the folders muffra searches for its lists, in order,\n"
    "               the one it uses, and whether each list file there exists\n"
    "\n"
    "Exit status: 0 done; 1 the check found an error (a pattern that does not\n"
    "compile, a list that cannot be read, a DIR without lists), or --init,\n"
    "--append or --presets could not be done; 2 bad usage, or a read or write\n"
    "error.\n";

}  // namespace

// After false, options may hold whatever was read before the mistake, so only a true result makes
// it usable. strError is written only on failure; on success it keeps its earlier content.
bool ParseCheckArguments(const std::vector<std::string>& args, CCheckOptions& options, std::string& strError) {
  // The tests after the loop read the defaults as "not given" (m_nTop 0, an empty m_strListsDir),
  // so values left from an earlier call must go first.
  options = CCheckOptions();
  std::vector<std::string> given;  // the options seen, by name
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Every option once: a second one (with its value or without, in either
    // spelling) is a mistake whichever way it is read.
    if (arg.size() > 1 && arg[0] == '-') {
      // Both spellings reduce to one key: "--top=5" is cut to "--top", and without '=' find gives
      // npos, so substr keeps the whole argument. -h and --help share a key too.
      const std::string name = arg == "-h" ? std::string("--help") : arg.substr(0, arg.find('='));
      if (std::find(given.begin(), given.end(), name) != given.end()) {
        strError = name + " given twice";
        return false;
      }
      given.push_back(name);
    }
    if (arg == "--explain") {
      options.m_bExplain = true;
    } else if (arg == "--stats") {
      options.m_bStats = true;
    } else if (arg == "--help" || arg == "-h") {
      options.m_bHelp = true;
    } else if (arg == "--version") {
      options.m_bVersion = true;
    } else if (arg == "--where") {
      options.m_bWhere = true;
    } else if (arg == "--lists" || arg.rfind("--lists=", 0) == 0) {
      std::string value;
      if (arg == "--lists") {
        if (i + 1 == args.size()) {
          strError = "--lists needs a folder";
          return false;
        }
        // Advancing i consumes the value, so the loop never examines it as an argument. It is
        // taken even when it starts with a dash: "--lists --stats" names a folder "--stats". arg
        // is a reference to the earlier element and stays valid.
        value = args[++i];
      } else {
        // 8 is the length of "--lists=", so "--lists=logs" leaves "logs".
        value = arg.substr(8);
      }
      // Catches "--lists=" as well as an empty separate argument. An empty m_strListsDir means the
      // option was not given, so storing one would silently fall back to the folder search.
      if (value.empty()) {
        strError = "--lists needs a folder";
        return false;
      }
      options.m_strListsDir = value;
    } else if (arg == "--presets") {
      options.m_bPresets = true;
    } else if (arg == "--for") {
      options.m_bFor = true;
    } else if (arg == "--force") {
      options.m_bForce = true;
    } else if (arg == "--system") {
      options.m_bSystem = true;
    } else if (arg == "--copy-hidden") {
      options.m_bCopyHidden = true;
    } else if (arg == "--append") {
      options.m_bAppend = true;
    } else if (arg == "--suggest") {
      options.m_bSuggest = true;
    } else if (arg == "--init" || arg.rfind("--init=", 0) == 0 || arg == "--top" || arg.rfind("--top=", 0) == 0) {
      // The branch admits only the two spellings of --init and of --top, so this prefix is enough
      // to tell them apart.
      const bool bInit = arg.rfind("--init", 0) == 0;
      const char* const pszName = bInit ? "--init" : "--top";
      std::string value;
      if (arg == pszName) {
        if (i + 1 == args.size()) {
          strError = std::string(pszName) + (bInit ? " needs preset names" : " needs a number");
          return false;
        }
        value = args[++i];
      } else {
        // The extra 1 skips the '=': for "--top=25" the value starts at position 6.
        value = arg.substr(std::string(pszName).size() + 1);
      }
      if (bInit) {
        // The flag is kept apart from the names because "--init=" gets through here with an empty
        // string.
        options.m_bInit = true;
        options.m_strInit = value;
      } else {
        // Digits alone, at most four of them, keep std::stoul from throwing and shut out the signs
        // and leading spaces it would accept. "0025" is read as 25, while "00010" is refused for
        // its length.
        const bool bDigits = !value.empty() && value.size() <= 4 &&
                             value.find_first_not_of("0123456789") == std::string::npos;
        const std::size_t nTop = bDigits ? static_cast<std::size_t>(std::stoul(value)) : 0;
        // Zero stands both for text that is no number and for a literal 0. Neither may be stored,
        // because m_nTop 0 means that --top was not given.
        if (nTop == 0 || nTop > SUGGEST_MAX_TOP) {
          strError = "--top needs a number from 1 to " + std::to_string(SUGGEST_MAX_TOP) + ", not '" + value + "'";
          return false;
        }
        options.m_nTop = nTop;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Flags are compared whole, so "--explain=yes" ends here too.
      strError = "unknown option '" + arg + "'";
      return false;
    } else if (options.m_bInit && i > 0 && args[i - 1] == options.m_strInit && IsPresetName(arg)) {
      // `--init cmake gcc`: the names are one argument.
      strError = "unexpected argument '" + arg + "': --init takes its preset names separated by commas (--init " +
                 options.m_strInit + "," + arg + ")";
      return false;
    } else {
      // A preset name after "--init=cmake" gets this general message, because the argument before
      // it is then "--init=cmake" and not the bare names the hint above compares with.
      strError = "unexpected argument '" + arg + "' (the input comes from standard input)";
      return false;
    }
  }
  // --explain and --stats may be combined and so count as one mode: both together give 1, --stats
  // with --suggest gives 2. --help, --version and --where are not counted.
  const int nModes = ((options.m_bExplain || options.m_bStats) ? 1 : 0) + (options.m_bPresets ? 1 : 0) +
                     (options.m_bInit ? 1 : 0) + (options.m_bSuggest ? 1 : 0);
  if (nModes > 1) {
    strError = "choose one of --explain/--stats, --presets, --init and --suggest";
    return false;
  }
  if (options.m_bFor && !options.m_bPresets) {
    strError = "--for goes with --presets";
    return false;
  }
  // --lists is no mode, so --where accepts it.
  if (options.m_bWhere && nModes > 0) {
    strError = "--where shows the folders muffra reads its lists from; it goes with no other mode";
    return false;
  }
  if (options.m_bForce && !options.m_bInit) {
    strError = "--force goes with --init";
    return false;
  }
  if (options.m_bCopyHidden && !options.m_bInit) {
    strError = "--copy-hidden goes with --init";
    return false;
  }
  // One test covers two mistakes. If --init was given, only --lists can have failed it, which is
  // how the message is chosen.
  if (options.m_bSystem && (!options.m_bInit || !options.m_strListsDir.empty())) {
    strError = options.m_bInit ? "--system names the folder; it takes no --lists" : "--system goes with --init";
    return false;
  }
  if (options.m_bAppend && !options.m_bSuggest) {
    strError = "--append goes with --suggest";
    return false;
  }
  if (options.m_nTop != 0 && !options.m_bSuggest) {
    strError = "--top goes with --suggest";
    return false;
  }
  if (options.m_bPresets && !options.m_strListsDir.empty()) {
    strError = "--presets reads no lists; --lists goes with the other modes";
    return false;
  }
  return true;
}

void WriteCheckHelp(platform::COutputStream& output) {
  // The view walks the literal without copying it. HELP_TEXT must end in a newline: otherwise the
  // last find would give npos, nEnd + 1 would wrap to 0, and the loop would never end.
  for (std::string_view rest = HELP_TEXT; !rest.empty();) {
    const std::size_t nEnd = rest.find('\n');
    // The length passed leaves out the newline; a blank line of the help has nEnd 0 and is written
    // with length 0.
    output.WriteLine(rest.data(), nEnd);
    rest.remove_prefix(nEnd + 1);
  }
}
