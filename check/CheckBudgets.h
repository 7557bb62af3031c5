// Every budget of muffra-check, each with its reason: what --suggest may
// hold and try, and the bounds of what people type. The engine's budgets are
// in regex/RegBudgets.h, the filter's in filter/FilterBudgets.h.
#pragma once

#include <cstddef>

// ---- presets ---------------------------------------------------------------------

// The longest preset name accepted; names are folder names typed by people.
inline constexpr std::size_t PRESET_MAX_NAME_BYTES = 64;

// ---- writing the lists -------------------------------------------------------------

// How long a writer of a folder's lists (--init, --suggest --append) waits
// for another that is writing there: a writer holds the folder's lock only
// to read and replace two lists, well under a second even for lists of a
// hundred megabytes, so a lock held longer belongs to a writer that is stuck
// (stopped at a terminal, on a folder that stopped answering). Past this the
// run ends with a message instead of hanging a script.
inline constexpr unsigned LIST_LOCK_WAIT_MS = 20000;

// ---- the diagnostic detector -------------------------------------------------------

// A frame of '-' rules under a line that must stay, and a diagnostic in
// paragraphs, hold at most this many lines: one whose end never comes does
// not keep the rest of the log.
inline constexpr std::size_t DIAGNOSTIC_BLOCK_MAX_LINES = 200;

// ---- the budgets of --suggest, each with its reason --------------------------------

// Bytes the miner may hold in lines, tree and clusters (counted, not asked
// of the heap): the process stays well under 64 MB on any input. Lines that
// must stay may use all of it, the others SUGGEST_NOISE_SHARE_PERCENT, so the
// lines every entry is checked against are kept longest.
inline constexpr std::size_t SUGGEST_MEMORY_BYTES = std::size_t{40} << 20;
inline constexpr std::size_t SUGGEST_NOISE_SHARE_PERCENT = 75;
// Bookkeeping counted per kept line or cluster besides its text (hash node,
// record).
inline constexpr std::size_t SUGGEST_BYTES_PER_ENTRY = 64;
// Longer lines are neither mined nor kept, only counted: templates are for
// the short, repeated lines of progress output. Of a longer line that must
// stay its first and last SUGGEST_LONG_LINE_EDGE_BYTES are kept, and the
// bytes it holds, so that no entry that could drop it is offered.
inline constexpr std::size_t SUGGEST_MAX_LINE_LENGTH = 1024;
// An entry's literal start and end come from lines of at most
// SUGGEST_MAX_LINE_LENGTH bytes: edges this long hold them whole.
inline constexpr std::size_t SUGGEST_LONG_LINE_EDGE_BYTES = SUGGEST_MAX_LINE_LENGTH;
// Lines up to about this long are read whole and decided by the lists; a
// longer one is read past in pieces, without being held, and taken as one
// the lists keep (a decision needs the whole line): the memory of --suggest
// does not grow with its longest line.
inline constexpr std::size_t SUGGEST_MAX_READ_LINE_BYTES = std::size_t{1} << 20;
// A diagnostic's word or phrase cut between two pieces of such a line is
// looked for in this many bytes on either side of the cut.
inline constexpr std::size_t SUGGEST_LONG_LINE_SEAM_BYTES = 256;
// The clusters a leaf of the tree holds (a line that fits none of a full
// leaf is not mined): bounds the comparisons per new line.
inline constexpr std::size_t SUGGEST_MAX_CLUSTERS_PER_LEAF = 256;
// A line joins a cluster when it repeats at least this share (percent) of
// the cluster's constant tokens (positions variable in both not counted).
inline constexpr std::size_t SUGGEST_SIMILARITY_PERCENT = 50;
// A generalised template needs this many distinct lines: two lines of a
// one-off message make no entry, and two values are too few to tell which
// tokens vary.
inline constexpr std::size_t SUGGEST_MIN_LINES = 3;
// A line repeated without variation is offered as its literal line,
// anchored at both ends, from this many repeats: the very same text twice is
// a message the tool prints again each run (a banner, a "make: Entering
// directory" line), and its entry drops that text alone. Once is never
// enough.
inline constexpr std::size_t SUGGEST_MIN_REPEATS = 2;
// A template keeps at least this many letters of constant text to anchor on
// ("any indented word" is no template).
inline constexpr std::size_t SUGGEST_MIN_CONSTANT_LETTERS = 3;
// A position of at most this many plain words becomes their alternation.
inline constexpr std::size_t SUGGEST_MAX_WORD_CHOICES = 4;
// A class lists at most this many bytes of punctuation before it becomes [^ ]+.
inline constexpr std::size_t SUGGEST_MAX_CLASS_PUNCTUATION = 6;
// The least hexadecimal digits of a run read as an id (a hash, an address).
inline constexpr std::size_t SUGGEST_MIN_HEX_RUN = 6;
// The least letters and digits, both, of a run read as an id of any letters
// (a key's fingerprint, a base64 hash) when lines are compared: shorter
// mixed runs ("x86", "sha256", "v2beta1") are names.
inline constexpr std::size_t SUGGEST_MIN_ID_RUN = 16;
// Purity: of the lines an entry drops, at least this share (percent) come
// from its own template; past it the entry reaches into other messages.
inline constexpr std::size_t SUGGEST_MIN_PURITY_PERCENT = 95;
// A line that must stay and comes past the budget is not kept; its first
// this many bytes are, and refuse every pattern that could match a line so
// beginning. Past this many such lines nothing is offered at all: a hidden
// failure costs more than a suggestion.
inline constexpr std::size_t SUGGEST_UNKEPT_HEAD_BYTES = 64;
inline constexpr std::size_t SUGGEST_MAX_UNKEPT_HEADS = 4096;
// A unit's name (a test's) is a token of at least this many bytes found in
// at most this many lines of the log that may go (repeats counted): its
// start, its verdict, the same again in a second run.
// At most SUGGEST_MAX_UNIT_NAMES names are looked for (a hash entry each,
// about 64 bytes, held only while choosing).
inline constexpr std::size_t SUGGEST_MIN_UNIT_NAME_BYTES = 3;
// A token with a run of at least this many digits holds a process id, a
// port or a time, and names no unit.
inline constexpr std::size_t SUGGEST_MIN_ID_DIGITS = 4;
inline constexpr std::size_t SUGGEST_MAX_UNIT_NAME_LINES = 4;
inline constexpr std::size_t SUGGEST_MAX_UNIT_NAMES = 50000;
// The lines a candidate matches that the verifier probes, each success or
// tally of none in them turned into a failure and the pattern asked again:
// the lines of one template are alike, the first few show whether the
// pattern widened such a word.
inline constexpr std::size_t SUGGEST_OUTCOME_PROBE_LINES = 64;
// After a line that must stay, the lines up to the first of a template that
// also occurs elsewhere belong to the failure; a template met after more than
// this many such lines already is the log's usual flow and ends the run at
// once (a log whose every stretch follows some error still has a flow, and a
// failure that repeats a few times is still a failure).
inline constexpr std::size_t SUGGEST_CONTEXT_COMMON_RUNS = 4;
// The lines after a failure that may be its body when the tool's is not
// known; past them the log's usual flow shows which templates occur outside
// failures.
inline constexpr std::size_t SUGGEST_CONTEXT_RUN_LINES = 50;
// A folder of this machine (the checkout, the home folder) a pattern writes
// as any path has at least this many bytes: "/" or "C:" is no one's folder.
inline constexpr std::size_t SUGGEST_MIN_LOCAL_FOLDER_BYTES = 4;
// The folder a run worked in is read from its paths below top folders this
// many levels deep ("/home/ann/src", "/work/ci/builds"): shallower folders
// ("/usr/lib") are everyone's. Paths are read this many levels deep at most,
// which bounds the work per path.
inline constexpr std::size_t SUGGEST_RUN_FOLDER_DEPTH = 3;
inline constexpr std::size_t SUGGEST_RUN_FOLDER_MAX_DEPTH = 16;
// Folders counted while the run's folder is looked for (a hash entry each,
// about 64 bytes, held only while choosing).
inline constexpr std::size_t SUGGEST_MAX_RUN_FOLDERS = 50000;
// Candidate patterns compiled and asked of every kept line, largest
// templates first.
inline constexpr std::size_t SUGGEST_MAX_CANDIDATES = 400;
// Default and largest --top.
inline constexpr std::size_t SUGGEST_DEFAULT_TOP = 10;
inline constexpr std::size_t SUGGEST_MAX_TOP = 1000;
// The texts --suggest keeps are stored in blocks of this size (a longer text
// gets a block of its own), so that views of them never move.
inline constexpr std::size_t SUGGEST_TEXT_BLOCK_BYTES = std::size_t{1} << 20;

// --explain and --stats name at most this many suppressed lines that look
// like diagnostics (the rest are counted), each cut to this many bytes: a
// warning is read, not a second copy of the log.
inline constexpr std::size_t EXPLAIN_DIAGNOSTIC_EXAMPLES = 10;
inline constexpr std::size_t EXPLAIN_EXAMPLE_BYTES = 200;
// The suppressed lines --explain and --stats remember (16 bytes each) to
// name those that a failure's context marks once the whole log is read:
// the examples are the first such lines, so a long log's later lines are
// only counted.
inline constexpr std::size_t EXPLAIN_RECORDED_LINES = std::size_t{1} << 20;
