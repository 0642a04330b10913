#pragma once

#include "wave/Result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a script is cut into the units that become pieces.
enum class ScriptUnit
{
    Sentence,  // ends at '.', '!' or '?' (with any closing quotes or brackets after it), and at
               // every blank line
    Paragraph, // runs of lines up to a blank line
    Line,      // each line that holds any text
};

// The unit named "sentence", "paragraph" or "line"; nothing for any other name.
std::optional<ScriptUnit> ScriptUnitNamed(std::string_view name);

// The units of a UTF-8 text in their order. Each unit has its runs of white space (line ends
// and tabs too) made one space and none at either end; units left without a letter or digit
// (a lone "...", a row of dashes) are dropped, as there is nothing in them to say. A UTF-8
// byte order mark at the start is skipped. Fails, naming the byte offset, when text is not
// valid UTF-8, and when no unit is left ("the script holds no text").
Result<std::vector<std::string>> SplitScript(std::string_view text, ScriptUnit unit);

// The units of the script file at path (SplitScript); fails with the system's reason when the
// file cannot be read.
Result<std::vector<std::string>> ReadScript(const std::string &path, ScriptUnit unit);

// The first words of text, at most maxWords words and maxBytes bytes, cut only between words
// (a first word longer than maxBytes is cut at a UTF-8 character's start): the part of a unit
// that names its piece.
std::string FirstWords(std::string_view text, std::size_t maxWords = 6, std::size_t maxBytes = 40);
