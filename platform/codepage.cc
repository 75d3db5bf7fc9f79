#include "platform/codepage.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/codepage_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {
namespace {

using codepage_tables::TablePage;

constexpr char16_t kReplacement = 0xFFFD;

// Collects the output of one conversion. Without a buffer it only counts; with one it
// writes while there is room and remembers that the result did not fit otherwise. The
// count never exceeds what the input can produce (at most 3 bytes or 1 unit per input
// unit or byte), which the callers bound before they start.
template <typename Char>
class Sink {
 public:
  Sink(Char* out, size_t cap) : out_(out), cap_(cap) {}

  void Put(Char c) {
    if (out_ != nullptr) {
      if (count_ == cap_) {
        overflow_ = true;
        return;
      }
      out_[count_] = c;
    }
    ++count_;
  }

  // Puts count units of src, each converted by map, as count calls of Put would.
  template <typename Unit, typename Map>
  void PutRun(const Unit* src, size_t count, Map map) {
    if (out_ != nullptr) {
      const size_t room = cap_ - count_;
      if (count > room) {
        count = room;
        overflow_ = true;
      }
      for (size_t i = 0; i < count; ++i) out_[count_ + i] = static_cast<Char>(map(src[i]));
    }
    count_ += count;
  }

  // The number of units needed or written, or 0 when the buffer was too small.
  size_t Result() const { return overflow_ ? 0 : count_; }
  bool Overflowed() const { return overflow_; }

 private:
  Char* out_;
  size_t cap_;
  size_t count_ = 0;
  bool overflow_ = false;
};

bool IsContinuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// The number of bytes below 0x80 at the start of src[0, len): sixteen at a time where the
// machine can.
size_t AsciiRunLength(const uint8_t* src, size_t len) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= len; i += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (high != 0) return i + std::countr_zero(high);
  }
#endif
  while (i < len && src[i] < 0x80) ++i;
  return i;
}

// The number of units below 0x80 at the start of src[0, len): eight at a time where the
// machine can.
size_t AsciiRunLength(const char16_t* src, size_t len) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<int16_t>(0xFF80));
  for (; i + 8 <= len; i += 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Two mask bits per unit, both set for a unit below 0x80.
    const unsigned ascii = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())));
    if (ascii != 0xFFFF) return i + std::countr_one(ascii) / 2;
  }
#endif
  while (i < len && src[i] < 0x80) ++i;
  return i;
}

// UTF-8 to UTF-16, bad input becoming U+FFFD: every byte that cannot start a sequence
// (0x80-0xC1, 0xF5-0xFF) gives one; a sequence cut short by the end of input or by a byte
// that is not a continuation gives one and decoding resumes at that byte. The platform
// turns an encoded surrogate (ED A0 80) into two: the lead byte with its out-of-range
// second byte, then the stray continuation. Overlong three- and four-byte forms and
// values above U+10FFFF, whose second byte is out of range in the same way, go alike.
size_t Utf8ToUtf16(const uint8_t* src, size_t len, Sink<char16_t>& sink) {
  size_t i = 0;
  while (i < len && !sink.Overflowed()) {
    const uint8_t lead = src[i];
    if (lead < 0x80) {
      // A run of ASCII bytes, the bulk of every description, goes across unit for unit.
      const size_t end = i + 1 + AsciiRunLength(src + i + 1, len - i - 1);
      sink.PutRun(src + i, end - i, [](uint8_t byte) { return byte; });
      i = end;
      continue;
    }
    size_t trail_count;
    uint8_t second_min = 0x80;
    uint8_t second_max = 0xBF;
    uint32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
      trail_count = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      trail_count = 2;
      value = lead & 0x0F;
      if (lead == 0xE0) second_min = 0xA0;
      if (lead == 0xED) second_max = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      trail_count = 3;
      value = lead & 0x07;
      if (lead == 0xF0) second_min = 0x90;
      if (lead == 0xF4) second_max = 0x8F;
    } else {
      sink.Put(kReplacement);
      ++i;
      continue;
    }
    size_t used = 1;
    bool bad = false;
    while (used <= trail_count) {
      if (i + used == len || !IsContinuation(src[i + used])) {
        bad = true;
        break;
      }
      const uint8_t byte = src[i + used];
      if (used == 1 && (byte < second_min || byte > second_max)) {
        ++used;  // the out-of-range continuation belongs to the bad unit
        bad = true;
        break;
      }
      value = (value << 6) | (byte & 0x3F);
      ++used;
    }
    i += used;
    if (bad) {
      sink.Put(kReplacement);
    } else if (value >= 0x10000) {
      value -= 0x10000;
      sink.Put(static_cast<char16_t>(0xD800 + (value >> 10)));
      sink.Put(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      sink.Put(static_cast<char16_t>(value));
    }
  }
  return sink.Result();
}

// UTF-16 to UTF-8; a surrogate that is not part of a pair becomes U+FFFD (EF BF BD).
size_t Utf16ToUtf8(const char16_t* src, size_t len, Sink<char>& sink) {
  size_t i = 0;
  while (i < len && !sink.Overflowed()) {
    if (src[i] < 0x80) {
      const size_t end = i + 1 + AsciiRunLength(src + i + 1, len - i - 1);
      sink.PutRun(src + i, end - i, [](char16_t unit) { return unit; });
      i = end;
      continue;
    }
    uint32_t value = src[i++];
    if (value >= 0xD800 && value <= 0xDFFF) {
      if (value <= 0xDBFF && i < len && src[i] >= 0xDC00 && src[i] <= 0xDFFF) {
        value = 0x10000 + ((value - 0xD800) << 10) + (src[i++] - 0xDC00);
      } else {
        value = kReplacement;
      }
    }
    if (value < 0x80) {
      sink.Put(static_cast<char>(value));
    } else if (value < 0x800) {
      sink.Put(static_cast<char>(0xC0 | (value >> 6)));
      sink.Put(static_cast<char>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      sink.Put(static_cast<char>(0xE0 | (value >> 12)));
      sink.Put(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      sink.Put(static_cast<char>(0x80 | (value & 0x3F)));
    } else {
      sink.Put(static_cast<char>(0xF0 | (value >> 18)));
      sink.Put(static_cast<char>(0x80 | ((value >> 12) & 0x3F)));
      sink.Put(static_cast<char>(0x80 | ((value >> 6) & 0x3F)));
      sink.Put(static_cast<char>(0x80 | (value & 0x3F)));
    }
  }
  return sink.Result();
}

// Bytes to UTF-16 through a page's tables: one unit per single byte or lead/trail pair.
// A lead byte takes whatever byte follows it as its trail (0x20 and NUL included), the
// way the platform does; only a lead byte at the very end stands alone.
size_t TableToUtf16(const TablePage& page, const uint8_t* src, size_t len,
                    Sink<char16_t>& sink) {
  if (page.lead_rows == nullptr) {
    // A page of single bytes only: one table look-up per byte.
    sink.PutRun(src, len, [&page](uint8_t byte) { return page.singles[byte]; });
    return sink.Result();
  }
  size_t i = 0;
  while (i < len && !sink.Overflowed()) {
    const uint8_t byte = src[i];
    const unsigned row = page.lead_rows[byte];
    if (row == 0 || i + 1 == len) {
      sink.Put(page.singles[byte]);
      ++i;
      continue;
    }
    const uint8_t trail = src[i + 1];
    if (trail < codepage_tables::kFirstTrail) {
      sink.Put(page.pair_default);
    } else {
      sink.Put(page.pairs[(row - 1) * codepage_tables::kTrailsPerLead +
                          (trail - codepage_tables::kFirstTrail)]);
    }
    i += 2;
  }
  return sink.Result();
}

// UTF-16 to bytes through a page's tables, unit by unit: characters without a mapping
// (surrogates included, paired or not) become the page's best-fit character or "?".
size_t Utf16ToTable(const TablePage& page, const char16_t* src, size_t len, Sink<char>& sink) {
  for (size_t i = 0; i < len && !sink.Overflowed(); ++i) {
    const uint16_t code = codepage_tables::WideToCode(page, src[i]);
    if (code > 0xFF) sink.Put(static_cast<char>(code >> 8));
    sink.Put(static_cast<char>(code & 0xFF));
  }
  return sink.Result();
}

// The code page that the conversions use for code_page: 3 stands for the ANSI code page.
int Resolve(int code_page) { return code_page == kCodePageAnsi ? AnsiCodePage() : code_page; }

}  // namespace

int AnsiCodePageFrom(const char* value) {
  constexpr int kDefault = 1252;
  if (value == nullptr) return kDefault;
  const char* end = value + std::strlen(value);
  int code_page = 0;
  auto [stop, error] = std::from_chars(value, end, code_page);
  if (error != std::errc() || stop != end || code_page == kCodePageAnsi ||
      !IsSupportedCodePage(code_page)) {
    return kDefault;
  }
  return code_page;
}

int AnsiCodePage() {
  static const int code_page = AnsiCodePageFrom(std::getenv("BIDI_ANSI_CODEPAGE"));
  return code_page;
}

bool IsSupportedCodePage(int code_page) {
  return code_page == kCodePageAnsi || code_page == kCodePageUtf8 ||
         codepage_tables::FindTablePage(code_page) != nullptr;
}

size_t MultiByteToUtf16(int code_page, const char* src, size_t src_len, char16_t* out,
                        size_t out_cap) {
  if (src == nullptr || src_len == 0) return 0;
  // Every byte gives at most one unit, so the count cannot overflow.
  const auto* bytes = reinterpret_cast<const uint8_t*>(src);
  Sink<char16_t> sink(out, out_cap);
  code_page = Resolve(code_page);
  if (code_page == kCodePageUtf8) return Utf8ToUtf16(bytes, src_len, sink);
  const TablePage* page = codepage_tables::FindTablePage(code_page);
  return page != nullptr ? TableToUtf16(*page, bytes, src_len, sink) : 0;
}

size_t Utf16ToMultiByte(int code_page, const char16_t* src, size_t src_len, char* out,
                        size_t out_cap) {
  if (src == nullptr || src_len == 0) return 0;
  // A unit gives at most three bytes; a length whose result could not be counted fails.
  if (src_len > std::numeric_limits<size_t>::max() / 3) return 0;
  Sink<char> sink(out, out_cap);
  code_page = Resolve(code_page);
  if (code_page == kCodePageUtf8) return Utf16ToUtf8(src, src_len, sink);
  const TablePage* page = codepage_tables::FindTablePage(code_page);
  return page != nullptr ? Utf16ToTable(*page, src, src_len, sink) : 0;
}

}  // namespace platform
