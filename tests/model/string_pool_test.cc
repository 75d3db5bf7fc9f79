#include <climits>
#include <cstring>
#include <cstdint>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model/soup_index.h"
#include "model/str_soup.h"

namespace model {
// Lets failures show slot numbers.
void PrintTo(SoupSlotID slot, std::ostream* os) { *os << "slot " << slot.value(); }
}  // namespace model

namespace {

using model::CStrSoupTmplt;
using model::LessSensitive;
using model::SoupSlotID;
using Pool = CStrSoupTmplt<LessSensitive>;
using Bytes = std::vector<uint8_t>;

SoupSlotID Slot(int32_t n) { return SoupSlotID(n); }

uint32_t Load32(const Bytes& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

void Store32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Size, then fill, as every caller does; checks that both calls agree.
Bytes SerializeAll(const model::CBaseSoup& pool) {
  const uint32_t size = pool.Serialize(nullptr, 0);
  Bytes block(size);
  EXPECT_EQ(pool.Serialize(block.data(), size), size);
  return block;
}

// A block built by hand: header (header size 48, total = size), the given offsets, then
// the raw tail bytes appended after the table.
Bytes MakeBlock(const std::vector<uint32_t>& offsets, const std::string& tail) {
  Bytes b(48 + 4 * offsets.size());
  Store32(b, 0, 48);
  Store32(b, 4, static_cast<uint32_t>(4 * offsets.size()));
  Store32(b, 12, static_cast<uint32_t>(offsets.size()));
  for (size_t i = 0; i < offsets.size(); ++i) Store32(b, 48 + 4 * i, offsets[i]);
  b.insert(b.end(), tail.begin(), tail.end());
  Store32(b, 8, static_cast<uint32_t>(b.size()));
  return b;
}

std::vector<std::u16string> Contents(const model::CBaseSoup& pool) {
  std::vector<std::u16string> out;
  for (uint32_t i = 0; i < pool.GetCount(); ++i) {
    const char16_t* s = pool.GetString(Slot(static_cast<int32_t>(i)));
    out.emplace_back(s == nullptr ? u"<null>" : s);
  }
  return out;
}

TEST(SoupSlotID, DefaultIsNoSlotAndSlotsOrderByNumber) {
  EXPECT_EQ(SoupSlotID().value(), -1);
  EXPECT_FALSE(SoupSlotID().valid());
  EXPECT_TRUE(Slot(0).valid());
  EXPECT_LT(SoupSlotID(), Slot(0));
  EXPECT_LT(Slot(2), Slot(10));
  EXPECT_EQ(Slot(7), Slot(7));
}

TEST(LessSensitive, OrdersByUnsignedCodeUnitsThenLength) {
  const LessSensitive less;
  struct Case {
    const char16_t* a;
    const char16_t* b;
    bool a_less;
    bool b_less;
  };
  const Case cases[] = {
      {u"PageSize", u"pagesize", true, false},  // 'P' < 'p': case matters
      {u"Page", u"PageSize", true, false},      // a prefix is smaller
      {u"", u"A", true, false},
      {u"abc", u"abc", false, false},
      {u"\uffff", u"\U0001F600", false, true},  // code units, not code points: FFFF > D83D
  };
  for (const Case& c : cases) {
    EXPECT_EQ(less(c.a, c.b), c.a_less);
    EXPECT_EQ(less(c.b, c.a), c.b_less);
  }
}

TEST(StringPool, InternAddsOnceAndIsCaseSensitive) {
  Pool pool;
  EXPECT_EQ(pool.Intern(static_cast<const char16_t*>(nullptr)), SoupSlotID());
  EXPECT_EQ(pool.GetCount(), 0u);

  EXPECT_EQ(pool.Intern(u"Letter"), Slot(0));
  EXPECT_EQ(pool.Intern(u"letter"), Slot(1));
  EXPECT_EQ(pool.Intern(u"Letter"), Slot(0));
  EXPECT_EQ(pool.Intern(std::u16string(u"letter")), Slot(1));
  EXPECT_EQ(pool.Intern(std::u16string(u"A4")), Slot(2));
  EXPECT_EQ(pool.GetCount(), 3u);

  EXPECT_EQ(pool.Find(u"A4"), Slot(2));
  EXPECT_EQ(pool.Find(u"a4"), SoupSlotID());
  EXPECT_EQ(pool.Find(nullptr), SoupSlotID());
  EXPECT_EQ(std::u16string(pool.GetString(Slot(1))), u"letter");
  EXPECT_EQ(pool.GetString(SoupSlotID()), nullptr);
  EXPECT_EQ(pool.GetString(Slot(3)), nullptr);
}

TEST(StringPool, AddMakesANewSlotAndFindFollowsTheNewest) {
  Pool pool;
  EXPECT_EQ(pool.Add(u"Tray"), Slot(0));
  EXPECT_EQ(pool.Add(u"Tray"), Slot(1));
  EXPECT_EQ(pool.Add(nullptr), SoupSlotID());
  EXPECT_EQ(pool.GetCount(), 2u);
  EXPECT_EQ(pool.Find(u"Tray"), Slot(1));
  EXPECT_EQ(pool.Intern(u"Tray"), Slot(1));
  EXPECT_NE(pool.GetString(Slot(0)), pool.GetString(Slot(1)));
  EXPECT_EQ(std::u16string(pool.GetString(Slot(0))), u"Tray");
}

// Strings never move: pointers survive any number of additions, a text longer than any
// piece of the pool's storage among them.
TEST(StringPool, StringPointersSurviveGrowth) {
  Pool pool;
  const SoupSlotID first = pool.Intern(u"*PageSize");
  const char16_t* kept = pool.GetString(first);
  const std::u16string longText(70000, u'L');
  SoupSlotID longSlot;
  for (int i = 0; i < 3000; ++i) {
    pool.Intern(std::u16string{u'k', static_cast<char16_t>(0x100 + i)});
    if (i == 1500) longSlot = pool.Intern(longText);
  }
  EXPECT_EQ(pool.GetString(first), kept);
  EXPECT_EQ(std::u16string(kept), u"*PageSize");
  EXPECT_EQ(pool.Find(u"*PageSize"), first);
  EXPECT_EQ(pool.Find(longText.c_str()), longSlot);
  EXPECT_EQ(pool.GetString(longSlot), longText);
  EXPECT_EQ(pool.Find((std::u16string{u'k', static_cast<char16_t>(0x100 + 2999)}).c_str()), Slot(3001));
}

TEST(StringPool, ClearRestartsNumbering) {
  Pool pool;
  pool.Intern(u"a");
  pool.Intern(u"b");
  pool.Clear();
  EXPECT_EQ(pool.GetCount(), 0u);
  EXPECT_EQ(pool.Find(u"a"), SoupSlotID());
  EXPECT_EQ(pool.Intern(u"b"), Slot(0));
}

TEST(StringPool, WellKnownSlots) {
  Pool pool;
  EXPECT_EQ(pool.GetWellKnownSlot(4999, 1), SoupSlotID());
  EXPECT_EQ(pool.GetWellKnownSlot(5160, 1), SoupSlotID());
  EXPECT_EQ(pool.GetWellKnownSlot(INT_MIN, 1), SoupSlotID());
  EXPECT_EQ(pool.GetCount(), 0u);

  pool.Intern(u"x");
  const SoupSlotID interned = pool.Intern(u"*QD_WatermarkStr");
  // Without intern the pool is never searched: only a cached slot counts.
  EXPECT_EQ(pool.GetWellKnownSlot(5008, 0), SoupSlotID());
  EXPECT_EQ(pool.GetWellKnownSlot(5008, 1), interned);
  EXPECT_EQ(pool.GetWellKnownSlot(5008, 0), interned);
  EXPECT_EQ(pool.GetCount(), 2u);

  // A keyword not yet in the pool is added.
  const SoupSlotID yes = pool.GetWellKnownSlot(5026, 1);
  EXPECT_EQ(yes, Slot(2));
  EXPECT_EQ(std::u16string(pool.GetString(yes)), u"Yes");

  // The cache belongs to the pool and goes with its contents.
  Pool other;
  EXPECT_EQ(other.GetWellKnownSlot(5026, 0), SoupSlotID());
  pool.Clear();
  EXPECT_EQ(pool.GetWellKnownSlot(5008, 0), SoupSlotID());
}

TEST(StringPool, CopyFromKeepsSlotNumbers) {
  Pool source;
  source.Add(u"*Duplex");
  source.Add(u"None");
  source.Add(u"None");  // a duplicate keeps its own slot
  source.Add(u"");
  source.Add(u"\u00e9t\u00e9");
  Pool copy;
  copy.Intern(u"old contents");
  copy.CopyFrom(source);
  ASSERT_EQ(copy.GetCount(), source.GetCount());
  EXPECT_EQ(Contents(copy), Contents(source));
  EXPECT_NE(copy.GetString(Slot(0)), source.GetString(Slot(0)));  // private copies
  EXPECT_EQ(copy.Find(u"old contents"), SoupSlotID());
  EXPECT_EQ(copy.Find(u"None"), Slot(2));

  copy.CopyFrom(copy);  // copying itself changes nothing
  EXPECT_EQ(Contents(copy), Contents(source));
}

TEST(StringPoolBlock, EmptyPoolIsAHeaderOnly) {
  Pool pool;
  const Bytes block = SerializeAll(pool);
  ASSERT_EQ(block.size(), 48u);
  EXPECT_EQ(Load32(block, 0), 48u);
  EXPECT_EQ(Load32(block, 4), 0u);
  EXPECT_EQ(Load32(block, 8), 48u);
  EXPECT_EQ(Load32(block, 12), 0u);
  for (size_t i = 16; i < 48; ++i) EXPECT_EQ(block[i], 0) << i;
}

TEST(StringPoolBlock, LayoutOfTwoStrings) {
  Pool pool;
  pool.Intern(u"A");
  pool.Intern(u"B\u00e9");
  const Bytes block = SerializeAll(pool);
  ASSERT_EQ(block.size(), 62u);
  EXPECT_EQ(Load32(block, 0), 48u);
  EXPECT_EQ(Load32(block, 4), 8u);
  EXPECT_EQ(Load32(block, 8), 62u);
  EXPECT_EQ(Load32(block, 12), 2u);
  EXPECT_EQ(Load32(block, 48), 56u);
  EXPECT_EQ(Load32(block, 52), 58u);
  const Bytes strings(block.begin() + 56, block.end());
  EXPECT_EQ(strings, (Bytes{'A', 0, 'B', 0xC3, 0xA9, 0}));
}

TEST(StringPoolBlock, SmallBuffers) {
  Pool pool;
  pool.Intern(u"A");
  pool.Intern(u"B\u00e9");

  // Too small for header and table: nothing written, their size returned.
  Bytes block(55, 0xCC);
  EXPECT_EQ(pool.Serialize(block.data(), 55), 56u);
  EXPECT_EQ(block, Bytes(55, 0xCC));

  // Room for the first string only: the second keeps offset 0, and nothing is written
  // past the given size (the buffer is exactly that big).
  auto exact = std::make_unique<uint8_t[]>(59);
  EXPECT_EQ(pool.Serialize(exact.get(), 59), 58u);
  const Bytes written(exact.get(), exact.get() + 58);
  EXPECT_EQ(Load32(written, 8), 58u);
  EXPECT_EQ(Load32(written, 48), 56u);
  EXPECT_EQ(Load32(written, 52), 0u);
}

TEST(StringPoolBlock, MalformedHeadersKeepTheOldContents) {
  const Bytes good = MakeBlock({56, 58}, std::string("A\0B\xC3\xA9\0", 6));
  struct Case {
    const char* name;
    size_t field;
    uint32_t value;
  };
  const Case cases[] = {
      {"header size 49", 0, 49},
      {"total size above the given size", 8, 63},
      {"table beyond the block", 12, 4},
      {"huge count", 12, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    Bytes block = good;
    Store32(block, c.field, c.value);
    Pool pool;
    pool.Intern(u"kept");
    EXPECT_EQ(pool.Deserialize(block.data(), static_cast<uint32_t>(block.size())), 0) << c.name;
    EXPECT_EQ(Contents(pool), std::vector<std::u16string>{u"kept"}) << c.name;
  }

  Pool pool;
  pool.Intern(u"kept");
  EXPECT_EQ(pool.Deserialize(nullptr, 62), 0);
  EXPECT_EQ(pool.Deserialize(good.data(), 47), 0);
  EXPECT_EQ(Contents(pool), std::vector<std::u16string>{u"kept"});

  EXPECT_EQ(pool.Deserialize(good.data(), static_cast<uint32_t>(good.size())), 1);
  EXPECT_EQ(Contents(pool), (std::vector<std::u16string>{u"A", u"B\u00e9"}));
}

// Entries whose string is not inside the block load as empty strings in their own slot;
// later slots keep their numbers.
TEST(StringPoolBlock, BadEntriesBecomeEmptyStrings) {
  // Table of 6 entries ends at 72; strings at 72 ("s0"), 75 ("s1"), 78 ("s3"), then
  // "tail" at 81 without a NUL.
  const std::string tail("s0\0s1\0s3\0tail", 13);
  const uint32_t size = 72 + 13;
  const Bytes block = MakeBlock({72, 75, 0, 78, size, 81}, tail);
  ASSERT_EQ(block.size(), size);
  Pool pool;
  ASSERT_EQ(pool.Deserialize(block.data(), size), 1);
  // Slot 2: offset 0. Slot 4: offset at the end of the block. Slot 5: "tail" has no NUL
  // before the end of the block.
  EXPECT_EQ(Contents(pool), (std::vector<std::u16string>{u"s0", u"s1", u"", u"s3", u"", u""}));

  // Invalid UTF-8 becomes U+FFFD, after ASCII too.
  const Bytes bad = MakeBlock({56, 58}, std::string("\xFF\0ab\xFF\xC3\xA9\0", 8));
  ASSERT_EQ(pool.Deserialize(bad.data(), static_cast<uint32_t>(bad.size())), 1);
  EXPECT_EQ(Contents(pool), (std::vector<std::u16string>{u"\ufffd", u"ab\ufffd\u00e9"}));
}

// A loaded pool keeps ASCII texts as block bytes until asked for: finding, interning,
// duplicates and serializing see them exactly as converted texts, and a text once given out
// keeps its pointer.
TEST(StringPoolBlock, LoadedAsciiTextsBehaveAsConvertedOnes) {
  Pool source;
  for (const char16_t* text : {u"*PageSize", u"A4", u"\u00e9t\u00e9", u"", u"A4", u"*PageSize"}) {
    source.Add(text);
  }
  const Bytes block = SerializeAll(source);
  Pool pool;
  ASSERT_EQ(pool.Deserialize(block.data(), static_cast<uint32_t>(block.size())), 1);
  EXPECT_EQ(SerializeAll(pool), block);  // before any text was asked for
  EXPECT_EQ(pool.Find(u"A4"), Slot(4));   // the last of equal texts
  EXPECT_EQ(pool.Find(u"*PageSize"), Slot(5));
  EXPECT_EQ(pool.Find(u"A"), SoupSlotID());
  EXPECT_EQ(pool.Find(u"A4x"), SoupSlotID());
  EXPECT_EQ(pool.Intern(u"\u00e9t\u00e9"), Slot(2));
  EXPECT_EQ(pool.Intern(u""), Slot(3));
  const char16_t* given = pool.GetString(Slot(1));
  EXPECT_EQ(std::u16string(given), u"A4");
  EXPECT_EQ(pool.GetString(Slot(1)), given);
  EXPECT_EQ(pool.Add(u"A4"), Slot(6));
  EXPECT_EQ(pool.Find(u"A4"), Slot(6));
  EXPECT_EQ(Contents(pool), (std::vector<std::u16string>{u"*PageSize", u"A4", u"\u00e9t\u00e9", u"",
                                                          u"A4", u"*PageSize", u"A4"}));
  Pool copy;
  copy.CopyFrom(pool);
  EXPECT_EQ(Contents(copy), Contents(pool));
}

// A loaded pool finds its well-known keywords without its index; whatever the block
// holds, the answers, and the pool after them, are those of a pool whose index was built
// first.
TEST(StringPoolBlock, WellKnownSlotsOfALoadedPoolAsIfIndexed) {
  const std::vector<std::u16string> yes = {u"Yes"};
  const struct {
    const char* name;
    std::vector<std::u16string> texts;
  } cases[] = {
      {"absent", {u"No", u"", u"\u00e9t\u00e9"}},
      {"once", {u"No", u"Yes", u"Ye"}},
      {"twice: the last", {u"Yes", u"A4", u"Yes", u"Yess"}},
      {"prefix and longer", {u"Ye", u"Yes\u00e9", u"YesNo"}},
      {"after non-ASCII", {u"\u00e9", u"Yes"}},
      {"empty pool", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pool source;
    for (const std::u16string& text : c.texts) source.Add(text.c_str());
    const Bytes block = SerializeAll(source);
    Pool lazy;
    Pool indexed;
    ASSERT_EQ(lazy.Deserialize(block.data(), static_cast<uint32_t>(block.size())), 1);
    ASSERT_EQ(indexed.Deserialize(block.data(), static_cast<uint32_t>(block.size())), 1);
    indexed.Find(u"builds the index");
    EXPECT_EQ(lazy.GetWellKnownSlot(5026, 1), indexed.GetWellKnownSlot(5026, 1));
    EXPECT_EQ(lazy.GetWellKnownSlot(5008, 1), indexed.GetWellKnownSlot(5008, 1));
    EXPECT_EQ(Contents(lazy), Contents(indexed));
    // The index built afterwards knows the texts added by the scan.
    EXPECT_EQ(lazy.Find(u"*QD_WatermarkStr"), indexed.Find(u"*QD_WatermarkStr"));
    EXPECT_EQ(lazy.Intern(u"Yes"), indexed.Intern(u"Yes"));
    EXPECT_EQ(SerializeAll(lazy), SerializeAll(indexed));
  }
}

// A pool loaded in place keeps the block's buffer alive after its owner lets go.
TEST(StringPoolBlock, LoadInPlaceKeepsTheBuffer) {
  Pool source;
  for (const char16_t* text : {u"*PageSize", u"\u00e9t\u00e9", u"A4"}) source.Add(text);
  const Bytes block = SerializeAll(source);
  auto buffer = std::make_shared<uint8_t[]>(block.size() + 8);
  std::memcpy(buffer.get() + 8, block.data(), block.size());
  Pool pool;
  ASSERT_EQ(pool.Load(buffer, buffer.get() + 8, static_cast<uint32_t>(block.size())), 1);
  EXPECT_EQ(pool.Load(nullptr, block.data(), static_cast<uint32_t>(block.size())), 0);
  std::weak_ptr<uint8_t[]> watch = buffer;
  buffer.reset();
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(Contents(pool), Contents(source));
  EXPECT_EQ(pool.Find(u"A4"), Slot(2));
  pool.Clear();
  EXPECT_TRUE(watch.expired());
}

// A header shorter than 48 bytes: the table follows it, and fields beyond it read as 0.
TEST(StringPoolBlock, ShortHeaderMovesTheTable) {
  Bytes block(48 + 8, 0);
  Store32(block, 0, 16);
  Store32(block, 8, 56);
  Store32(block, 12, 2);
  Store32(block, 16, 24);  // table at 16: entries 24 and 0
  block[24] = 'Q';
  Pool pool;
  ASSERT_EQ(pool.Deserialize(block.data(), 56), 1);
  EXPECT_EQ(Contents(pool), (std::vector<std::u16string>{u"Q", u""}));

  Store32(block, 0, 12);  // the count field is no longer part of the header
  ASSERT_EQ(pool.Deserialize(block.data(), 56), 1);
  EXPECT_EQ(pool.GetCount(), 0u);
}

TEST(StringPoolBlock, RoundTripOfThousandsOfStrings) {
  Pool pool;
  const std::u16string pieces[] = {u"*PageSize", u"Letter", u"\u00e9t\u00e9", u"\u65e5\u672c",
                                   u"\U0001F5A8", u"\U00010348x", u"", u"\u0416"};
  for (int i = 0; i < 4000; ++i) {
    std::u16string text = pieces[i % 8];
    if (i % 5 != 0) text.append(u"_").push_back(static_cast<char16_t>(u'A' + i % 26));
    text += std::u16string(1, static_cast<char16_t>(0x3000 + i / 8));
    if (i % 97 == 0) {
      pool.Add(pieces[i % 8].c_str());  // duplicates and empty strings too
    } else {
      pool.Intern(text);
    }
  }
  const Bytes block = SerializeAll(pool);
  Pool loaded;
  loaded.Intern(u"replaced");
  ASSERT_EQ(loaded.Deserialize(block.data(), static_cast<uint32_t>(block.size())), 1);
  ASSERT_EQ(loaded.GetCount(), pool.GetCount());
  EXPECT_EQ(Contents(loaded), Contents(pool));
  for (uint32_t i = 0; i < pool.GetCount(); ++i) {
    const SoupSlotID slot(static_cast<int32_t>(i));
    EXPECT_EQ(loaded.Find(pool.GetString(slot)), pool.Find(pool.GetString(slot))) << i;
  }
  EXPECT_EQ(SerializeAll(loaded), block);
  EXPECT_EQ(loaded.Intern(u"new"), Slot(static_cast<int32_t>(pool.GetCount())));
}

// The index hashes a loaded text as bytes, word by word, and a text to look up as UTF-16:
// both must agree for every ASCII text, wherever it starts and however near the end of
// the block its NUL lies. Each room is an allocation of its own exact size, so that a read
// past it is caught under the address sanitizer.
TEST(SoupIndexHash, BytesHashLikeTheirUtf16FormAtEveryLengthAndAlignment) {
  for (size_t length = 0; length <= 20; ++length) {
    std::string text;
    std::u16string wide;
    for (size_t i = 0; i < length; ++i) {
      text.push_back(static_cast<char>('!' + (i * 7) % 90));
      wide.push_back(static_cast<char16_t>(text.back()));
    }
    for (size_t align = 0; align < 8; ++align) {
      for (const size_t after : {size_t{0}, size_t{1}, size_t{9}}) {  // bytes after the NUL
        const size_t room = length + 1 + after;
        std::unique_ptr<char[]> bytes(new char[align + room]);
        std::memset(bytes.get(), 'x', align + room);
        std::memcpy(bytes.get() + align, text.data(), length);
        bytes[align + length] = '\0';
        size_t found = 99;
        bool ascii = false;
        const uint32_t hash = model::SoupIndex::HashText(
            std::string_view(bytes.get() + align, room), &found, &ascii);
        EXPECT_EQ(hash, model::SoupIndex::Hash(wide.c_str())) << length << " " << align;
        EXPECT_EQ(found, length);
        EXPECT_TRUE(ascii);
      }
      // No NUL before the end of the room: the empty text, as the block reader has it.
      std::unique_ptr<char[]> bytes(new char[align + length]);
      std::memcpy(bytes.get() + align, text.data(), length);
      size_t found = 99;
      bool ascii = false;
      EXPECT_EQ(model::SoupIndex::HashText(std::string_view(bytes.get() + align, length), &found,
                                           &ascii),
                model::SoupIndex::Hash(u""));
      EXPECT_EQ(found, 0u);
    }
  }
}

TEST(SoupIndexHash, NonAsciiBytesAndNearTexts) {
  for (const std::string text : {"\xC3\xA9", "abcdefgh\x80", "abcdefghijklmno\xFF"}) {
    size_t found = 0;
    bool ascii = true;
    model::SoupIndex::HashText(std::string_view(text.c_str(), text.size() + 1), &found, &ascii);
    EXPECT_FALSE(ascii) << text;
    EXPECT_EQ(found, text.size());
  }
  // Texts that differ only in their last units, as keywords of a description often do, or
  // in a unit beyond the byte range, all hash apart.
  std::set<uint32_t> hashes;
  size_t texts = 0;
  for (const std::u16string stem : {u"", u"Option", u"*PageSize Letter.Transverse"}) {
    for (char16_t a = u' '; a < 0x7F; ++a) {
      for (const char16_t b : {u'0', u'Z', u'\u0100', u'\u4E00'}) {
        hashes.insert(model::SoupIndex::Hash((stem + a + b).c_str()));
        ++texts;
      }
    }
  }
  EXPECT_EQ(hashes.size(), texts);
}

std::u16string ThreadText(int thread, int i) {
  return {static_cast<char16_t>(u'a' + thread), static_cast<char16_t>(0x100 + i)};
}

// Find, Add, GetString and GetCount lock the pool: concurrent additions get dense,
// distinct slots.
TEST(StringPool, ConcurrentAdditions) {
  Pool pool;
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&pool, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::u16string text = ThreadText(t, i);
        const SoupSlotID slot = pool.Add(text.c_str());
        ASSERT_TRUE(slot.valid());
        ASSERT_EQ(std::u16string(pool.GetString(slot)), text);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(pool.GetCount(), static_cast<uint32_t>(kThreads * kEach));
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      const std::u16string text = ThreadText(t, i);
      const SoupSlotID slot = pool.Find(text.c_str());
      ASSERT_TRUE(slot.valid());
      EXPECT_EQ(std::u16string(pool.GetString(slot)), text);
    }
  }
}

}  // namespace
