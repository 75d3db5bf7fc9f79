/*
 * Checks keys that hold one free text: the plain note key and two special classes, one for a print
 * size and one for colour settings. A key is made from a record or directly, its text is changed
 * through SetText or SetBinary, and the feature block and job comment it writes are compared with
 * exact strings in 8-bit and 16-bit form. What is written depends on the key and on the
 * configuration view, which supplies the pool, the flag words, the version option and the code
 * page. Tests that vary those settings build a new view for each row, because flags and options
 * stay in a view once added.
 */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "keys/key_cust_print_sz.h"
#include "keys/key_huewell_bidi.h"
#include "keys/key_note_setting.h"
#include "tests/keys/key_class_fixtures.h"

namespace {

using keys::CKeyCustPrintSz;
using keys::CKeyHuewellBiDi;
using keys::CKeyNoteSetting;
using keys_test::Ascii;
using keys_test::Bytes;
using keys_test::KeyedCfg;
using keys_test::NoteRecord;
using keys_test::ProduceA;
using keys_test::ProduceW;
using keys_test::TextPair;
using keys_test::View;
using model::SoupSlotID;

class NoteKeyTest : public ::testing::Test {
 protected:
  // Asks for the size, then fills a buffer of exactly that size, so a size that is too small shows
  // up as "<0>". It reads the fixture's own cfg; tests with a view of their own call ProduceA
  // directly.
  std::string FeatureA(const model::CKeySetting& key) {
    return ProduceA([&](char* out, uint32_t n) { return key.GetFeatureA(&cfg, out, n); }).text;
  }
  std::u16string FeatureW(const model::CKeySetting& key) {
    return ProduceW([&](char16_t* out, uint32_t n) { return key.GetFeatureW(&cfg, out, n); });
  }
  std::string CommentA(const model::CKeySetting& key) {
    return ProduceA([&](char* out, uint32_t n) { return key.GetCommentA(&cfg, out, n); }).text;
  }
  std::u16string CommentW(const model::CKeySetting& key) {
    return ProduceW([&](char16_t* out, uint32_t n) { return key.GetCommentW(&cfg, out, n); });
  }

  KeyedCfg cfg;
  // These need cfg.pool to exist already and so must stay below cfg.
  const SoupSlotID user = cfg.pool.Intern(u"*QDUser");
  const SoupSlotID show = cfg.pool.Intern(u"(<*QDUser>) show");
};

// The default text is looked up in the pool when the key is made and kept as characters. The slot
// it came from is not remembered, which is why textSlot() is still unset while featureSlot() and
// commentSlot() are filled.
TEST_F(NoteKeyTest, MadeFromItsRecord) {
  const SoupSlotID comment = cfg.pool.Intern(u"%%For: <*QDUser>");
  const SoupSlotID text = cfg.pool.Intern(u"guest");
  const Bytes bytes = NoteRecord(user.value(), show.value(), comment.value(), text.value(), 32);
  std::unique_ptr<CKeyNoteSetting> key = CKeyNoteSetting::FromRecord(&cfg.pool, View(bytes));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetKeySlot(), user);
  EXPECT_EQ(key->GetOptionSlot(), SoupSlotID());
  EXPECT_EQ(key->text(), u"guest");
  EXPECT_EQ(key->featureSlot(), show);
  EXPECT_EQ(key->commentSlot(), comment);
  EXPECT_EQ(key->maxLength(), 32);
  EXPECT_EQ(key->textSlot(), SoupSlotID());
  // The 15 units are 7 for the keyword, a NUL, 5 for "guest", a NUL and the closing NUL.
  EXPECT_EQ(TextPair(*key, &cfg.pool), std::u16string(u"*QDUser\0guest\0\0", 15));
  EXPECT_EQ(std::u16string(key->GetInvocation(&cfg)), u"(<*QDUser>) show");

  // A default of -1 names no string and gives an empty text.
  const Bytes no_default = NoteRecord(user.value(), -1, -1, -1, 32);
  EXPECT_EQ(CKeyNoteSetting::FromRecord(&cfg.pool, View(no_default))->text(), u"");
  const Bytes range = keys_test::RangeRecord(user.value(), -1, 0, 1, 0);
  EXPECT_EQ(CKeyNoteSetting::FromRecord(&cfg.pool, View(range)), nullptr);
  Bytes short_note = bytes;
  // The maximum length sits in bytes 16 and 17 of the 18-byte record. The bytes are all still
  // there, so it is the size field that gets the record refused.
  short_note[2] = 16;  // the size no longer holds the maximum length
  EXPECT_EQ(CKeyNoteSetting::FromRecord(&cfg.pool, View(short_note)), nullptr);
}

// SetText keeps maximum length + 1 characters, one more than the binary form holds.
TEST_F(NoteKeyTest, TextIsCutAtMaximumLengthPlusOne) {
  struct Case {
    int max;
    const char16_t* text;
    const char16_t* kept;
  };
  // With a maximum of 4, "abcdefgh" keeps 5 characters; even a maximum of 0 keeps one.
  const Case cases[] = {
      {4, u"abcdefgh", u"abcde"}, {4, u"abcde", u"abcde"}, {4, u"abc", u"abc"},
      {0, u"abc", u"a"},          {4, u"", u""},
  };
  for (const Case& c : cases) {
    CKeyNoteSetting key(user, u"old", SoupSlotID(), SoupSlotID(), c.max);
    ASSERT_TRUE(key.SetText(&cfg.pool, nullptr, nullptr, c.text));
    EXPECT_EQ(key.text(), c.kept) << Ascii(c.text);
  }
  CKeyNoteSetting key(user, u"old", SoupSlotID(), SoupSlotID(), 4);
  // Both a pool and a text are required, and a refused call leaves the old text in place.
  EXPECT_FALSE(key.SetText(nullptr, nullptr, nullptr, u"new"));
  EXPECT_FALSE(key.SetText(&cfg.pool, nullptr, nullptr, nullptr));
  EXPECT_EQ(key.text(), u"old");
}

// Without a pool the form is a field of maximum length times 2 bytes, here 8 * 2 = 16, with
// little-endian units and zeros after the text. It has no room for a NUL when the text fills it.
TEST_F(NoteKeyTest, BinaryFormWithoutPoolIsTheFixedField) {
  CKeyNoteSetting key(user, u"abc", SoupSlotID(), SoupSlotID(), 8);
  uint8_t out[20];
  std::memset(out, 0xEE, sizeof out);
  EXPECT_EQ(key.GetBinary(nullptr, nullptr, 0), 16u);
  EXPECT_EQ(key.GetBinary(nullptr, out, 15), 16u);
  EXPECT_EQ(out[0], 0xEE);
  // The buffer has 20 bytes, but the 4 beyond the field keep their fill.
  EXPECT_EQ(key.GetBinary(nullptr, out, 20), 16u);
  const std::vector<uint8_t> expected = {'a', 0, 'b', 0, 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::vector<uint8_t>(out, out + 16), expected);
  EXPECT_EQ(out[16], 0xEE);

  // The ninth character that SetText keeps does not fit the field.
  ASSERT_TRUE(key.SetText(&cfg.pool, nullptr, nullptr, u"123456789"));
  EXPECT_EQ(key.text(), u"123456789");
  ASSERT_EQ(key.GetBinary(nullptr, out, 16), 16u);
  CKeyNoteSetting back(user, u"", SoupSlotID(), SoupSlotID(), 8);
  // A short form is answered with 0 and not with the size, so here the answer does tell success
  // from failure.
  EXPECT_EQ(back.SetBinary(nullptr, out, 15), 0u);
  EXPECT_EQ(back.SetBinary(nullptr, out, 16), 16u);
  EXPECT_EQ(back.text(), u"12345678");

  // A NUL ends the text early; non-ASCII units survive.
  const uint8_t field[8] = {0xE9, 0x00, 0xAC, 0x20, 0x00, 0x00, 'x', 0x00};
  CKeyNoteSetting four(user, u"", SoupSlotID(), SoupSlotID(), 4);
  EXPECT_EQ(four.SetBinary(nullptr, field, 8), 8u);
  EXPECT_EQ(four.text(), u"\u00E9\u20AC");
}

// With a pool the form is 4 bytes whatever the maximum length: the slot itself, low byte first and
// without an offset.
TEST_F(NoteKeyTest, BinaryFormWithPoolIsTheTextSlot) {
  CKeyNoteSetting key(user, u"guest", SoupSlotID(), SoupSlotID(), 8);
  uint8_t out[4];
  EXPECT_EQ(key.GetBinary(&cfg.pool, nullptr, 0), 4u);
  // A new string gets the next free slot, so the count before the call is the number to expect.
  // Asking only for the size above must not intern the text, or the two would differ.
  const uint32_t count = cfg.pool.GetCount();
  EXPECT_EQ(key.GetBinary(&cfg.pool, out, 4), 4u);
  const SoupSlotID slot = cfg.pool.Find(u"guest");
  ASSERT_EQ(slot.value(), static_cast<int32_t>(count));  // interned by the write
  EXPECT_EQ(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24, slot.value());

  CKeyNoteSetting back(user, u"", SoupSlotID(), SoupSlotID(), 8);
  EXPECT_EQ(back.SetBinary(&cfg.pool, out, 4), 4u);
  EXPECT_EQ(back.textSlot(), slot);
  EXPECT_EQ(back.text(), u"guest");

  // A refused form still re-reads the text of the remembered slot.
  ASSERT_TRUE(back.SetText(&cfg.pool, nullptr, nullptr, u"changed"));
  EXPECT_EQ(back.SetBinary(&cfg.pool, out, 3), 0u);
  EXPECT_EQ(back.text(), u"guest");
  // An empty pool does not; a slot the pool does not hold reads as empty.
  model::CStrSoupTmplt<model::LessSensitive> empty;
  ASSERT_TRUE(back.SetText(&cfg.pool, nullptr, nullptr, u"changed"));
  EXPECT_EQ(back.SetBinary(&empty, nullptr, 0), 0u);
  EXPECT_EQ(back.text(), u"changed");
  // Slot 4096 is far past the end of the pool. The form is accepted because its size is right, and
  // the text becomes empty.
  const uint8_t far[4] = {0x00, 0x10, 0x00, 0x00};
  EXPECT_EQ(back.SetBinary(&cfg.pool, far, 4), 4u);
  EXPECT_EQ(back.text(), u"");
}

// Two keys are equal when class, key and text agree. The second key here also has another maximum
// length, which does not count either.
TEST_F(NoteKeyTest, EqualityByClassAndText) {
  const CKeyNoteSetting a(user, u"x", SoupSlotID(), SoupSlotID(), 8);
  const CKeyNoteSetting same(user, u"x", show, SoupSlotID(), 16);  // templates do not count
  const CKeyNoteSetting other(user, u"y", SoupSlotID(), SoupSlotID(), 8);
  // Built from the note, this has the same key and text, so the class alone makes the two unequal.
  const CKeyHuewellBiDi colour(a);
  EXPECT_TRUE(a == same);
  EXPECT_TRUE(a != other);
  EXPECT_FALSE(a.IsEqual(&colour));
  EXPECT_TRUE(colour.IsEqual(colour.Clone().get()));
  EXPECT_EQ(typeid(*colour.Clone()), typeid(CKeyHuewellBiDi));
  EXPECT_EQ(typeid(*CKeyCustPrintSz(a).Clone()), typeid(CKeyCustPrintSz));
}

// The header line takes the text as it is, while the template line sits inside a PostScript string
// and needs escapes: "(" becomes \050, ")" becomes \051 and the backslash \134. Unescaped, they
// could end the string early or change it.
TEST_F(NoteKeyTest, FeatureEscapesTheTextIntoTheTemplate) {
  CKeyNoteSetting key(user, u"a(b)\\", show, SoupSlotID(), 32);
  const std::string block =
      "%%BeginFeature: *QDUser a(b)\\\r\n  (a\\050b\\051\\134) show\r\n%%EndFeature\r\n";
  EXPECT_EQ(FeatureA(key), block);
  // The block is plain ASCII, so widening it character by character gives the expected 16-bit
  // form.
  EXPECT_EQ(FeatureW(key), std::u16string(block.begin(), block.end()));

  CKeyNoteSetting empty(user, u"", show, SoupSlotID(), 32);
  EXPECT_EQ(FeatureA(empty), "<0>");  // a template with nothing to put in
  // With neither template nor text the block is still written, with a placeholder line as its
  // body.
  CKeyNoteSetting bare(user, u"", SoupSlotID(), SoupSlotID(), 32);
  EXPECT_EQ(FeatureA(bare), "%%BeginFeature: *QDUser \r\n  %%EmptyOption\r\n%%EndFeature\r\n");
  // Without a key slot there is no keyword for the header, so nothing is written despite text and
  // template.
  CKeyNoteSetting nameless(SoupSlotID(), u"x", show, SoupSlotID(), 32);
  EXPECT_EQ(FeatureA(nameless), "<0>");
}

// Flag words that suppress the feature code: the key's own, and "NoSetupTxt" also in
// "*PPXFlags".
TEST_F(NoteKeyTest, SuppressingFlags) {
  struct Case {
    const char16_t* own;
    const char16_t* ppx;
    bool written;
  };
  // A word counts wherever it stands in the list, as "UTF8|Member" shows. "SecPrint" has no effect
  // on the feature code, although it changes the comment line.
  const Case cases[] = {
      {nullptr, nullptr, true},      {u"Encrypt", nullptr, false},
      {u"AESEncrypt", nullptr, false}, {u"Member", nullptr, false},
      {u"Resume", nullptr, false},   {u"TimeToPrint", nullptr, false},
      {u"UTF8|Member", nullptr, false}, {u"SecPrint", nullptr, true},
      {nullptr, u"Member", true},    // the table looks at the key's own words only
      {nullptr, u"NoSetupTxt", false}, {u"NoSetupTxt", nullptr, false},
  };
  for (const Case& c : cases) {
    // Flags stay in a view once set, so one shared by the rows would carry words from one row into
    // the next.
    KeyedCfg fresh;
    const SoupSlotID key_slot = fresh.pool.Intern(u"*QDUser");
    if (c.own) fresh.SetOwnFlags(key_slot, c.own);
    if (c.ppx) fresh.SetPPXFlags(key_slot, c.ppx);
    CKeyNoteSetting key(key_slot, u"text", fresh.pool.Intern(u"(<*QDUser>)"), SoupSlotID(), 32);
    SCOPED_TRACE(Ascii(c.own ? c.own : u"-") + " / " + Ascii(c.ppx ? c.ppx : u"-"));
    // Asking for the size is enough: the answer is 0 exactly when the code is suppressed.
    EXPECT_EQ(key.GetFeatureA(&fresh, nullptr, 0) != 0, c.written);
    EXPECT_EQ(key.GetFeatureW(&fresh, nullptr, 0) != 0, c.written);
  }
}

// The 8-bit code page of a note's text: UTF-8 from "*QDUTF8_Version" 3 with the flag
// "UTF8", or from version 4 for "*QDPCName"; the keyword stays in the output code page.
TEST_F(NoteKeyTest, Utf8VersionRule) {
  struct Case {
    const char16_t* keyword;
    const char16_t* version;  // null: no version option
    bool flagged;
    int32_t code_page;
    const char* escaped;
  };
  const Case cases[] = {
      {u"*QDUser", nullptr, true, 1252, "\\351"},
      {u"*QDUser", u"2", true, 1252, "\\351"},
      {u"*QDUser", u"3", true, 1252, "\\303\\251"},
      {u"*QDUser", u"3", false, 1252, "\\351"},
      {u"*QDUser", u" 4x", true, 1252, "\\303\\251"},
      {u"*QDUser", u"3", false, 1251, "e"},        // no e-acute in 1251: best fit
      {u"*QDPCName", u"4", false, 1252, "\\303\\251"},
      {u"*QDPCName", u"3", false, 1252, "\\351"},
  };
  for (const Case& c : cases) {
    KeyedCfg fresh;
    fresh.code_page = c.code_page;
    const SoupSlotID key_slot = fresh.pool.Intern(c.keyword);
    if (c.version) fresh.SetUtf8Version(c.version);
    if (c.flagged) fresh.SetPPXFlags(key_slot, u"UTF8");
    const std::u16string templ = u"(<" + std::u16string(c.keyword) + u">)";
    CKeyNoteSetting key(key_slot, u"\u00E9", fresh.pool.Intern(templ.c_str()), SoupSlotID(), 8);
    const std::string text =
        ProduceA([&](char* out, uint32_t n) { return key.GetFeatureA(&fresh, out, n); }).text;
    SCOPED_TRACE(Ascii(c.keyword) + " " + Ascii(c.version ? c.version : u"-"));
    // The search is for the template line with its indent, because the header line carries the
    // same text unescaped.
    EXPECT_NE(text.find(std::string("  (") + c.escaped + ")\r\n"), std::string::npos) << text;
  }

  // A byte-order mark makes any text UTF-8.
  CKeyNoteSetting marked(user, u"\uFEFF\u00E9", show, SoupSlotID(), 8);
  EXPECT_NE(FeatureA(marked).find("(\\357\\273\\277\\303\\251)"), std::string::npos);
}

// This class ignores the need for a template: the record has none, and the text goes both into the
// header and into a fixed piece of PostScript, ahead of the values 0 0 1.
TEST_F(NoteKeyTest, CustomPrintSize) {
  const SoupSlotID size_key = cfg.pool.GetWellKnownSlot(5021, 1);  // "*CustomPrintSize"
  const Bytes bytes = NoteRecord(size_key.value(), -1, -1, cfg.pool.Intern(u"612 792").value(), 64);
  std::unique_ptr<CKeyCustPrintSz> key = CKeyCustPrintSz::FromRecord(&cfg.pool, View(bytes));
  ASSERT_NE(key, nullptr);
  const std::string block =
      "%%BeginFeature: *CustomPrintSize 612 792\r\n"
      "   userdict /MQXKVRsetpageproperties known\r\n"
      "    {<< /MQXsetPrintSize [ 612 792 0 0 1 ] >> MQXKVRsetpageproperties} if\r\n"
      "%%EndFeature\r\n";
  EXPECT_EQ(FeatureA(*key), block);
  EXPECT_EQ(FeatureW(*key), std::u16string(block.begin(), block.end()));
  // The buffer holds the block but not its final NUL. One byte short is enough for an answer of 0
  // and an untouched buffer.
  std::string out(block.size(), '#');
  EXPECT_EQ(key->GetFeatureA(&cfg, out.data(), static_cast<uint32_t>(block.size())), 0u);
  EXPECT_EQ(out, std::string(block.size(), '#'));

  // The text "False" switches the key off, so neither form writes anything.
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"False"));
  EXPECT_EQ(key->GetFeatureA(&cfg, nullptr, 0), 0u);
  EXPECT_EQ(key->GetFeatureW(&cfg, nullptr, 0), 0u);
  EXPECT_EQ(CKeyCustPrintSz::FromRecord(&cfg.pool, View(keys_test::RangeRecord(
                                                      size_key.value(), -1, 0, 1, 0))),
            nullptr);
}

// The colour keys keep a UTF-8 byte-order mark read as three characters as "EFBBBF" and
// write it as a real mark again.
TEST_F(NoteKeyTest, ColourKeyByteOrderMark) {
  const SoupSlotID simulation = cfg.pool.GetWellKnownSlot(5022, 1);  // "*~QDSimulation"
  // The keyword starts with "*~", but the template and the header written below use it without the
  // tilde.
  const SoupSlotID templ = cfg.pool.Intern(u"(<*QDSimulation>) sim");
  const Bytes bytes = NoteRecord(simulation.value(), templ.value(), -1, -1, 16);
  std::unique_ptr<CKeyHuewellBiDi> key = CKeyHuewellBiDi::FromRecord(&cfg.pool, View(bytes));
  ASSERT_NE(key, nullptr);

  // The three characters EF, BB and BF are what the bytes of a UTF-8 mark become when each is read
  // as one character. They are kept as the six letters "EFBBBF".
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"\u00EF\u00BB\u00BFx"));
  EXPECT_EQ(key->text(), u"EFBBBFx");
  EXPECT_EQ(FeatureA(*key),
            "%%BeginFeature: *QDSimulation \xEF\xBB\xBFx\r\n"
            "  (\\357\\273\\277x) sim\r\n"
            "%%EndFeature\r\n");
  // The 16-bit header holds the mark as the single unit FEFF, while the template line still spells
  // out its three UTF-8 bytes in octal.
  EXPECT_EQ(FeatureW(*key),
            u"%%BeginFeature: *QDSimulation \uFEFFx\r\n  (\\357\\273\\277x) sim\r\n%%EndFeature\r\n");

  // A text set with a real mark is written the same way; others in the output code page.
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"\uFEFFx"));
  EXPECT_EQ(key->text(), u"\uFEFFx");
  EXPECT_NE(FeatureA(*key).find(" \xEF\xBB\xBFx\r\n"), std::string::npos);
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u"\u00E9"));
  EXPECT_NE(FeatureA(*key).find("(\\351) sim"), std::string::npos);

  // The mark is replaced before the text is cut to maximum length + 1.
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr,
                           u"\u00EF\u00BB\u00BF0123456789abcdefghij"));
  // Six letters for the mark and 11 more characters make 17, the maximum of 16 plus one. Cutting
  // first would have kept 14 characters after the mark, and the replacement would then have grown
  // the text to 20.
  EXPECT_EQ(key->text(), u"EFBBBF0123456789a");

  // Unlike a plain note key, this one writes no placeholder block: with no text, or with no
  // template as below, the answer is 0.
  ASSERT_TRUE(key->SetText(&cfg.pool, nullptr, nullptr, u""));
  EXPECT_EQ(key->GetFeatureA(&cfg, nullptr, 0), 0u);
  const Bytes no_template = NoteRecord(simulation.value(), -1, -1, -1, 16);
  std::unique_ptr<CKeyHuewellBiDi> bare = CKeyHuewellBiDi::FromRecord(&cfg.pool, View(no_template));
  ASSERT_TRUE(bare->SetText(&cfg.pool, nullptr, nullptr, u"x"));
  EXPECT_EQ(bare->GetFeatureA(&cfg, nullptr, 0), 0u);

  // ToNarrow hands over an array that the caller must delete, hence the array form of unique_ptr.
  // Each unit keeps just its low byte, so the euro sign 20AC becomes AC and not its 1252 code.
  std::unique_ptr<char[]> narrow(key->ToNarrow(u"\u20ACa\u00E9"));
  // The literal is split because the "a" would otherwise be read as another digit of the hex
  // escape.
  EXPECT_STREQ(narrow.get(), "\xAC" "a\xE9");
  EXPECT_EQ(key->ToNarrow(nullptr), nullptr);
}

// The job comment line: the comment template, or for keys flagged for secure printing
// the first matching fixed line.
TEST_F(NoteKeyTest, SecurePrintComments) {
  struct Case {
    const char16_t* flags;  // the key's own flag words
    const char16_t* text;
    const char* line;
  };
  // The order of the fixed lines decides and not the order of the words: "Resume|Member" gives the
  // line for "Member". An empty text still gets its label there, while "SecPrint" writes nothing
  // without a text. "Encrypt" has no fixed line and falls back to the template. Unlike in feature
  // code, brackets are not escaped.
  const Case cases[] = {
      {nullptr, u"Ann", "%%Owner: Ann"},
      {nullptr, u"", "%%Owner: "},
      {u"SecPrint", u"Ann", "%% @@DEV=SECUREPRINT"},
      {u"SecPrint", u"", "<0>"},
      {u"Member", u"1234", "%%DeptPassword: 1234"},
      {u"Member", u"", "%%DeptPassword: "},
      {u"Resume|Member", u"55", "%%DeptPassword: 55"},
      {u"Resume", u"a(b)", "%%PersPassword: a(b)"},
      {u"TimeToPrint", u"2200", "%%KVRPrintTime: 2200"},
      {u"Encrypt", u"Ann", "%%Owner: Ann"},
      // A value never starts a line of its own.
      {nullptr, u"a)\r\n%%EOF", "%%Owner: a)  %%EOF"},
      {u"Member", u"1\n2\r", "%%DeptPassword: 1 2 "},
  };
  for (const Case& c : cases) {
    // A new view for each row keeps the flag words of the row before from choosing the line.
    KeyedCfg fresh;
    const SoupSlotID key_slot = fresh.pool.Intern(u"*QDUser");
    if (c.flags) fresh.SetOwnFlags(key_slot, c.flags);
    CKeyNoteSetting key(key_slot, c.text, SoupSlotID(), fresh.pool.Intern(u"%%Owner: <*QDUser>"),
                        32);
    SCOPED_TRACE(Ascii(c.flags ? c.flags : u"-") + " / " + Ascii(c.text));
    EXPECT_EQ(
        ProduceA([&](char* out, uint32_t n) { return key.GetCommentA(&fresh, out, n); }).text,
        c.line);
    // The expected lines are ASCII, so one string serves both forms once widened.
    const std::string line = c.line;
    EXPECT_EQ(
        ProduceW([&](char16_t* out, uint32_t n) { return key.GetCommentW(&fresh, out, n); }),
        std::u16string(line.begin(), line.end()));
  }

  // The same key is asked twice: with no template and no flags it has nothing to write, and
  // setting the flag on its key slot is enough to give it a line. The flags are thus read from the
  // view at each call.
  CKeyNoteSetting none(user, u"Ann", SoupSlotID(), SoupSlotID(), 32);
  EXPECT_EQ(CommentA(none), "<0>");
  cfg.SetOwnFlags(user, u"Member");
  EXPECT_EQ(CommentA(none), "%%DeptPassword: Ann");  // the line stands in for the template
  // Even the fixed line needs the pool; without it the answer is 0.
  cfg.has_pool = false;
  EXPECT_EQ(none.GetCommentA(&cfg, nullptr, 0), 0u);
}

// "*QDFor" comments are always UTF-8; others follow the version rule without the
// "*QDPCName" case.
TEST_F(NoteKeyTest, CommentCodePages) {
  struct Case {
    const char16_t* keyword;
    const char16_t* version;
    bool flagged;
    const char* line;
  };
  // The text is e-acute in code page 1252, so one byte E9 means the output code page and the pair
  // C3 A9 means UTF-8. The flag without a version option is not enough, and version 4 for
  // "*QDPCName" does not help here as it does in feature code.
  const Case cases[] = {
      {u"*QDFor", nullptr, false, "%%For: \xC3\xA9"},
      {u"*QDUser", nullptr, true, "%%For: \xE9"},
      {u"*QDUser", u"3", true, "%%For: \xC3\xA9"},
      {u"*QDPCName", u"4", false, "%%For: \xE9"},
  };
  for (const Case& c : cases) {
    KeyedCfg fresh;
    const SoupSlotID key_slot = fresh.pool.Intern(c.keyword);
    if (c.version) fresh.SetUtf8Version(c.version);
    if (c.flagged) fresh.SetPPXFlags(key_slot, u"UTF8");
    // The template names the key's own keyword in angle brackets, which is the part replaced by
    // the text.
    const std::u16string templ = u"%%For: <" + std::u16string(c.keyword) + u">";
    CKeyNoteSetting key(key_slot, u"\u00E9", SoupSlotID(), fresh.pool.Intern(templ.c_str()), 8);
    EXPECT_EQ(
        ProduceA([&](char* out, uint32_t n) { return key.GetCommentA(&fresh, out, n); }).text,
        c.line)
        << Ascii(c.keyword);
  }
}

}  // namespace
