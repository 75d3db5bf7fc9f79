// Reading a printer's IPP answer from memory, and cleaning what it holds before any of it
// reaches the lists or the PPD generator.
//
// ParseAnswer hands libcups only what the encoding scanner passed (no collection deeper
// than kMaxCollectionDepth, no more than kMaxAnswerValues values, the attributes ending
// within the bytes given); the parser reads from the caller's bytes and keeps no pointer
// into them.
//
// CleanAnswer treats every value as the printer's choice: attributes that libcups' own
// validation refuses are dropped; in text and name values (at any depth) control
// characters become spaces and double quotes become single quotes; any other string value
// (keyword, URI, octet string, ...) holding one of those drops its top-level attribute, and
// so does an attribute or member whose syntax is not the one its readers take it for
// (see attribute_syntax.h).
// So no value that reaches the PPD generator can end a quoted PPD string or start a line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/ipp/ipp_message.h"

namespace ipp {

// The IPP message in data[0, size), or null when it is too deep, too large, not IPP, or
// does not end within size bytes.
IppMessage ParseAnswer(const uint8_t* data, size_t size);

// Drops and cleans as described above. False when the answer still fails libcups'
// validation afterwards (the caller then refuses it).
bool CleanAnswer(ipp_t* answer);

// Whether text holds a byte that may not reach a PPD: a control character (line breaks
// included), DEL, or a double quote.
bool HasUnsafeByte(const char* text, size_t length);

}  // namespace ipp
