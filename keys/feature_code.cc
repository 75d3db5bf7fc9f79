/*
 * Builds PostScript feature code from caller texts, with one shared template behind the 8-bit and
 * the UTF-16 form of each routine. A keyword, value and code are framed as a DSC feature block,
 * placeholders in a template are filled with a value, and raw bytes become octal escapes; the
 * placeholder filling uses the escaper both to measure and to write. Callers can ask for a size
 * with a null out and then call again with a buffer. That size can exceed what is written, so the
 * text ends at its NUL, not at the reported size.
 */
#include "keys/feature_code.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "support/format.h"
#include "support/ps_literal.h"
#include "support/str_convert.h"

namespace keys {
namespace {

// Covers the longer of the two frames: the empty-option block has 50 fixed units, 51 with the NUL,
// and the frame around real code has 38. If the frame text grows past this figure, a buffer of the
// reported size is refused.
constexpr uint32_t kFeatureBlockOverhead = 62;

template <typename Char>
size_t Length(const Char* text) {
  return text == nullptr ? 0 : std::char_traits<Char>::length(text);
}

// The feature block around code, or the empty-option block when code is empty; a new[]
// text, null when formatting fails.
char* FormatBlock(const char* keyword, const char* value, const char* code) {
  if (Length(code) == 0) {
    // Four percent signs in the format give the two that start a DSC comment.
    return support::FormatAlloc(
        "%%%%BeginFeature: %s %s\r\n  %%%%EmptyOption\r\n%%%%EndFeature\r\n", keyword, value);
  }
  return support::FormatAlloc("%%%%BeginFeature: %s %s\r\n  %s\r\n%%%%EndFeature\r\n", keyword,
                              value, code);
}

char16_t* FormatBlock(const char16_t* keyword, const char16_t* value, const char16_t* code) {
  if (Length(code) == 0) {
    return support::FormatAlloc(
        u"%%%%BeginFeature: %s %s\r\n  %%%%EmptyOption\r\n%%%%EndFeature\r\n", keyword, value);
  }
  return support::FormatAlloc(u"%%%%BeginFeature: %s %s\r\n  %s\r\n%%%%EndFeature\r\n", keyword,
                              value, code);
}

template <typename Char>
void BlankLineEndsT(Char* text, size_t length) {
  // One unit replaces one unit, so CR LF becomes two blanks and the length on which FormatFeatureT
  // bases its size stays right.
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == Char('\r') || text[i] == Char('\n')) text[i] = Char(' ');
  }
}

// A copy of text for a comment line (BlankLineEnds); null when memory runs out.
template <typename Char>
std::unique_ptr<Char[]> OneLine(const Char* text) {
  const size_t length = Length(text);
  std::unique_ptr<Char[]> copy(new (std::nothrow) Char[length + 1]);
  if (copy == nullptr) return nullptr;
  // Copies the NUL as well, so text must not be null; FormatFeatureT checks that before it calls.
  std::copy_n(text, length + 1, copy.get());
  BlankLineEndsT(copy.get(), length);
  return copy;
}

template <typename Char>
uint32_t FormatFeatureT(const Char* keyword, const Char* value, const Char* code, Char* out,
                        uint32_t size) {
  if (Length(keyword) == 0 || value == nullptr) return 0;
  // Summed in 64 bits so that very long texts are refused instead of wrapping to a small size.
  // Keyword "Duplex", value "None" and no code give 6 + 4 + 0 + 62 = 72, while the fill returns
  // 61.
  const uint64_t needed =
      uint64_t{Length(keyword)} + Length(value) + Length(code) + kFeatureBlockOverhead;
  if (needed > std::numeric_limits<uint32_t>::max()) return 0;
  // A short buffer gets the same answer as a null one, so a result above size tells the caller
  // that nothing was written.
  if (out == nullptr || size < needed) return static_cast<uint32_t>(needed);
  const std::unique_ptr<Char[]> line_keyword = OneLine(keyword);
  const std::unique_ptr<Char[]> line_value = OneLine(value);
  if (line_keyword == nullptr || line_value == nullptr) return 0;
  // Only the two texts on the comment line lose their line ends; code goes in unchanged and may
  // span several lines.
  const std::unique_ptr<Char[]> block(FormatBlock(line_keyword.get(), line_value.get(), code));
  if (block == nullptr) return 0;
  const size_t length = Length(block.get());
  if (length + 1 > size) return 0;  // cannot happen: the overhead covers the frame
  std::copy_n(block.get(), length + 1, out);
  return static_cast<uint32_t>(length + 1);
}

template <typename Char>
uint32_t EscapePSBytesT(const char* bytes, uint32_t length, Char* out, uint32_t size) {
  if (bytes == nullptr) length = 0;
  if (out == nullptr) {
    // Starts at 1 for the NUL, so 0 is free to mean that the need does not fit 32 bits.
    uint64_t needed = 1;
    for (uint32_t i = 0; i < length; ++i) {
      needed += support::IsPSLiteralChar(static_cast<unsigned char>(bytes[i])) ? 1 : 4;
    }
    return needed > std::numeric_limits<uint32_t>::max() ? 0 : static_cast<uint32_t>(needed);
  }
  uint32_t w = 0;
  uint32_t i = 0;
  for (; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (support::IsPSLiteralChar(byte)) {
      // w never passes size, so size - w is the room left and cannot wrap.
      if (size - w < 1) break;
      out[w++] = static_cast<Char>(byte);
    } else {
      if (size - w < 4) break;
      out[w++] = static_cast<Char>('\\');
      // The digits hold 2, 3 and 3 bits: byte 0x28 would give 0, 5 and 0, written \050. With all
      // three digits present, a digit that follows in the text is not read as part of the escape.
      out[w++] = static_cast<Char>('0' + (byte >> 6));
      out[w++] = static_cast<Char>('0' + ((byte >> 3) & 7));
      out[w++] = static_cast<Char>('0' + (byte & 7));
    }
  }
  // A break above leaves i short of length, so a cut text gets no NUL and returns size. A complete
  // text whose NUL takes the last unit returns size too; a caller that must tell them apart
  // measures first.
  if (i == length && w < size) {
    out[w] = Char{0};
    return w + 1;
  }
  return size;
}

// The value of a substitution in the form it is written: the bytes to escape, or the
// text itself.
template <typename Char>
struct SubstValue;

template <>
struct SubstValue<char> {
  // 8-bit text is escaped as it stands.
  bool Prepare(const char* value) {
    bytes = value;
    length = Length(value);
    return true;
  }
  const char* bytes = nullptr;
  size_t length = 0;
};

template <>
struct SubstValue<char16_t> {
  // Wide text is made 8-bit with the thread's ANSI code page first.
  bool Prepare(const char16_t* value) {
    if (Length(value) == 0) return true;
    char* narrow = nullptr;
    const uint32_t count =
        support::Convert(support::StrConvert(), narrow, value, 0, /*detect_bom=*/true);
    if (count == 0) return false;
    owned.reset(narrow);
    bytes = narrow;
    // The count includes the NUL, which must not be escaped as part of the value.
    length = count - 1;
    return true;
  }
  // Keeps the converted text alive while bytes points into it, through measuring and every later
  // write.
  std::unique_ptr<char[]> owned;
  const char* bytes = nullptr;
  size_t length = 0;
};

// Where the next placeholder "<keyword>" starts at or after from, or npos.
template <typename Char>
size_t FindPlaceholder(std::basic_string_view<Char> templ, std::basic_string_view<Char> keyword,
                       size_t from) {
  while (from < templ.size()) {
    const size_t lt = templ.find(Char('<'), from);
    if (lt == templ.npos) return templ.npos;
    const std::basic_string_view<Char> rest = templ.substr(lt + 1);
    // The size test guards the read of the unit after the keyword, since the template may end
    // right there.
    if (rest.starts_with(keyword) && rest.size() > keyword.size() &&
        rest[keyword.size()] == Char('>')) {
      return lt;
    }
    // Passes the end when "<" is the last unit; the loop condition then ends the search.
    from = lt + 2;
  }
  return templ.npos;
}

template <typename Char>
uint32_t SubstituteValueT(const Char* keyword, const Char* value, const Char* templ_text, Char* out,
                          uint32_t size, bool escape) {
  if (keyword == nullptr || templ_text == nullptr) return 0;
  const std::basic_string_view<Char> templ(templ_text);
  const std::basic_string_view<Char> key(keyword);
  const size_t placeholder = key.size() + 2;

  // The value as written, and what each occurrence adds to the result.
  const size_t value_length = Length(value);
  SubstValue<Char> bytes;
  uint64_t contribution = value_length;
  if (escape && value_length != 0) {
    // Conversion comes before measuring because the escapes are made from 8-bit bytes, whose
    // number can differ from the UTF-16 length.
    if (!bytes.Prepare(value) || bytes.length > std::numeric_limits<uint32_t>::max()) return 0;
    const uint32_t escaped_size =
        EscapePSBytesT<Char>(bytes.bytes, static_cast<uint32_t>(bytes.length), nullptr, 0);
    if (escaped_size == 0) return 0;
    contribution = escaped_size;  // the escaped length + 1
  }

  // With escape, template "x <K> y", keyword "K" and a value that escapes to 4 units give 2 + 5 +
  // 2 + 1 = 10, though the text and its NUL take 9: each occurrence counts one unit more than it
  // writes.
  uint64_t total = 0;
  uint64_t written = 0;  // units written into out
  size_t pos = 0;
  for (size_t at = FindPlaceholder(templ, key, 0); at != templ.npos;
       at = FindPlaceholder(templ, key, pos)) {
    const size_t before = at - pos;
    total += before + contribution;
    if (out != nullptr) {
      // Equality fails too, which leaves the escaper room for its NUL, so that its result less 1
      // is the length written. Failing here can leave earlier pieces in out, so callers must go by
      // the result.
      if (before + contribution >= size - written) return 0;
      std::copy_n(templ.data() + pos, before, out + written);
      written += before;
      if (escape && value_length != 0) {
        // Leaves its NUL behind, which the next piece overwrites.
        written += EscapePSBytesT<Char>(bytes.bytes, static_cast<uint32_t>(bytes.length),
                                        out + written, static_cast<uint32_t>(size - written)) -
                   1;
      } else {
        std::copy_n(value, value_length, out + written);
        written += value_length;
      }
    }
    // The search resumes in the template behind the placeholder, so a value that itself contains
    // "<K>" is not expanded again.
    pos = at + placeholder;
  }
  // Without any placeholder pos is still 0 and the whole template is copied.
  const size_t rest = templ.size() - pos;
  total += rest + 1;
  if (total > std::numeric_limits<uint32_t>::max()) return 0;
  if (out != nullptr) {
    if (rest + 1 > size - written) return 0;
    std::copy_n(templ.data() + pos, rest, out + written);
    out[written + rest] = Char{0};
  }
  return static_cast<uint32_t>(total);
}

}  // namespace

void BlankLineEnds(char* text, size_t length) { BlankLineEndsT(text, length); }

void BlankLineEnds(char16_t* text, size_t length) { BlankLineEndsT(text, length); }

uint32_t FormatFeature(const char* keyword, const char* value, const char* code, char* out,
                       uint32_t size) {
  return FormatFeatureT(keyword, value, code, out, size);
}

uint32_t FormatFeature(const char16_t* keyword, const char16_t* value, const char16_t* code,
                       char16_t* out, uint32_t size) {
  return FormatFeatureT(keyword, value, code, out, size);
}

uint32_t SubstituteValue(const char* keyword, const char* value, const char* templ, char* out,
                         uint32_t size, bool escape) {
  return SubstituteValueT(keyword, value, templ, out, size, escape);
}

uint32_t SubstituteValue(const char16_t* keyword, const char16_t* value, const char16_t* templ,
                         char16_t* out, uint32_t size, bool escape) {
  return SubstituteValueT(keyword, value, templ, out, size, escape);
}

uint32_t EscapePSBytes(const char* bytes, uint32_t length, char* out, uint32_t size) {
  return EscapePSBytesT(bytes, length, out, size);
}

// Char is deduced from out alone; the input is bytes in both forms.
uint32_t EscapePSBytes(const char* bytes, uint32_t length, char16_t* out, uint32_t size) {
  return EscapePSBytesT(bytes, length, out, size);
}

}  // namespace keys
