// ReadStatement: turns the next line of a printer description (or, for a quoted value
// that spans lines, the next few lines) into one PPDStatement.
//
// The reader accepts the statement syntax of PostScript printer descriptions (main
// keyword, optional option keyword with translation, value with translation) and the
// comment-style extension lines ("*%..." with a lead-in of ExtLeadIns, or any "*%" line
// whose third character is not a blank). It records what it read and judges nothing;
// CPPDSettings does that. It keeps no state between calls apart from the stream.
#pragma once

#include <memory>

#include "ppd/statement.h"

namespace PPDParser {

class CBaseIO;
class CPPDSettings;

// Reads lines of at most 256 bytes from `stream`, converted with `codePage`.
// Returns 1 with *statement set to a new statement, 1 with *statement null when the line
// holds nothing to keep (a comment, a blank line, a line that does not start with "*",
// or no line at all: look at the stream's status), and 0 when the line is not a valid
// statement (a quoted value followed by junk or left open at the end of the input) or
// memory ran out.
int ReadStatement(CBaseIO& stream, int codePage, std::unique_ptr<PPDStatement>* statement);

// The same with the description's current code page.
int ReadStatement(const CPPDSettings& settings, CBaseIO& stream,
                  std::unique_ptr<PPDStatement>* statement);

}  // namespace PPDParser
