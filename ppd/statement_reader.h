// ReadStatement: turns the next line of a printer description (or, for a quoted value
// that spans lines, the next few lines) into one PPDStatement.
//
// The reader accepts the statement syntax of PostScript printer descriptions (main
// keyword, optional option keyword with translation, value with translation) and the
// comment-style extension lines ("*%..." with a lead-in of ExtLeadIns, or any "*%" line
// whose third character is not a blank). It records what it read and judges nothing;
// CPPDSettings does that. It keeps no state between calls apart from the stream.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "ppd/statement.h"

namespace PPDParser {

class CBaseIO;
class CPPDSettings;

// What the reader did with a statement that it could not take as it stands.
enum ReadNoteKind : int32_t {
  RN_NONE = 0,
  // Text behind a quote closed on the statement's first line, for a keyword whose row
  // expects a string value or that has no row: the value was read again, from its
  // opening quote, as a string value (one font line must not cost a whole description).
  RN_READ_AS_STRING = 1,
  // The same for a keyword whose row expects a quoted form: the statement was dropped
  // and reading goes on with the next line.
  RN_DROPPED = 2,
  // The statement could not be read (result 0): text behind a quote closed on a later
  // line, a quoted value left open at the end of the input or cut by a line that is too
  // long, or memory ran out.
  RN_FAILED = 3,
};

struct ReadNote {
  int32_t kind = RN_NONE;
  int32_t line = 0;         // the statement's first line in its source, from 1
  std::u16string keyword;   // empty when the failure came before the keyword was read
  std::u16string option;
};

// Reads lines of at most 256 bytes from `stream`, converted with `codePage`.
// Returns 1 with *statement set to a new statement, 1 with *statement null when the line
// holds nothing to keep (a comment, a blank line, a line that does not start with "*",
// a dropped statement, or no line at all: look at the stream's status), and 0 when the
// line is not a valid statement (a quoted value followed by junk on a later line than
// the statement's first, or left open at the end of the input) or memory ran out.
// `note` (may be null) says what was recovered, dropped or failed; RN_NONE otherwise.
int ReadStatement(CBaseIO& stream, int codePage, std::unique_ptr<PPDStatement>* statement,
                  ReadNote* note = nullptr);

// The same with the description's current code page.
int ReadStatement(const CPPDSettings& settings, CBaseIO& stream,
                  std::unique_ptr<PPDStatement>* statement, ReadNote* note = nullptr);

}  // namespace PPDParser
