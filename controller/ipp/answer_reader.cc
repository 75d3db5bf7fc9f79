/*
 * Turns the raw bytes of an answer into a libcups message, then makes its string values fit to be
 * written into a PPD. ParseAnswer scans the encoding first and lets libcups read, through
 * ReadMemory, no further than the scan reached; CleanAnswer then works on the parsed message in
 * place. Cleaning recurses through collections, and a value that cannot be repaired is reported
 * upwards until CleanAnswer deletes the whole top-level attribute.
 */
#include "controller/ipp/answer_reader.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "controller/ipp/attribute_syntax.h"
#include "controller/ipp/encoding_scanner.h"

namespace ipp {
namespace {

struct MemorySource {
  const uint8_t* data;
  size_t left;
};

ssize_t ReadMemory(void* context, ipp_uchar_t* buffer, size_t length) {
  auto* source = static_cast<MemorySource*>(context);
  const size_t n = std::min(length, source->left);
  if (n == 0) return -1;  // libcups asked for more than the scanner found: not ours to give
  std::memcpy(buffer, source->data, n);
  source->data += n;
  source->left -= n;
  return static_cast<ssize_t>(n);
}

// Takes an unsigned char because bytes from 0x80 up, which make up UTF-8 text such as 0xC3 0xA9,
// must pass; as negative signed chars they would count as below 0x20.
bool IsUnsafe(unsigned char c) { return c < 0x20 || c == 0x7f || c == '"'; }

bool IsTextLike(ipp_tag_t tag) {
  return tag == IPP_TAG_TEXT || tag == IPP_TAG_NAME || tag == IPP_TAG_TEXTLANG ||
         tag == IPP_TAG_NAMELANG;
}

bool IsOtherString(ipp_tag_t tag) {
  switch (tag) {
    case IPP_TAG_KEYWORD: case IPP_TAG_URI: case IPP_TAG_URISCHEME: case IPP_TAG_CHARSET:
    case IPP_TAG_LANGUAGE: case IPP_TAG_MIMETYPE: case IPP_TAG_STRING:
      return true;
    default:
      return false;
  }
}

// Cleans the values of attr (a member of holder) and of the collections in it; false when
// a value cannot be cleaned, or attr or a member has a syntax its readers do not expect,
// and the top-level attribute must go.
bool CleanAttribute(ipp_t* holder, ipp_attribute_t* attr) {
  const ipp_tag_t tag = ippGetValueTag(attr);
  if (!SyntaxFits(ippGetName(attr), tag)) return false;
  for (int i = 0; i < ippGetCount(attr); ++i) {
    if (IsTextLike(tag)) {
      const char* value = ippGetString(attr, i, nullptr);
      if (value == nullptr || !HasUnsafeByte(value, std::strlen(value))) continue;
      // Each bad byte is replaced by one byte, so the length stays the same: Tray "A" followed by
      // a line break becomes Tray 'A' followed by a space.
      std::string clean(value);
      for (char& c : clean) {
        if (c == '"') c = '\'';
        else if (IsUnsafe(static_cast<unsigned char>(c))) c = ' ';
      }
      if (ippSetString(holder, &attr, i, clean.c_str()) == 0) return false;
    } else if (tag == IPP_TAG_STRING) {
      // An octet string has no terminator, so the length libcups reports bounds the check; a zero
      // byte inside it counts as a control character.
      int length = 0;
      const void* value = ippGetOctetString(attr, i, &length);
      if (value != nullptr && HasUnsafeByte(static_cast<const char*>(value), length)) return false;
    } else if (IsOtherString(tag)) {
      const char* value = ippGetString(attr, i, nullptr);
      if (value != nullptr && HasUnsafeByte(value, std::strlen(value))) return false;
    } else if (tag == IPP_TAG_BEGIN_COLLECTION) {
      ipp_t* collection = ippGetCollection(attr, i);
      if (collection == nullptr) continue;
      std::vector<ipp_attribute_t*> members;
      for (ipp_attribute_t* m = ippFirstAttribute(collection); m != nullptr;
           m = ippNextAttribute(collection)) {
        members.push_back(m);
      }
      for (ipp_attribute_t* member : members) {
        if (!CleanAttribute(collection, member)) return false;
      }
    }
  }
  return true;
}

}  // namespace

bool HasUnsafeByte(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (IsUnsafe(static_cast<unsigned char>(text[i]))) return true;
  }
  return false;
}

IppMessage ParseAnswer(const uint8_t* data, size_t size) {
  EncodingScanner scanner;
  if (scanner.Scan(data, size) != EncodingScanner::kComplete) return nullptr;
  // The source ends where the scan ended, so document data after the attributes stays out of the
  // parser's reach.
  MemorySource source{data, scanner.end()};
  IppMessage answer(ippNew());
  if (answer == nullptr) return nullptr;
  if (ippReadIO(&source, ReadMemory, 1, nullptr, answer.get()) != IPP_STATE_DATA) return nullptr;
  return answer;
}

bool CleanAnswer(ipp_t* answer) {
  // The iteration position lives inside the message, so the pointers are gathered before anything
  // is deleted from it.
  std::vector<ipp_attribute_t*> all;
  for (ipp_attribute_t* attr = ippFirstAttribute(answer); attr != nullptr;
       attr = ippNextAttribute(answer)) {
    all.push_back(attr);
  }
  for (ipp_attribute_t* attr : all) {
    // Nameless attributes are group separators; libcups' validation skips them too.
    if (ippGetName(attr) == nullptr) continue;
    if (ippValidateAttribute(attr) == 0 || !CleanAttribute(answer, attr)) {
      ippDeleteAttribute(answer, attr);
    }
  }
  return ippValidateAttributes(answer) != 0;
}

}  // namespace ipp
