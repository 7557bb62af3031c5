// Every memory and work bound of the engine, in one place, each with its
// reason; nothing else in regex/ defines a budget. The filter's own bounds
// (the read loop's batch and scratch, the exact table's load) are in
// filter/FilterBudgets.h, the checker's in check/CheckBudgets.h. The
// stream layer's block size,
// STREAM_BLOCK_SIZE (platform/Streams.h, 64 KiB), and the platform's memory
// thresholds, LARGE_BLOCK_BYTES and HEAP_GROWTH_BYTES (platform/Platform.h),
// are the bounds kept beside their code: they are properties of the
// platform's reads, writes and pages.
//
// What a search may hold beyond the line itself:
// - the set matcher: its NFA (byte code, about a byte per state, all shards
//   together no larger than the list's compiled programs) and its state caches
//   (REG_SET_CACHE_BYTES .. REG_SET_CACHE_BYTES_MAX in all, sized from the
//   list; the vectors that hold them may have grown to twice that);
// - the backtracking matcher: its choice points (REG_FRAME_MAX_BYTES) and its
//   memo (REG_MEMO_MAX_BYTES); a search that would pass either is finished by
//   the set matcher over its one program, with a REG_FALLBACK_CACHE_BYTES
//   cache, which gives the same answer in memory that does not grow with the
//   line;
// - compiling one entry: its case rewrite, 4 bytes per pattern byte, for
//   patterns of at most REG_MAX_PATTERN_BYTES (a list compiler keeps the
//   largest so far, at most twice the last need and never more than the
//   rewrite of the longest pattern taken), and the REG_MAX_PROGRAM_SIZE bytes
//   the program is laid out in before it is copied to its own block.
// - the backtracking walk's first choice points, REG_MATCH_INLINE_FRAMES of
//   them, inside the matcher object on the C++ stack.
// So a search costs at most about the line plus these named bounds.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- The set matcher (RegSet.h) --------------------------------------------

// Smallest state cache of a list, and the one a list gets when no size is
// asked for and its NFA is small: a list of a few hundred patterns keeps all
// the states real logs lead it through in this much, and the process then
// stays under 16 MB.
inline constexpr std::size_t REG_SET_CACHE_BYTES = 2u << 20;
// Cache bytes granted per NFA state of the list, between the two bounds: the
// states a log visits grow with the list, about this much per pattern byte.
inline constexpr std::size_t REG_SET_CACHE_BYTES_PER_NFA_STATE = 128;
// Largest state cache of a list, all shards together: with the NFA and the
// vectors' slack, a list of 10,000 patterns stays under 64 MB.
inline constexpr std::size_t REG_SET_CACHE_BYTES_MAX = 24u << 20;
// Largest NFA of one shard. A list whose NFA is larger is split into several
// DFAs, each one pass over the line; a shard's closures and state sets stay
// bounded, and no list is too large to take on. Every shard is one more pass
// over every line it does not match, so shards are made large: 256 K program
// bytes, about 2,000 mined log patterns or 60,000 NFA states; a list of
// 10,000 such patterns takes 7 passes (1 MB of programs) instead of 27 with
// 64 K, and decides the real-log corpus in a third of the time, at the cost
// of a few MB more of closure marks and larger state sets.
inline constexpr std::size_t REG_SET_SHARD_NFA_STATES = std::size_t{1} << 18;
// A list whose NFA is larger than this keeps its ^-anchored expressions in
// shards of their own: their states would otherwise multiply with the states
// of the unanchored ones for as long as the anchored part lives, and a shard
// of anchored expressions alone ends a few bytes into most lines. Below it
// the multiplying costs less than the second pass: the real-log list (33
// expressions, a third anchored) took 26% less CPU in one shard than split
// in two, and 1,000 mined log expressions (half anchored) the same; at
// 10,000 of them (past this bound) one shard took 7% more.
inline constexpr std::size_t REG_SET_SPLIT_NFA_STATES = std::size_t{1} << 16;
// Children of one node of the set matcher's trie of program beginnings that
// are found by a scan of a short list; a node with more gets its children
// indexed by hash. Most nodes have one or two children, and a short scan
// touches less memory than a probe; a node with many (the root of a list of
// 10,000 entries) must not cost a scan of them all per entry.
inline constexpr int REG_TRIE_SCAN_CHILDREN = 8;
// Needles of a shard's required-byte test (RegRequired.h): a byte, or a
// letter in both cases, of which every match in the shard needs one; a line
// that holds none skips the shard at the cost of a scan (16 bytes a step).
// Each needle is one comparison per step, so a few keep the scan far
// cheaper than the walk; a shard that needs more gets no test.
inline constexpr int REG_SET_REQUIRED_NEEDLES = 4;
// Whether that test pays is judged over windows of this many lines: it is
// kept while at least one line in REG_SET_REQUIRED_MIN_SKIP skips the shard
// (below that, the scans up to the first needle of the lines that hold one
// cost more than the walks the others save: the real-log list's one shard
// has a test that only 0.6% of its lines pass by, and asking it of every
// line took 8% of all instructions); else it is asked only of every
// REG_SET_REQUIRED_SAMPLE-th line until a window of those shows it pays.
inline constexpr std::size_t REG_SET_REQUIRED_WINDOW = 1024;
inline constexpr std::size_t REG_SET_REQUIRED_MIN_SKIP = 4;
inline constexpr std::size_t REG_SET_REQUIRED_SAMPLE = 16;
// Walks over a shard's NFA spent looking for those needles: each one adds
// the bytes of one edge on a path that still avoids them, so a shard that
// needs more rounds than this needs too many needles anyway.
inline constexpr int REG_SET_REQUIRED_ROUNDS = 2 * REG_SET_REQUIRED_NEEDLES + 2;
// An expression whose program is larger than this (in bytes, about its NFA
// states) is built into a shard of its own when it has required bytes: a
// line that lacks them then skips it at the scan's cost, where its states
// would otherwise be walked on every byte of every line (`a`, 4,000 dots,
// `z` keeps 4,000 states live on a line of a's), and the test of the
// ordinary expressions' shard is not lost to it.
inline constexpr std::size_t REG_SET_HOSTILE_PROGRAM_BYTES = 1024;
// At most this many such shards of their own: each is a scan of every line
// that reaches it; past them, large expressions join the others' shards.
inline constexpr std::size_t REG_SET_HOSTILE_SHARDS = 256;
// Work per line byte that no list may make the set matcher pass, as
// bench/pathological.py measures it (CPU time over the hostile lists of its
// second table, lines up to 1 MiB): 0.2 s for a 1 MiB line. Held by the
// required-byte test for a line that lacks what a hostile expression needs,
// by the length test for a line too short for a shard's matches, and by the
// cached walk (a table look-up a byte) elsewhere, to which a walk finished
// without the cache comes back (REG_SET_UNCACHED_RETRY_BYTES), and by the
// bit-parallel walk of a shard that is one long chain (`a`, 4,000 dots, `z`:
// REG_SET_CHAIN_MIN_STATES), whose DFA would meet a new state of up to 4,000
// NFA states on each of its first 4,000 bytes. What a line may still pay
// once: while its live states keep changing, a closure over them per byte.
inline constexpr std::size_t REG_SET_WORK_NS_PER_BYTE = 200;

// A shard whose NFA is one chain of at least this many consume states (a
// long expression of literals, sets and dots) is walked bit-parallel: a word
// per 64 states and byte, within the work budget above on every subject
// (`a`, 4,000 dots, `z`: 63 words a byte), where its DFA meets a new state of
// up to a chain's states on each byte until the chain is full. Shorter
// chains stay with the DFA, whose few states then cost one look-up a byte.
inline constexpr std::size_t REG_SET_CHAIN_MIN_STATES = 64;
// Most bytes a chain shard keeps for its bit-parallel walk (its classes'
// bits and the walk's own): beyond it the DFA walks it, as any shard.
inline constexpr std::size_t REG_SET_CHAIN_BYTES = std::size_t{64} << 10;
// The literal prefilter of a large list (RegLiterals.h): every expression
// needs literals, the literals of each expression are counted on the line,
// and a line that holds all of them for no expression is answered "no"
// without a walk. A list of fewer expressions than this gets none: its
// walk is a few shards of a cached DFA, cheaper than the scan (the
// real-log list of 39 expressions), where from about a hundred
// `word.*word` expressions on, a line that holds the first words keeps
// meeting new DFA states and costs the walk's whole work budget.
inline constexpr std::size_t REG_SET_PREFILTER_MIN_PATTERNS = 64;
// A list of more expressions gets none: its literals, counts and keys (about
// 40 bytes per expression) would go past the list-load budget
// (LIST_LOAD_PEAK_FACTOR) of a 100 MB list of mined patterns, which already
// holds its file and its NFA at nearly twice the file.
inline constexpr std::size_t REG_SET_PREFILTER_MAX_PATTERNS = std::size_t{1} << 18;
// Literals shorter than this are not used (a line holds most short ones),
// and every literal is found by a key of this many bytes.
inline constexpr std::size_t REG_SET_PREFILTER_MIN_LITERAL_BYTES = 4;
// A literal is cut to its first this many bytes: a prefix is needed as
// surely, and the comparison where its key ends stays short.
inline constexpr std::size_t REG_SET_PREFILTER_LITERAL_BYTES = 32;
// Literals of one expression that are counted, its longest: more say little
// more and cost a count each.
inline constexpr std::size_t REG_SET_PREFILTER_LITERALS_PER_PATTERN = 4;
// Literals found under one key: each is compared where the key ends in the
// line, so this bounds the scan's work per byte (with the literal length
// above: 16 x 32 byte comparisons at the worst, within the work budget
// REG_SET_WORK_NS_PER_BYTE). Keys are chosen to spread literals that begin
// alike, so only a list of literals with few distinct windows crowds one;
// such a list gets no filter.
inline constexpr std::size_t REG_SET_PREFILTER_BUCKET_LITERALS = 16;
// Whether the filter pays is judged as the required-byte test's: over
// windows of this many lines it is kept while at least one line in
// REG_SET_PREFILTER_MIN_SKIP skips the list, else asked of every
// REG_SET_PREFILTER_SAMPLE-th line until a window of those shows it pays
// (a list whose lines mostly match pays the scan on each for nothing).
inline constexpr std::size_t REG_SET_PREFILTER_WINDOW = 1024;
inline constexpr std::size_t REG_SET_PREFILTER_MIN_SKIP = 4;
inline constexpr std::size_t REG_SET_PREFILTER_SAMPLE = 16;
// Each expression is checked, on a line that holds its trigger literal,
// for its other literals; the triggers are chosen again, from the lines
// seen (the literal seen on the fewest), once the checks since the last
// choice pass this many times the expressions' literals, about what a
// choice costs: choosing costs at most 1 / this of the checks.
inline constexpr std::size_t REG_SET_PREFILTER_DESIGNATE_WORK = 2;
// A line on which at most this many expressions hold all their literals is
// decided by a DFA over those expressions alone (the other expressions
// cannot match it), when that pays: past it, the whole list's walk.
inline constexpr std::size_t REG_SET_SUBSET_MAX_PATTERNS = 512;
// The programs of a list under the prefilter are kept for those DFAs while
// they fit this many bytes (a letter compiled in both cases is a set of its
// own: 10,000 `word.*word` expressions of words from real logs take 1.7 MB,
// 100,000 take 17 MB, about six times their file, which is past it); past
// it, they are given back, and lines that pass are walked by the whole list.
inline constexpr std::size_t REG_SET_SUBSET_PROGRAM_BYTES = std::size_t{8} << 20;
// A DFA of a subset is built only for a line of at least this many bytes
// per program byte of the subset, so that building it (linear in the
// programs, a few hundred instructions per program byte) costs at most a
// small part of the line's work budget (REG_SET_WORK_NS_PER_BYTE); the
// last REG_SET_SUBSET_DFAS built are kept, each with a state cache of at
// most REG_SET_SUBSET_CACHE_BYTES, and one kept serves a line of any length.
inline constexpr std::size_t REG_SET_SUBSET_LINE_BYTES_PER_PROGRAM_BYTE = 1;
inline constexpr std::size_t REG_SET_SUBSET_DFAS = 8;
inline constexpr std::size_t REG_SET_SUBSET_CACHE_BYTES = std::size_t{256} << 10;
// A line that fills a cache more often than this is finished without caching
// new states (a plain NFA simulation, still linear in the line).
inline constexpr int REG_SET_MAX_CLEARS_PER_LINE = 3;
// So is a line that has met more new states than this, on more than every
// second byte: caching gains nothing there.
inline constexpr std::size_t REG_SET_THRASH_STATES = 256;
// A line finished without the cache tries the cache again after this many
// bytes, then after twice as many, and so on. A line whose NFA set settles
// goes back to one table look-up a byte (`a`, 4,000 dots, `z` on a line of
// a's: the same 4,000 states from its 4,000th byte on, one state that leads
// to itself), and a line that keeps meeting new states pays one more round of
// at most REG_SET_THRASH_STATES of them per doubling: a few percent of the
// uncached walk it replaces, less on longer lines.
inline constexpr std::size_t REG_SET_UNCACHED_RETRY_BYTES = 4096;

// State cache of each set matcher that muffra-check builds over a run of a
// list, to find which expressions match a line (PatternStage.cpp): a run
// asks its matcher only on lines its parent run matched, so few states.
inline constexpr std::size_t REG_CHECK_RUN_CACHE_BYTES = std::size_t{128} << 10;
// Diagnostics ask a tree of set matchers (RegStrategy.h): a run of the list
// is cut into this many parts, and a run of at most REG_RUN_LEAF_EXPRESSIONS
// asks its expressions one by one. A line then costs about
// REG_RUN_PARTS x depth passes per matching expression, and the tree holds
// one set matcher per REG_RUN_LEAF_EXPRESSIONS expressions at most.
inline constexpr std::size_t REG_RUN_PARTS = 8;
inline constexpr std::size_t REG_RUN_LEAF_EXPRESSIONS = 8;
// The set matchers of that tree together hold at most REG_RUN_SETS_FACTOR
// times the bytes of the list's own set matcher (or REG_RUN_SETS_MIN_BYTES
// when that is more): one line's path down the tree needs a little more than
// the list's set once (the first level is the whole list again, each level
// below an eighth of the one above), and the rest keeps the runs that lines
// visit often. Past the bound, once a line is decided, the runs it did not
// visit give their sets back (built again from the texts when a later line
// needs them); a run whose set memory runs out for asks its expressions in
// turn.
inline constexpr std::size_t REG_RUN_SETS_FACTOR = 2;
inline constexpr std::size_t REG_RUN_SETS_MIN_BYTES = std::size_t{16} << 20;

// ---- The backtracking matcher (RegMatcher.h) -------------------------------

// Work budget, counted per search (see RegMatcher.h): below
// REG_MEMO_WORK_FACTOR * (line length + 1) + REG_MEMO_WORK_SLACK units of
// work the walk goes on plainly; from then on it keeps its memo, which bounds
// the search by O(program size x line length) steps.
inline constexpr std::size_t REG_MEMO_WORK_FACTOR = 4;
inline constexpr std::size_t REG_MEMO_WORK_SLACK = 1024;
// The memo's rows (two bits per branch node and line position) may take this
// many bytes. A search whose memo would need more is finished by the set
// matcher instead (REG_FALLBACK_CACHE_BYTES), so no search walks without the
// memo's bound on time: 8 MiB hold one row for a 32 MB line, or 64 rows for a
// 512 KB line.
inline constexpr std::size_t REG_MEMO_MAX_BYTES = std::size_t{8} << 20;
// The choice-point stack may take this many bytes (24 bytes a choice point):
// a loop over a group takes one or two per pass, so a line of a few hundred
// thousand bytes fits; a search that needs more is finished by the set
// matcher as above.
inline constexpr std::size_t REG_FRAME_MAX_BYTES = std::size_t{8} << 20;
// State cache of the set matcher that finishes such a search.
inline constexpr std::size_t REG_FALLBACK_CACHE_BYTES = std::size_t{256} << 10;
// Choice points kept inside the matcher object before the stack moves to the
// heap (24 bytes each): most searches never backtrack deeper, and the object
// lives on the C++ stack of one call.
inline constexpr std::size_t REG_MATCH_INLINE_FRAMES = 32;

// ---- Compiling (RegPattern.h, RegProgram.h) ----------------------------------

// Longest pattern that is compiled. Every pattern byte adds to the program at
// least half a byte, except the second bound of an empty range inside
// brackets ("-a" after "a"); so a longer pattern could compile within
// REG_MAX_PROGRAM_SIZE (RegProgram.h: 32766 bytes, the reach of a 16-bit link)
// only as a bracket of thousands of empty ranges. Such an entry is refused as
// too big from its length alone, before the case rewrite's buffer of 4 bytes
// per pattern byte is allocated; like every entry that does not compile, it
// matches nothing.
inline constexpr std::size_t REG_MAX_PATTERN_BYTES = std::size_t{256} << 10;

// ---- Loading the lists (Filter.h, PatternStage.h, Check.h) --------------------

// Peak memory of loading a list, as a multiple of its file's size: the
// bound the load is held to, and what bench/loadmem.py measures (peak RSS
// of muffra and of muffra-check loading a 100 MB list of ordinary mined
// patterns, over the file's size). What stays within it: the file's bytes,
// read once into one buffer that stays (entries are views into it, 0xFC
// converted in place; the exact list is folded and ended in place); a
// record of 8 bytes per pattern (where its text stands), and the numbers of
// the empty entries; the programs of the set matcher's open shards (at most
// about two shards' worth, REG_SET_SHARD_NFA_STATES bytes each: a program
// is compiled, handed to the set matcher's builder and given back once its
// shard is built, and compiled again from its text when diagnostics or the
// in-turn path ask it). No entry is copied but into the compiler's buffer of
// one entry, no size is reserved for more than can be used (an entry
// refused for its length adds nothing), and running out of memory while an
// entry is built costs that entry alone. muffra-check holds one more copy of
// the exact list's bytes, as read, for its reports, and the place of every
// entry (16 bytes each); its search for entries that are the same
// expression keeps 8 bytes per pattern (a hash and an index, sorted).
// The set matcher's NFA is kept as byte code laid out in chains (about a
// byte a state, states named in 2 bytes in most shards: RegDfaLayout.cpp),
// and what each shard keeps besides is a few KB. Measured (bench/loadmem.py,
// a 100 MB list of 2.13 M distinct mined patterns): muffra peaks at 1.98x
// the file (6.0x with the NFA at 8 bytes a state, 13.2x when every program
// was kept and the NFA took 12 bytes a state); muffra-check --lists, which
// builds no matcher, at 1.9x; --explain, which also builds the run sets of
// diagnostics (REG_RUN_SETS_FACTOR), at 2.9x on that list and 3.4x on a 20
// MB one (12.9x before the bound, 22.3x before that).
inline constexpr std::size_t LIST_LOAD_PEAK_FACTOR = 2;
// Memory held back while the lists are built and given back once they are
// (CLoadHeadroom): the streams' blocks (STREAM_BLOCK_SIZE each way) and the
// first lines' decisions find room after a list whose programs took all the
// rest, as under an address-space limit.
inline constexpr std::size_t LIST_LOAD_HEADROOM_BYTES = std::size_t{1} << 20;
