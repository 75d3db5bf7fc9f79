#include "model/soup_index.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace model {

namespace {

// The hash takes the code units eight at a time. A group whose units are all below 0x100
// (every group of an ASCII text) is taken as the eight bytes of their values, the first in
// the lowest bits, so that bytes loaded from a block as one word and UTF-16 units packed
// into one give the same word; any other group is taken whole as 128 bits. Each group is
// folded into the state with one 64 by 64 to 128-bit multiplication whose halves are
// combined, which carries every input bit into the result. The last group, of 0 to 7
// units, is padded with zero units and always folded in; as no text holds a zero unit,
// the padding also tells the length.
constexpr uint64_t kSeed = 0x243F6A8885A308D3u;
constexpr uint64_t kMixLow = 0xA0761D6478BD642Fu;
constexpr uint64_t kMixHigh = 0xE7037ED1A0B428DBu;
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

uint64_t Fold(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

// Mixes a group of eight units below 0x100, as eight bytes.
uint64_t MixBytes(uint64_t state, uint64_t bytes) {
  return Fold(bytes ^ state ^ kMixLow, kMixHigh);
}

// Mixes a group of eight units that is not all below 0x100, low holding the first four in
// its 16-bit lanes.
uint64_t MixWide(uint64_t state, uint64_t low, uint64_t high) {
  return Fold(low ^ state ^ kMixLow, high ^ kMixHigh);
}

uint32_t Finish(uint64_t state) {
  return static_cast<uint32_t>(state) ^ static_cast<uint32_t>(state >> 32);
}

// Eight bytes as a little-endian word: the first byte in the lowest bits.
uint64_t LoadWord(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// The units of a text before its NUL, four a step.
size_t UnitCount(const char16_t* text) {
  for (size_t length = 0;; length += 4) {
    if (text[length] == u'\0') return length;
    if (text[length + 1] == u'\0') return length + 1;
    if (text[length + 2] == u'\0') return length + 2;
    if (text[length + 3] == u'\0') return length + 3;
  }
}

// Mixes the eight units at units. With SSE2 (every x86-64) the test and the packing take a
// few vector instructions.
uint64_t MixGroup(uint64_t state, const char16_t* units) {
#if defined(__SSE2__)
  const __m128i group = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units));
  const __m128i high = _mm_and_si128(group, _mm_set1_epi16(static_cast<int16_t>(0xFF00)));
  if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) == 0xFFFF) {
    const __m128i bytes = _mm_packus_epi16(group, group);
    return MixBytes(state, static_cast<uint64_t>(_mm_cvtsi128_si64(bytes)));
  }
  return MixWide(state, static_cast<uint64_t>(_mm_cvtsi128_si64(group)),
                 static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(group, group))));
#else
  constexpr uint64_t kUnitHighBytes = 0xFF00FF00FF00FF00u;
  const auto pack = [](uint64_t lanes) {
    lanes = (lanes | lanes >> 8) & 0x0000FFFF0000FFFFu;
    return (lanes | lanes >> 16) & 0x00000000FFFFFFFFu;
  };
  const auto lanes = [](const char16_t* four) {
    return uint64_t{static_cast<uint16_t>(four[0])} |
           uint64_t{static_cast<uint16_t>(four[1])} << 16 |
           uint64_t{static_cast<uint16_t>(four[2])} << 32 |
           uint64_t{static_cast<uint16_t>(four[3])} << 48;
  };
  const uint64_t low = lanes(units);
  const uint64_t high = lanes(units + 4);
  if (((low | high) & kUnitHighBytes) != 0) return MixWide(state, low, high);
  return MixBytes(state, pack(low) | pack(high) << 32);
#endif
}

}  // namespace

// The length first, then whole groups loaded as words; the last group is gathered unit by
// unit, as nothing past the NUL may be read.
uint32_t SoupIndex::Hash(const char16_t* text) {
  const size_t length = UnitCount(text);
  uint64_t state = kSeed;
  const char16_t* const end = text + length;
  for (; end - text >= 8; text += 8) state = MixGroup(state, text);
  char16_t last[8] = {};
  for (size_t unit = 0; text + unit < end; ++unit) last[unit] = text[unit];
  return Finish(MixGroup(state, last));
}

namespace {

// The last word of a text's bytes: up to its first NUL, whose high bit is the lowest bit
// set in zeros; folds it in and fills the results. consumed counts the bytes before word.
uint32_t EndText(uint64_t state, uint64_t seen, uint64_t word, uint64_t zeros, size_t consumed,
                 size_t* length, bool* ascii) {
  const uint64_t first = zeros & (~zeros + 1);
  word &= (first >> 7) - 1;
  *length = consumed + static_cast<size_t>(std::countr_zero(first)) / 8;
  *ascii = ((seen | word) & kHighBits) == 0;
  return Finish(MixBytes(state, word));
}

// The end of a text whose last word would reach past the end of room (left bytes, fewer
// than 8): the word is read from a zero-padded copy, and padding is no NUL. Out of line,
// as it serves only the last texts of a block.
[[gnu::noinline]] uint32_t EndOfRoom(uint64_t state, uint64_t seen, const char* bytes,
                                     size_t left, size_t consumed, size_t* length,
                                     bool* ascii) {
  char last[8] = {};
  if (left > 0) std::memcpy(last, bytes, left);  // bytes may be null when left is 0
  const uint64_t word = LoadWord(last);
  const uint64_t inside = left == 0 ? 0 : ~uint64_t{0} >> (64 - 8 * left);
  const uint64_t zeros = (word - kOnes) & ~word & kHighBits & inside;
  if (zeros != 0) return EndText(state, seen, word, zeros, consumed, length, ascii);
  // No NUL before the end of room: the empty text.
  *length = 0;
  *ascii = true;
  return Finish(MixBytes(kSeed, 0));
}

}  // namespace

// A word at a time: the lowest byte that the zero-byte test flags is the first NUL (a
// borrow only reaches bytes above a zero byte).
uint32_t SoupIndex::HashText(std::string_view room, size_t* length, bool* ascii) {
  const char* const start = room.data();
  uint64_t state = kSeed;
  uint64_t seen = 0;  // every byte of the text ORed together
  for (size_t at = 0;; at += 8) {
    if (room.size() - at < 8) {
      return EndOfRoom(state, seen, start + at, room.size() - at, at, length, ascii);
    }
    const uint64_t word = LoadWord(start + at);
    const uint64_t zeros = (word - kOnes) & ~word & kHighBits;
    if (zeros != 0) return EndText(state, seen, word, zeros, at, length, ascii);
    seen |= word;
    state = MixBytes(state, word);
  }
}

bool SoupIndex::Reset(size_t count) {
  Clear();
  return Rehash(std::max(kSmallest, (4 * count + 2) / 3));
}

void SoupIndex::Clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  used_ = 0;
}

// Moves every entry into a table of capacity entries. The texts in the table are distinct,
// so an entry goes to the first free place from its home, with no text compared.
bool SoupIndex::Rehash(size_t capacity) {
  std::vector<Entry> grown;
  try {
    grown.resize(capacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (const Entry& entry : entries_) {
    if (entry.slot < 0) continue;
    size_t at = Home(entry.hash, capacity);
    while (grown[at].slot >= 0) {
      if (++at == capacity) at = 0;
    }
    grown[at] = entry;
  }
  entries_.swap(grown);
  return true;
}

}  // namespace model
