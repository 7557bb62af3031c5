// Presets: curated pairs of list files, one folder per tool, that
// `muffra-check --init` combines into the lists the filter reads, and that
// `muffra-check --presets` names. Entry points: FindPresetsDirectory,
// ListPresets, RunPresetList and RunInit. Cost: O(size of the named presets)
// plus one hash look-up per entry to remove duplicates.
//
// Layout of a presets folder: PRESETS/NAME/MuffraLines.txt,
// PRESETS/NAME/MuffraLinesRE.txt and PRESETS/NAME/description.txt (one line
// on what the preset quiets). A preset needs at least one of the two lists.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Streams.h"

inline constexpr const char* PRESET_DESCRIPTION_NAME = "description.txt";

struct CPreset {
  std::string m_strName;         // the folder's name, as given to --init
  std::string m_strDescription;  // first line of description.txt, or empty
  std::string m_strDirectory;    // the preset's folder, ending in a separator
};

// The file beside the programs of a build folder (not of an installation)
// that names, on its first line, the presets folder of the source tree built
// (check/CMakeLists.txt writes it).
inline constexpr const char* DEV_PRESETS_FILE_NAME = "muffra-dev-presets.txt";

// The folders where presets are looked for, in order, each ending in a
// separator: `exeDirectory`../share/muffra/presets (an installed
// muffra-check, or an unpacked archive, wherever it was moved); then, in a
// build folder, the folder its DEV_PRESETS_FILE_NAME names. The programs
// hold no path: an installation is found from where it stands.
std::vector<std::string> PresetsSearchPath(const std::string& exeDirectory);

// The first folder of PresetsSearchPath that holds at least one preset;
// empty when none does.
std::string FindPresetsDirectory(const std::string& exeDirectory);

// The presets of a folder, ordered by name. Folders whose names are not valid
// preset names (see IsPresetName) or that hold no list are left out.
std::vector<CPreset> ListPresets(const std::string& presetsDirectory);

// Preset names: 1 to 64 bytes of a-z, 0-9, '-', '_' and '.', not starting
// with '.'; so a name never leads out of the presets folder.
bool IsPresetName(const std::string& name);

// The two lists combined from presets, in the order the names were given and
// each list in file order: entries repeated (compared as the filter compares
// them: exact entries without the case of ASCII letters, patterns after the
// case-fold rewrite) and empty entries are left out.
struct CCombinedLists {
  std::vector<std::string> m_exact;
  std::vector<std::string> m_patterns;
};
CCombinedLists CombinePresets(const std::vector<CPreset>& presets);

// The bytes of a list file holding `entries`: one per line, LF between them,
// no line break after the last (which would add an empty entry) and no
// byte-order mark.
std::string ListFileBytes(const std::vector<std::string>& entries);

// --presets: one line per preset, "NAME  DESCRIPTION", names padded to one
// column. Returns the exit status: 0, or 1 (message in strError) when no
// presets folder is found.
int RunPresetList(const std::string& exeDirectory, platform::COutputStream& output, std::string& strError);

// --init NAMES: writes the combined lists of the comma-separated preset NAMES
// into `listsDirectory` (ending in a separator, or empty for the current
// folder), the pattern list ending in a line break. Refuses, without writing
// anything, when a list file is already there, unless bForce, which keeps
// each existing file as FILE.bak; both lists are replaced or neither
// (ReplaceListFiles). With `copyFolder` (ending in a separator; empty for
// none) the entries of the lists there follow the presets' (--copy-hidden).
// Reports what it wrote on `output`. Returns 0 when written; 2 on bad usage
// (an unknown or malformed name; strError says which); 1 when nothing could
// be written (no presets folder, a refusal, a failed write; strError says
// why).
int RunInit(const std::string& names, const std::string& listsDirectory, bool bForce,
            const std::string& exeDirectory, const std::string& copyFolder, platform::COutputStream& output,
            std::string& strError);

// What one preset does to a log (FitPresets).
struct CPresetFit {
  CPreset m_preset;
  std::size_t m_nDropped = 0;    // lines of the log it drops
  std::size_t m_nNew = 0;        // of those, lines no preset before it in the fit drops
  std::size_t m_nMustStay = 0;   // of those, lines that look like a diagnostic on their own
  std::size_t m_nFirstMustStay = 0;  // the first such line's number (1-based), 0 when none
  std::string m_strFirstMustStay;    // and its text
  std::size_t m_nContext = 0;    // of those, other lines the detector keeps as part of a diagnostic
  std::size_t m_nFirstContext = 0;   // the first such line's number (1-based), 0 when none
};

// The presets of `presets` that drop at least one of `lines` (the decision
// texts of a log, in order), most dropped lines first, then fewer entries,
// then by name. A must-stay line is one CDiagnosticTracker keeps that also
// looks like a diagnostic on its own (LooksLikeDiagnostic); the lines the
// tracker keeps only as part of one (the rest of a failure's block, a body,
// the start line of a step that failed) are counted apart. m_nNew is counted over the presets that drop no
// must-stay line, in this order.
std::vector<CPresetFit> FitPresets(const std::vector<CPreset>& presets, const std::vector<std::string>& lines);

// --presets --for: reads the log on `input`, prints the presets that fit it
// (FitPresets: those that drop no must-stay line, each with how many lines
// it drops and how many of them the detector keeps as part of a
// diagnostic), the --init line that takes those that add lines, then those
// left out with the first must-stay line each would drop. Returns 0, or 1
// (message in strError) when no presets folder is found.
int RunPresetFit(const std::string& exeDirectory, platform::CInputStream& input, platform::COutputStream& output,
                 std::string& strError);
