/*
 * Parses small descriptions held in memory and checks how their statements are judged, joined into
 * entries and filed in lists, and where reading stops. Source texts go into store_, Parse reads
 * them through instances made by maker_, and BuildEntries then turns the collected statements into
 * the lists that Names and Entry search. Tests that look only at statements, sources or notes can
 * call Parse alone, while those that look at entries must build them first. Several Parse calls on
 * one object add to the same statements.
 */
#include "ppd/settings.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ppd/memory_plugin.h"

namespace PPDParser {
namespace {

// Each UTF-16 unit is cut down to one char, which is enough for the ASCII names used here.
std::string Narrow(std::u16string_view text) { return std::string(text.begin(), text.end()); }

class SettingsTest : public ::testing::Test {
 protected:
  void Add(const std::u16string& name, const std::string& text) { store_->sources[name] = text; }

  // Parses `text` as the main description and builds the entries.
  int ParseMain(const std::string& text) {
    Add(u"main.ppd", text);
    // The result is handed back unchecked because some tests expect 0. Entries are built even
    // then, from the statements read before the failure, and that must still succeed.
    int result = settings_.Parse(u"main.ppd");
    EXPECT_EQ(settings_.BuildEntries(), 1);
    return result;
  }

  // The names of the entries of list `index`, in order.
  std::vector<std::string> Names(int index) const {
    std::vector<std::string> names;
    for (const auto& entry : settings_.list(index)) names.push_back(Narrow(entry->name()));
    return names;
  }

  // The list index matters because one name can have an entry in two lists. The result is null
  // when nothing matches, and it points into settings_, which keeps ownership.
  const CPPDEntry* Entry(int index, std::u16string_view name) const {
    for (const auto& entry : settings_.list(index)) {
      if (entry->name() == name) return entry.get();
    }
    return nullptr;
  }

  // Numbered sources: the name "f<i>", the line "*Level: <i>", the line that includes
  // "f<i>". Texts are appended, not added to literals: GCC 12 warns falsely about a
  // literal + std::string in optimised builds.
  static std::u16string Source(int i) {
    std::u16string name = u"f";
    for (char digit : std::to_string(i)) name += static_cast<char16_t>(digit);
    return name;
  }
  static std::string Level(int i) {
    std::string line = "*Level: ";
    line.append(std::to_string(i)).append("\n");
    return line;
  }
  static std::string Include(int i) {
    std::string line = "*Include: \"f";
    line.append(std::to_string(i)).append("\"\n");
    return line;
  }

  // One status per statement in reading order, the invalid ones included, so a position here
  // matches the same position in statements().
  std::vector<int32_t> Statuses() const {
    std::vector<int32_t> statuses;
    for (const auto& s : settings_.statements()) statuses.push_back(s->status);
    return statuses;
  }

  // The order of these members counts: maker_ is built from store_, and settings_ keeps a pointer
  // to maker_. Members are destroyed in reverse, so settings_ goes before the plug-in it points
  // to.
  std::shared_ptr<MemoryPlugIn::Store> store_ = std::make_shared<MemoryPlugIn::Store>();
  MemoryPlugIn maker_{store_};
  CPPDSettings settings_{&maker_};
};

// Six statements with different fates: the first two become values of the entry, the default and
// the two options have their own places, and *CloseUI only ends the block.
const char kPageSizeBlock[] =
    "*OpenUI *PageSize/Page Size: PickOne\n"
    "*OrderDependency: 10 AnySetup *PageSize\n"
    "*DefaultPageSize: A4\n"
    "*PageSize A4/A4: \"a4\"\n"
    "*PageSize Letter/US Letter: \"letter\"\n"
    "*CloseUI: *PageSize\n";

TEST_F(SettingsTest, FilesPlainKeysAndOpenUIBlocksOutsideGroups) {
  ASSERT_NE(ParseMain(std::string("*PPD-Adobe: \"4.3\"\n*ModelName: \"Model\"\n") + kPageSizeBlock), 0);
  EXPECT_EQ(Names(ListGeneral), (std::vector<std::string>{"*PPD-Adobe", "*ModelName"}));
  EXPECT_EQ(Names(ListUI), (std::vector<std::string>{"*PageSize"}));

  const CPPDEntry* pageSize = Entry(ListUI, u"*PageSize");
  ASSERT_NE(pageSize, nullptr);
  EXPECT_EQ(pageSize->keyType(), KT_OPTION);
  EXPECT_EQ(pageSize->translation(), u"Page Size");
  // *CloseUI, the default and the option statements are not counted among the values, which leaves
  // two.
  ASSERT_EQ(pageSize->values().size(), 2u);
  EXPECT_EQ(pageSize->values()[0]->keyword, u"*OpenUI");
  EXPECT_EQ(pageSize->values()[1]->keyword, u"*OrderDependency");
  ASSERT_NE(pageSize->defaultStatement(), nullptr);
  EXPECT_EQ(pageSize->defaultStatement()->value, u"A4");
  ASSERT_EQ(pageSize->options().size(), 2u);
  EXPECT_EQ(pageSize->options()[0]->option, u"A4");
  EXPECT_EQ(pageSize->options()[1]->optionText, u"US Letter");
  // Neither A4 nor Letter is a name that switches a feature off.
  EXPECT_EQ(pageSize->offOption(), nullptr);
}

TEST_F(SettingsTest, GroupsChooseTheList) {
  // Traced: the installable group sends *Finisher to its list, but *InputSlot goes to the UI list
  // even there. The nested *OpenGroup is ignored, so *Tray3 is still installable, yet its
  // *CloseGroup ends the outer group and *Loose becomes general. Under a group of another name,
  // blocks and plain keys alike go to the UI list, and a subgroup does not alter that.
  ASSERT_NE(ParseMain("*OpenGroup: InstallableOptions/Options\n"
                      "*OpenUI *Finisher/Finisher: PickOne\n*Finisher None: \"\"\n*CloseUI: *Finisher\n"
                      "*OpenUI *InputSlot/Input: PickOne\n*InputSlot Upper: \"\"\n*CloseUI: *InputSlot\n"
                      "*OpenGroup: DriverProperties\n"  // nested: changes nothing
                      "*OpenUI *Tray3/Tray 3: Boolean\n*CloseUI: *Tray3\n"
                      "*CloseGroup: DriverProperties\n"  // back to list 1 whatever the nesting
                      "*Loose: x\n"
                      "*OpenGroup: DriverProperties\n*OpenUI *Mode: PickOne\n*CloseUI: *Mode\n"
                      "*CloseGroup: DriverProperties\n"
                      "*OpenGroup: Finishing\n*OpenUI *Staple: PickOne\n*CloseUI: *Staple\n"
                      "*OpenSubGroup: Inner\n*InGroup: y\n*CloseSubGroup: Inner\n"
                      "*CloseGroup: Finishing\n"),
            0);
  EXPECT_EQ(Names(ListGeneral), (std::vector<std::string>{"*Loose"}));
  EXPECT_EQ(Names(ListInstallable), (std::vector<std::string>{"*Finisher", "*Tray3"}));
  EXPECT_EQ(Names(ListDriver), (std::vector<std::string>{"*Mode"}));
  EXPECT_EQ(Names(ListUI), (std::vector<std::string>{"*InputSlot", "*Staple", "*InGroup"}));
}

TEST_F(SettingsTest, DefaultBeforeItsBlockOutsideGroupsMakesItsOwnEntry) {
  // Outside a group a plain default is filed in the general list while the block goes to the UI
  // list. The two are not joined, so *PageSize exists twice: once with only the default Letter,
  // once with A4 and both options.
  ASSERT_NE(ParseMain(std::string("*DefaultPageSize: Letter\n") + kPageSizeBlock), 0);
  const CPPDEntry* early = Entry(ListGeneral, u"*PageSize");
  ASSERT_NE(early, nullptr);
  ASSERT_NE(early->defaultStatement(), nullptr);
  EXPECT_EQ(early->defaultStatement()->value, u"Letter");
  EXPECT_TRUE(early->options().empty());
  const CPPDEntry* block = Entry(ListUI, u"*PageSize");
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->defaultStatement()->value, u"A4");
  EXPECT_EQ(block->options().size(), 2u);
}

TEST_F(SettingsTest, DefaultBeforeItsBlockInsideAGroupJoinsTheBlock) {
  // Inside the group the default already goes to the UI list, so the block that follows finds the
  // entry there and joins it. *DefaultColorModel repeats the case after another block has been
  // closed.
  ASSERT_NE(ParseMain("*OpenGroup: General\n*DefaultResolution: 600dpi\n"
                      "*OpenUI *Resolution: PickOne\n*Resolution 600dpi: \"\"\n*CloseUI: *Resolution\n"
                      "*DefaultColorModel: Gray\n"
                      "*OpenUI *ColorModel: PickOne\n*ColorModel Gray: \"\"\n*CloseUI: *ColorModel\n"
                      "*CloseGroup: General\n"),
            0);
  EXPECT_EQ(Names(ListUI), (std::vector<std::string>{"*Resolution", "*ColorModel"}));
  const CPPDEntry* colorModel = Entry(ListUI, u"*ColorModel");
  ASSERT_NE(colorModel, nullptr);
  EXPECT_EQ(colorModel->defaultStatement()->value, u"Gray");
  EXPECT_EQ(colorModel->options().size(), 1u);
}

TEST_F(SettingsTest, ExtensionLeadInsChooseTheirLists) {
  // The lead-in picks the list and is cut from the name. The *Finish line for list 6 comes first,
  // so the entry exists when the non-UI line arrives and takes it as a second option; *Booklet has
  // no such entry and stays in the non-UI list. *InstalledMemory is installable without any group.
  ASSERT_NE(ParseMain("*%KVRUI_Finish Fast/Fast: \"f\"\n"
                      "*%KVRNONUI_Finish Slow/Slow: \"s\"\n"   // joins the list-6 entry
                      "*%KVRNONUI_Booklet True: \"b\"\n"
                      "*%Hidden: yes\n"
                      "*%PS_Setup On: \"s\"\n"
                      "*%DM_DefaultSetup: On\n"
                      "*KVRFlags: 1 2 3\n"
                      "*InstalledMemory 8MB: \"\"\n"),
            0);
  EXPECT_EQ(Names(ListExtUI), (std::vector<std::string>{"*Finish"}));
  EXPECT_EQ(Names(ListExtNonUI), (std::vector<std::string>{"*Booklet", "*Hidden", "*KVRFlags"}));
  EXPECT_EQ(Names(ListHiddenPS), (std::vector<std::string>{"*Setup"}));
  EXPECT_EQ(Names(ListInstallable), (std::vector<std::string>{"*InstalledMemory"}));
  EXPECT_EQ(Entry(ListExtUI, u"*Finish")->options().size(), 2u);
  const CPPDEntry* setup = Entry(ListHiddenPS, u"*Setup");
  // *%PS_Setup and *%DM_DefaultSetup meet in one entry: once the lead-ins and "Default" are gone,
  // both are named *Setup. The first gives the option, the second the default.
  EXPECT_EQ(setup->options().size(), 1u);
  ASSERT_NE(setup->defaultStatement(), nullptr);
}

TEST_F(SettingsTest, ExtensionKeysAreNamedByTheirOptionKeyword) {
  // For these keys the main keyword gives the key type and the option keyword gives the entry
  // name, so several ranges can stand side by side. "Scale" has no asterisk because the option is
  // written without one. Constraints are the exception: they are named by their main keyword and
  // collect in one entry.
  ASSERT_NE(ParseMain("*KVRRange Scale/Scale: (25;400;1;100;0): \"s\"\n"
                      "*KVRFloatRange Gamma: (0.5;2;0.1;1;0): \"g\"\n"
                      "*%Range Darkness: (1;9;1;5;0): \"d\"\n"
                      "*KVRJobNote Note/Note: 127: c\n"
                      "*StringSoup Soup: 100: c\n"
                      "*MixedMedia Media: 3;4: c\n"
                      "*UIConstraints: *Duplex DuplexNoTumble *MediaType Transparency\n"
                      "*NonUIConstraints: *A B\n"
                      "*UIConstraints: *MediaType Transparency *Duplex DuplexNoTumble\n"),
            0);
  struct Expected {
    int list;
    std::u16string name;
    int32_t keyType;
  } expected[] = {
      {ListExtUI, u"Scale", KT_RANGE},          {ListExtUI, u"Gamma", KT_FLOAT_RANGE},
      {ListGeneral, u"Darkness", KT_RANGE},     {ListExtUI, u"Note", KT_NOTE},
      {ListGeneral, u"Soup", KT_STRING_SET},    {ListGeneral, u"Media", KT_MIXED_MEDIA},
      {ListGeneral, u"*UIConstraints", KT_CONSTRAINTS},
      {ListGeneral, u"*NonUIConstraints", KT_CONSTRAINTS},
  };
  for (const Expected& e : expected) {
    const CPPDEntry* entry = Entry(e.list, e.name);
    ASSERT_NE(entry, nullptr) << Narrow(e.name);
    EXPECT_EQ(entry->keyType(), e.keyType) << Narrow(e.name);
  }
  EXPECT_EQ(Entry(ListExtUI, u"Scale")->translation(), u"Scale");
  // The range statement itself is the entry's one value; its head and code are not split up at
  // this stage.
  EXPECT_EQ(Entry(ListExtUI, u"Scale")->values().size(), 1u);
  ASSERT_NE(settings_.uiConstraintsEntry(), nullptr);
  EXPECT_EQ(settings_.uiConstraintsEntry(), Entry(ListGeneral, u"*UIConstraints"));
  // The second *UIConstraints line still joins the first although a *NonUIConstraints line stands
  // between them.
  EXPECT_EQ(settings_.uiConstraintsEntry()->values().size(), 2u);
  EXPECT_EQ(settings_.nonUIConstraintsEntry(), Entry(ListGeneral, u"*NonUIConstraints"));
}

TEST_F(SettingsTest, JudgesStatements) {
  ASSERT_NE(ParseMain("*ModelName: \"A\"\n"
                      "*ModelName: \"B\"\n"           // duplicate
                      "*OpenUI *X: PickOne\n"
                      "*OpenUI *X: PickOne\n"         // may repeat
                      "*CloseUI: *X\n"
                      "*PageSize A4: \"a\"\n"
                      "*PageSize A4: \"a\"\n"         // takes an option: no duplicate
                      "*PageSize: \"a\"\n"            // no option
                      "*Include: notquoted.ppd\n"     // wrong form: kept, not followed
                      "*Unknown: x\n"
                      "*NickName: Unquoted\n"         // wrong form
                      "*NickName: \"Quoted\"\n"),     // duplicate of the first NickName
            0);
  // A bad statement is marked, not removed, so all twelve lines are present. The unquoted
  // *NickName has the wrong form and still counts as the first of its keyword, which makes the
  // quoted one a duplicate.
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{ST_OK, ST_DUPLICATE, ST_OK, ST_OK, ST_OK, ST_OK, ST_OK,
                                              ST_NO_OPTION, ST_TYPE_MISMATCH, ST_OK,
                                              ST_TYPE_MISMATCH, ST_DUPLICATE}));
  // asked also records names that have no source, so a missing name proves that no attempt was
  // made to read it.
  for (const auto& asked : store_->asked) EXPECT_NE(asked.first, u"notquoted.ppd");
  // Invalid statements are filed by their base keyword like any plain key.
  EXPECT_NE(Entry(ListGeneral, u"*Include"), nullptr);
}

TEST_F(SettingsTest, DuplicatesCountAcrossParseCalls) {
  Add(u"main.ppd", "*ModelName: \"A\"\n");
  Add(u"ext", "*ModelName: \"B\"\n*ShortNickName: \"C\"\n");
  // The order of the two calls decides which *ModelName is the first and which the duplicate.
  // Statuses are set while parsing, so no entries need to be built.
  ASSERT_NE(settings_.Parse(u"main.ppd"), 0);
  ASSERT_NE(settings_.Parse(u"ext"), 0);
  EXPECT_EQ(Statuses(), (std::vector<int32_t>{ST_OK, ST_DUPLICATE, ST_OK}));
}

TEST_F(SettingsTest, OffOptionIsNamedExactly) {
  // The comparison is case-sensitive: "none" is passed over and "None" found behind it, while
  // *Staple, with only "none", has no off option. "False" does not count either, so *Punch gets
  // "Off".
  ASSERT_NE(ParseMain("*OpenUI *Duplex: PickOne\n*Duplex none: \"\"\n*Duplex None: \"\"\n"
                      "*Duplex DuplexNoTumble: \"\"\n*CloseUI: *Duplex\n"
                      "*OpenUI *Staple: PickOne\n*Staple none: \"\"\n*CloseUI: *Staple\n"
                      "*OpenUI *Punch: Boolean\n*Punch False: \"\"\n*Punch Off: \"\"\n*CloseUI: *Punch\n"),
            0);
  const CPPDEntry* duplex = Entry(ListUI, u"*Duplex");
  ASSERT_NE(duplex->offOption(), nullptr);
  EXPECT_EQ(duplex->offOption()->option, u"None");
  EXPECT_EQ(Entry(ListUI, u"*Staple")->offOption(), nullptr);
  EXPECT_EQ(Entry(ListUI, u"*Punch")->offOption()->option, u"Off");
}

TEST_F(SettingsTest, QueriesAndParametersJoinTheirKey) {
  ASSERT_NE(ParseMain("*OpenUI *Duplex: PickOne\n*Duplex None: \"\"\n*CloseUI: *Duplex\n"
                      "*?Duplex: \"q\"\n"
                      "*CustomPageSize True: \"c\"\n"
                      "*ParamCustomPageSize Width: 1 points 0 100\n"
                      "*ParamCustomPageSize Height: 2 points 0 100\n"),
            0);
  const CPPDEntry* query = Entry(ListUI, u"*Duplex");
  ASSERT_NE(query, nullptr);
  // The query stands after the block: it goes to the list of its own row.
  EXPECT_EQ(query->queryStatement(), settings_.statements()[3].get());
  const CPPDEntry* custom = Entry(ListGeneral, u"*CustomPageSize");
  ASSERT_NE(custom, nullptr);
  // Both *ParamCustomPageSize lines are attached to *CustomPageSize as parameters, apart from its
  // option True.
  EXPECT_EQ(custom->params().size(), 2u);
  EXPECT_EQ(custom->options().size(), 1u);
}

TEST_F(SettingsTest, MissingSourceAddsNothingAndSucceeds) {
  // An absent source counts as an empty one: the nonzero result says only that nothing failed, not
  // that anything was read.
  EXPECT_NE(settings_.Parse(u"absent.ppd"), 0);
  EXPECT_TRUE(settings_.statements().empty());
}

TEST_F(SettingsTest, LongLineAtStatementStartEndsTheFile) {
  // The overlong *B line stops the reading quietly, so *C is never reached and only *A remains,
  // but Parse still reports success.
  EXPECT_NE(ParseMain("*A: x\n*B: " + std::string(300, 'y') + "\n*C: z\n"), 0);
  EXPECT_EQ(settings_.statements().size(), 1u);
}

TEST_F(SettingsTest, LongLineInsideQuotedValueFailsTheParse) {
  // The same 300 characters inside an open quote are a failure, since the value of *B can no
  // longer be completed. *A, read before it, stays.
  EXPECT_EQ(ParseMain("*A: x\n*B: \"y\n" + std::string(300, 'y') + "\"\n*C: z\n"), 0);
  EXPECT_EQ(settings_.statements().size(), 1u);
}

TEST_F(SettingsTest, QuotedValueOpenAtTheEndIsDropped) {
  // The end of the file inside a quote discards the unfinished *B without failing, unlike an
  // overlong line in the same place.
  EXPECT_NE(ParseMain("*A: x\n*B: \"never closed\nmore\n"), 0);
  EXPECT_EQ(settings_.statements().size(), 1u);
}

TEST_F(SettingsTest, JunkAfterAMultiLineQuoteFailsAndKeepsEarlierStatements) {
  EXPECT_EQ(ParseMain("*A: x\n*B: \"y\nz\" junk\n*C: z\n"), 0);
  ASSERT_EQ(settings_.statements().size(), 1u);
  EXPECT_EQ(settings_.statements()[0]->keyword, u"*A");
  // The statement that stopped the reading is named, with its source and line.
  ASSERT_EQ(settings_.notes().size(), 1u);
  EXPECT_EQ(settings_.notes()[0].note.kind, RN_FAILED);
  EXPECT_EQ(settings_.notes()[0].note.keyword, u"*B");
  EXPECT_EQ(settings_.notes()[0].note.line, 2);
  EXPECT_EQ(settings_.sources()[settings_.notes()[0].sourceIndex], u"main.ppd");
}

// One font line with text behind its quote no longer costs the whole description.
TEST_F(SettingsTest, JunkAfterAOneLineQuoteIsRecoveredOrDropped) {
  Add(u"inc.ppd", "*X: 1\n*PageSize A4: \"a4\" junk\n");
  // Text behind a one-line quote is handled by keyword: the *Font line is kept with its value read
  // as a string, the *PageSize line in the included source is dropped. Either way reading goes on
  // with the next line.
  ASSERT_NE(ParseMain("*A: x\n*Font Garamond: \"(501.008)\" ExtendedRoman ROM\n"
                      "*Include: \"inc.ppd\"\n*C: z\n"),
            0);
  std::vector<std::string> keywords;
  for (const auto& statement : settings_.statements()) keywords.push_back(Narrow(statement->keyword));
  // *Include is followed and leaves no statement of its own; *X stands in its place.
  EXPECT_EQ(keywords, (std::vector<std::string>{"*A", "*Font", "*X", "*C"}));
  EXPECT_EQ(settings_.statements()[1]->status, ST_OK);
  EXPECT_EQ(settings_.statements()[3]->sourceLine, 4);
  ASSERT_EQ(settings_.notes().size(), 2u);
  EXPECT_EQ(settings_.notes()[0].note.kind, RN_READ_AS_STRING);
  EXPECT_EQ(settings_.notes()[0].note.line, 2);
  EXPECT_EQ(settings_.sources()[settings_.notes()[0].sourceIndex], u"main.ppd");
  EXPECT_EQ(settings_.notes()[1].note.kind, RN_DROPPED);
  EXPECT_EQ(settings_.notes()[1].note.keyword, u"*PageSize");
  EXPECT_EQ(settings_.notes()[1].note.line, 2);
  EXPECT_EQ(settings_.sources()[settings_.notes()[1].sourceIndex], u"inc.ppd");
}

TEST_F(SettingsTest, IncludesAreReadInPlace) {
  Add(u"inc.ppd", "*InInclude: 1\n*Include: \"inner.ppd\"\n");
  Add(u"inner.ppd", "*InInner: 2\n");
  // The missing source is skipped and *After is still read. The order of the names shows that an
  // included text is read completely, its own includes too, before the line after the *Include.
  ASSERT_NE(ParseMain("*Before: 0\n*Include: \"inc.ppd\"\n*Include: \"missing.ppd\"\n*After: 3\n"), 0);
  EXPECT_EQ(Names(ListGeneral),
            (std::vector<std::string>{"*Before", "*InInclude", "*InInner", "*After"}));
}

TEST_F(SettingsTest, SelfIncludingDescriptionsAreReadOnce) {
  Add(u"a.ppd", "*InA: 1\n*Include: \"b.ppd\"\n");
  Add(u"b.ppd", "*InB: 2\n*Include: \"a.ppd\"\n*Include: \"b.ppd\"\n");
  // main.ppd names itself, a.ppd leads to b.ppd, and b.ppd names both a.ppd and itself. Each of
  // these backward includes is ignored while the named source is still being read, which leaves
  // one statement from a.ppd and one from b.ppd.
  Add(u"main.ppd", "*Include: \"main.ppd\"\n*Include: \"a.ppd\"\n");
  ASSERT_NE(settings_.Parse(u"main.ppd"), 0);
  ASSERT_EQ(settings_.statements().size(), 2u);
  EXPECT_EQ(settings_.statements()[0]->keyword, u"*InA");
  EXPECT_EQ(settings_.statements()[1]->keyword, u"*InB");
}

// Sources that include one another several times each are read at most
// kMaxSourcesPerParse times in all, instead of a number that grows without bound.
TEST_F(SettingsTest, SourcesReadByOneParseAreBounded) {
  // Each source includes the next three times, so f0 to f9 alone would mean 1 + 3 + 9 + ... +
  // 19683 = 29524 readings. None includes itself, directly or in a circle, so the check for such
  // circles does not help here.
  for (int i = 0; i < 10; ++i) {
    std::string text = Level(i);
    for (int copy = 0; copy < 3; ++copy) text += Include(i + 1);
    Add(Source(i), text);
  }
  ASSERT_NE(settings_.Parse(u"f0"), 0);
  // Each reading adds one source and one *Level statement, repeats of a name included, so both
  // sizes equal the number of readings. The absent f10 adds to neither.
  EXPECT_EQ(settings_.sources().size(), static_cast<size_t>(kMaxSourcesPerParse));
  EXPECT_EQ(settings_.statements().size(), static_cast<size_t>(kMaxSourcesPerParse));
  // The bound is per Parse: the extension gets its own.
  Add(u"ext", "*Ext: 1\n");
  ASSERT_NE(settings_.Parse(u"ext"), 0);
  EXPECT_EQ(settings_.statements().back()->keyword, u"*Ext");
}

TEST_F(SettingsTest, IncludeNestingIsBounded) {
  // f0 includes f1 includes f2 ... each a different source.
  const int chain = kMaxIncludeDepth + 5;
  // The chain is longer than the limit and its names all differ, so only the depth can stop it.
  for (int i = 0; i < chain; ++i) Add(Source(i), Level(i) + Include(i + 1));
  ASSERT_NE(settings_.Parse(u"f0"), 0);
  // f0 itself is at depth 0, hence one more than the limit. The include that would go deeper is
  // skipped and Parse still succeeds.
  EXPECT_EQ(settings_.statements().size(), static_cast<size_t>(kMaxIncludeDepth + 1));
}

}  // namespace
}  // namespace PPDParser
