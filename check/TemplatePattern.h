// The writing of a message template as a pattern entry of MuffraLinesRE.txt,
// anchored at both ends. Constant tokens are written literally (a level field
// is always one); a variable token becomes the shape its values share, run by
// run: a run of digits [0-9]+, a hexadecimal id [0-9a-f]+, a word the values
// share stays literal, other words a class of their letters, punctuation
// literal (so a number stays a number and a version a version shape). A
// position of a few plain words becomes their alternation. Only values of no
// common shape become one class of the bytes they hold, and [^ ]+ only when
// those are too many. Leading blanks and the blanks between tokens are
// written as the lines have them, as a repeat where they differ.
//
// Entry points: WriteTemplatePattern, SpanKey, WriteSpanPattern,
// WriteHeadPattern, WriteLiteralPattern, LiteralText.
// Cost: O(total length of the member lines) per template: each value is cut
// into its runs once (TemplateCutWork counts that work, for the tests).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "LogClusters.h"

// The text as a pattern that matches exactly it (letters in either case, as
// every pattern's); bytes a list entry cannot hold become '.'.
std::string LiteralText(std::string_view text);

// The constant tokens before the first and after the last variable position,
// when all between are variable and some come before: templates with the same
// key are one message whose token count varies. Empty when there is none.
std::string SpanKey(const CLogCluster& cluster);

// The pattern of the member lines of all templates of one SpanKey (the
// cluster given is one of them): the constant tokens literally, the variable
// run between as one or more tokens of the class of their bytes. Empty when
// it keeps too little constant text.
std::string WriteSpanPattern(const CLogCluster& cluster, const std::vector<std::string_view>& members);

// The pattern of the member lines of templates that open with the same two
// constant tokens as `cluster` (whatever their token counts), when they are
// steps and the same steps with their result ("-- Detecting X" and
// "-- Detecting X - done"): those two tokens literally, the rest of a step
// as one or more tokens of the class of their bytes, the result literally,
// optional. Empty when no member is another's with a result, when the class
// is any token or matches the result's first token (another result,
// "- failed", must not be dropped), or when too little constant text is kept.
std::string WriteHeadPattern(const CLogCluster& cluster, const std::vector<std::string_view>& members);

// The bytes of values cut into runs so far in this process, each value
// counted one more: the template writer's work, for tests of its bound.
std::uint64_t TemplateCutWork();

// "^TEXT$": the one line, exactly.
std::string WriteLiteralPattern(std::string_view line);

// The template of `cluster` over its member lines (each with the cluster's
// token count); empty when the template keeps too little constant text
// (fewer than SUGGEST_MIN_CONSTANT_LETTERS letters) to be offered.
std::string WriteTemplatePattern(const CLogCluster& cluster, const std::vector<std::string_view>& members);
