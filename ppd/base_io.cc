#include "ppd/base_io.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/codepage.h"

namespace PPDParser {

namespace {

constexpr uint8_t kCR = 0x0D;
constexpr uint8_t kLF = 0x0A;

bool IsLineEnd(uint8_t c) { return c == kCR || c == kLF; }

// The length of the text before the first line end of bytes[0, count), or count when
// there is none. Two library scans, which look at many bytes per step, instead of a
// test of every byte against both line ends.
int32_t TextLength(const uint8_t* bytes, int32_t count) {
  const void* lf = std::memchr(bytes, kLF, static_cast<size_t>(count));
  const int32_t limit = lf ? static_cast<int32_t>(static_cast<const uint8_t*>(lf) - bytes) : count;
  const void* cr = std::memchr(bytes, kCR, static_cast<size_t>(limit));
  return cr ? static_cast<int32_t>(static_cast<const uint8_t*>(cr) - bytes) : limit;
}

// Widens bytes[0, count) into out while they are plain (from 0x20 to 0x7F), a block at a
// time, and returns the position of the first byte that is not plain, or of the first
// byte of a last piece shorter than a block. The block that holds the first byte that is
// not plain is written whole: out must have room for every byte of count.
#if defined(__SSE2__)
constexpr int32_t kPlainBlock = 16;

int32_t WidenPlainBlocks(const uint8_t* bytes, int32_t count, char16_t* out) {
  const __m128i low = _mm_set1_epi8(0x20);
  const __m128i zero = _mm_setzero_si128();
  int32_t i = 0;
  for (; i + kPlainBlock <= count; i += kPlainBlock) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi8(block, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8), _mm_unpackhi_epi8(block, zero));
    // Signed, the bytes from 0x80 on are negative: one comparison finds both kinds.
    const unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(block, low)));
    if (stops != 0) return i + std::countr_zero(stops);
  }
  return i;
}
#else
// Without vector instructions every byte is looked at alone.
constexpr int32_t kPlainBlock = 1;

int32_t WidenPlainBlocks(const uint8_t*, int32_t, char16_t*) { return 0; }
#endif

// Widens the leading ASCII bytes of bytes[0, count) into out, up to the first line end or
// byte of 0x80 and above, and returns how many it took. Every supported code page
// converts an ASCII byte to the unit of the same value, and none of them starts a pair
// with one. *firstNul receives the position of the first NUL taken, if there is one and
// it is still negative. out must have room for count units.
int32_t WidenAsciiText(const uint8_t* bytes, int32_t count, char16_t* out, int32_t* firstNul) {
  int32_t i = 0;
  for (;;) {
    i += WidenPlainBlocks(bytes + i, count - i, out + i);
    // The byte that stopped the blocks, or each byte of a last short piece, alone.
    const int32_t stop = count - i < kPlainBlock ? count : i + 1;
    for (; i < stop; ++i) {
      const uint8_t c = bytes[i];
      if (c >= 0x80 || IsLineEnd(c)) return i;
      if (c == 0 && *firstNul < 0) *firstNul = i;
      out[i] = c;
    }
    if (i == count) return i;
  }
}

}  // namespace

CBaseIO::~CBaseIO() = default;

void CBaseIO::SetBuffer(uint8_t* buffer, int32_t capacity, int32_t length) {
  buffer_ = buffer;
  capacity_ = capacity;
  length_ = length;
  position_ = 0;
}

void CBaseIO::Reset() {
  end_flag_ = 0;
  position_ = 0;
  length_ = 0;
  stream_offset_ = 0;
  line_count_ = 0;
}

void CBaseIO::CompactBuffer() {
  const int32_t unread = length_ - position_;
  if (unread > 0 && position_ > 0) std::memmove(buffer_, buffer_ + position_, unread);
  length_ = unread > 0 ? unread : 0;
  position_ = 0;
}

int CBaseIO::SkipLineEnd() {
  status_ = IO_OK;
  if (position_ >= length_) return 1;
  const uint8_t c = buffer_[position_];
  ++stream_offset_;
  ++position_;
  if (position_ >= length_) {
    if (end_flag_) return 1;
    if (!Fill()) return 0;
  }
  if (position_ < length_) {
    const uint8_t d = buffer_[position_];
    if ((c == kCR && d == kLF) || (c == kLF && d == kCR)) {
      ++stream_offset_;
      ++position_;
    }
  }
  return 1;
}

void CBaseIO::DiscardLongLine() {
  for (;;) {
    while (position_ < length_ && !IsLineEnd(buffer_[position_])) {
      ++position_;
      ++stream_offset_;
    }
    if (position_ < length_) return;  // at the line end
    if (!Fill()) return;
  }
}

int CBaseIO::ReadLine(char16_t* out, int32_t maxBytes, int32_t* outLength, int codePage) {
  status_ = IO_NOT_USABLE;
  if (state_ != StreamState::Usable || out == nullptr) return 0;

  status_ = IO_NO_MORE_DATA;
  if (maxBytes <= 0) return 0;
  if (!end_flag_ && length_ - position_ < maxBytes) {
    if (!Fill()) return 0;
  }
  int32_t avail = length_ - position_;
  if (avail > maxBytes) avail = maxBytes;
  if (avail <= 0) return 0;

  const uint8_t* start = buffer_ + position_;
  // The common line, ASCII up to its line end, is converted in the same pass that finds
  // the end; the table conversion takes over from the first byte that is not ASCII.
  // A code page that is not supported converts nothing, not even ASCII. Every line of a
  // description asks for the same page: check it once.
  if (codePage != checked_code_page_) {
    checked_code_page_ = codePage;
    code_page_supported_ = platform::IsSupportedCodePage(codePage);
  }
  const bool widens = code_page_supported_;
  int32_t nul = -1;
  const int32_t plain = widens ? WidenAsciiText(start, avail, out, &nul) : 0;
  const bool ascii = widens && (plain == avail || IsLineEnd(start[plain]));
  const int32_t text = ascii ? plain : plain + TextLength(start + plain, avail - plain);

  if (text == avail && avail == maxBytes) {
    ++line_count_;
    DiscardLongLine();
    if (SkipLineEnd()) status_ = IO_LINE_TOO_LONG;
    return 0;
  }

  stream_offset_ += text;
  position_ += text;
  if (outLength != nullptr) *outLength = text;

  // Consuming the line end refills the buffer when the line end is its last byte, and the
  // refill moves the unread bytes over the line: keep a copy of the part still to be
  // converted for that case.
  const bool has_line_end = position_ < length_;
  const bool may_refill = has_line_end && position_ + 1 == length_ && !end_flag_;
  if (may_refill && !ascii) line_copy_.assign(start + plain, start + text + 1);
  const uint8_t first_end = has_line_end ? buffer_[position_] : 0;

  const int32_t before = stream_offset_;
  if (!SkipLineEnd()) return 0;
  const int32_t end_bytes = stream_offset_ - before;

  size_t units;
  if (ascii) {
    // A line end is CR or LF, or the pair of both; each is itself in every code page.
    units = static_cast<size_t>(text);
    if (end_bytes > 0) out[units++] = first_end;
    if (end_bytes > 1) out[units++] = buffer_[position_ - 1];
  } else {
    const char* bytes;
    if (may_refill) {
      // The partner of the line end, if it was consumed, is the refilled buffer's first byte.
      if (end_bytes == 2) line_copy_.push_back(buffer_[position_ - 1]);
      bytes = reinterpret_cast<const char*>(line_copy_.data());
    } else {
      bytes = reinterpret_cast<const char*>(start + plain);
    }
    // The ASCII run before `plain` never starts a pair, so the rest converts on its own.
    const size_t converted = platform::MultiByteToUtf16(
        codePage, bytes, static_cast<size_t>(text - plain + end_bytes), out + plain,
        static_cast<size_t>(maxBytes) + 1 - static_cast<size_t>(plain));
    units = static_cast<size_t>(plain) + converted;
    if (nul < 0) {
      for (size_t i = static_cast<size_t>(plain); i < units; ++i) {
        if (out[i] == u'\0') {
          nul = static_cast<int32_t>(i);
          break;
        }
      }
    }
  }
  out[units] = u'\0';
  line_units_ = nul < 0 ? static_cast<int32_t>(units) : nul;
  ++line_count_;
  status_ = IO_OK;
  return 1;
}

}  // namespace PPDParser
