/*
 * Reads statements through one plug-in instance per source, judges them and sorts them into
 * entries. Parse recurses into includes and appends to statements_ in reading order; the new
 * statements are judged only when that reading has ended. BuildEntries then walks them once,
 * tracking the open group and the open UI block to choose where each belongs. A language
 * selection, by contrast, takes effect during reading, because later lines and includes depend on
 * it.
 */
#include "ppd/settings.h"

#include <new>
#include <optional>

#include "ppd/file_io_plugin.h"
#include "ppd/funct_io.h"
#include "ppd/include_path.h"
#include "ppd/io_plugin.h"
#include "ppd/language.h"
#include "ppd/statement_reader.h"

namespace PPDParser {
namespace {

// Has a row, carries an option keyword where the row asks for one, and has the value
// form of the row. Includes and language selections are followed only when valid.
bool IsValid(const PPDStatement& statement) {
  const KeywordInfo* row = statement.info;
  if (row == nullptr) return false;
  if (row->takesOption && statement.option.empty()) return false;
  return statement.valueType == row->expectedType;
}

int32_t GroupList(std::u16string_view groupName) {
  if (groupName == u"InstallableOptions") return ListInstallable;
  if (groupName == u"DriverProperties") return ListDriver;
  return ListUI;
}

}  // namespace

CPPDSettings::CPPDSettings(CBaseFileIOPlugIn* plugInMaker) {
  if (plugInMaker) {
    plugIn_ = plugInMaker->CreateInstance(nullptr, 0);
  } else {
    plugIn_ = std::make_unique<CFileIOPlugIn>();
  }
}

CPPDSettings::~CPPDSettings() {
  // Entries point at statements: drop them first.
  for (EntryList& entries : lists_) entries.clear();
  statements_.clear();
}

void CPPDSettings::SetLanguage(int32_t codePage, int32_t langId, const char16_t* langCode) {
  codePage_ = codePage;
  langId_ = langId;
  langCode_ = langCode;
}

int CPPDSettings::Parse(const char16_t* name, CBaseFileIOPlugIn* plugIn) {
  // Only statements from this call are judged below. statementByCode_ is kept between calls, so a
  // keyword in an extension can be a duplicate of one in the main description.
  size_t first = statements_.size();
  int result = 0;
  sourcesThisParse_ = 0;
  try {
    result = ReadSource(name ? std::u16string(name) : std::u16string(), plugIn);
  } catch (const std::bad_alloc&) {
    // The exception skips the pop_back in ReadSource; links left behind would make a later Parse
    // take those sources for ones still being read and skip them.
    reading_.clear();
    result = 0;
  }
  for (size_t i = first; i < statements_.size(); ++i) Judge(*statements_[i]);
  return result;
}

bool CPPDSettings::OnChain(const ChainLink& link) const {
  for (const ChainLink& reading : reading_) {
    const bool same = link.hasIdentity && reading.hasIdentity ? link.identity == reading.identity
                                                              : link.name == reading.name;
    if (same) return true;
  }
  return false;
}

int CPPDSettings::ReadSource(const std::u16string& name, CBaseFileIOPlugIn* plugIn) {
  CBaseFileIOPlugIn* maker = plugIn ? plugIn : plugIn_.get();
  if (maker == nullptr) return 0;
  // langId_ is the language in force now, so an include that follows a language selection is asked
  // for in that language.
  std::unique_ptr<CBaseFileIOPlugIn> instance =
      maker->CreateInstance(name.c_str(), static_cast<uint16_t>(langId_));
  if (!instance) return 0;
  // Declared after the instance, so the stream (which closes it) goes first.
  CFunctIO stream(instance.get());
  if (!stream.Prepare()) return 0;
  // A source that cannot be opened adds nothing and counts as read.
  if (!stream.opened()) return 1;

  ChainLink link;
  link.name = name;
  link.hasIdentity = instance->Identity(&link.identity);
  if (OnChain(link)) return 1;  // a source that includes itself is read once
  // Once the link is pushed, a normal exit must pass the pop_back below; the early returns all
  // come before this line.
  reading_.push_back(link);
  ++sourcesThisParse_;
  const int32_t sourceIndex = static_cast<int32_t>(sources_.size());
  sources_.push_back(name);

  int result = 1;
  ReadNote note;
  while (stream.status() == IO_OK) {
    std::unique_ptr<PPDStatement> statement;
    result = ReadStatement(*this, stream, &statement, &note);
    if (note.kind == RN_READ_AS_STRING || note.kind == RN_DROPPED) {
      notes_.push_back({note, sourceIndex});
    }
    if (result == 0) break;
    if (!statement) continue;
    statement->sourceIndex = sourceIndex;

    bool valid = IsValid(*statement);
    int32_t code = statement->info ? statement->info->code : 0;
    if (valid && code == KC_INCLUDE) {
      std::optional<std::u16string> path = MakeIncludePath(statement->value, name);
      // The outermost source is link 1. With 16 links the include is still read and becomes the
      // 17th; its own includes are then skipped.
      if (path && static_cast<int>(reading_.size()) <= kMaxIncludeDepth &&
          sourcesThisParse_ < kMaxSourcesPerParse) {
        ReadSource(*path, plugIn);  // an include that cannot be read is ignored
      }
      // A valid include leaves no statement behind, whether or not it was read; an invalid one is
      // stored and judged like the rest.
      continue;
    }
    // Runs before duplicates are judged, so a repeated language statement can still change the
    // language.
    if (valid && code == KC_LANGUAGE_VERSION) SelectLanguage(*this, statement->value.c_str());
    statements_.push_back(std::move(statement));
  }
  reading_.pop_back();
  // A failed read that has used up the input is a normal end of the source.
  if (result == 0 && stream.status() == IO_NO_MORE_DATA) result = 1;
  // The statement that stops a source that still had data fails the Parse: name it.
  if (result == 0) notes_.push_back({note, sourceIndex});
  return result;
}

void CPPDSettings::Judge(PPDStatement& statement) {
  const KeywordInfo* row = statement.info;
  statement.status = ST_OK;
  if (row == nullptr) return;
  // A reference into the table, so the last line updates the slot. For a keyword that may not
  // repeat, the first statement keeps the slot even when it is itself marked with an error; a
  // later well-formed one is still ST_DUPLICATE.
  PPDStatement*& earlier = statementByCode_[row->code];
  bool repeats = row->category == 1 || row->takesOption;
  if (!repeats && earlier != nullptr) {
    statement.status = ST_DUPLICATE;
  } else if (row->takesOption && statement.option.empty()) {
    statement.status = ST_NO_OPTION;
  } else if (statement.valueType != row->expectedType) {
    statement.status = ST_TYPE_MISMATCH;
  }
  if (repeats || earlier == nullptr) earlier = &statement;
}

CPPDEntry* CPPDSettings::FindOrMakeEntry(std::u16string_view name, int32_t keyType, int32_t list) {
  // Names mostly come normalised already (a statement's base keyword, an option):
  // build the normalised text only when there is a lead to replace.
  std::u16string rebuilt;
  std::u16string_view normalised = name;
  if (LeadKindOf(name) != PK_NONE) {
    rebuilt = BaseKeyword(name, nullptr);
    normalised = rebuilt;
  }
  auto find = [&](int32_t index) -> CPPDEntry* {
    const auto it = entryIndex_[index].find(normalised);
    return it == entryIndex_[index].end() ? nullptr : it->second;
  };
  if (list < 0 || list >= kEntryListCount) list = ListNone;
  // A non-UI key joins a UI entry of the same name if one exists by now; a non-UI entry made
  // earlier stays where it is.
  if (list == ListExtNonUI && find(ListExtUI) != nullptr) list = ListExtUI;
  if (CPPDEntry* entry = find(list)) return entry;
  // keyType is used only here; when an entry was found above, it is ignored.
  lists_[list].push_back(std::make_unique<CPPDEntry>(normalised, keyType));
  CPPDEntry* entry = lists_[list].back().get();
  // The key must view the entry's own name, because normalised may view the local text that dies
  // on return.
  entryIndex_[list].emplace(entry->name(), entry);
  return entry;
}

int CPPDSettings::BuildEntries() {
  try {
    CPPDStmtInfo table;
    int32_t group = ListGeneral;
    CPPDEntry* openUI = nullptr;
    for (const std::unique_ptr<PPDStatement>& owned : statements_) {
      PPDStatement* statement = owned.get();
      // A statement with any other status gets code 0: it opens or closes nothing, and is filed in
      // the open block or under its base keyword.
      int32_t code = (statement->info && statement->status == ST_OK) ? statement->info->code : 0;
      int32_t keyType = KT_OPTION;
      std::u16string_view name = statement->baseKeyword();
      switch (code) {
        case KC_OPEN_GROUP:
          // Groups do not nest: an open inside another group is ignored, and the first close
          // returns to ListGeneral.
          if (group == ListGeneral) group = GroupList(statement->value);
          continue;
        case KC_CLOSE_GROUP:
          group = ListGeneral;
          continue;
        case KC_OPEN_SUB_GROUP:
        case KC_CLOSE_SUB_GROUP:
          continue;
        case KC_CLOSE_UI:
          openUI = nullptr;
          continue;
        case KC_OPEN_UI: {
          // While a block is open, a further open starts nothing new; its statement joins that
          // block.
          if (openUI == nullptr) {
            int32_t target = group == ListGeneral ? statement->info->list : group;
            const KeywordInfo* optionRow = table.Lookup(statement->option);
            // The option's own row wins over the group, and the group over the list of the opening
            // statement's row. In group ListInstallable (2), an option whose row says 5 goes to
            // list 5, and one whose row says 0 to list 2.
            if (optionRow && optionRow->list != 0) target = optionRow->list;
            openUI = FindOrMakeEntry(statement->option, KT_OPTION, target);
          }
          openUI->AddStatement(statement);
          continue;
        }
        case KC_RANGE:
        case KC_UNIT_RANGE:
          keyType = KT_RANGE;
          name = statement->option;
          break;
        case KC_FLOAT_RANGE:
          keyType = KT_FLOAT_RANGE;
          name = statement->option;
          break;
        case KC_JOB_NOTE:
          keyType = KT_NOTE;
          name = statement->option;
          break;
        case KC_STRING_SOUP:
          keyType = KT_STRING_SET;
          name = statement->option;
          break;
        case KC_MIXED_MEDIA:
          keyType = KT_MIXED_MEDIA;
          name = statement->option;
          break;
        case KC_UI_CONSTRAINTS:
        case KC_NON_UI_CONSTRAINTS:
          keyType = KT_CONSTRAINTS;
          break;
        default:
          break;
      }
      // An open block takes the statement whatever name and keyType were chosen above.
      CPPDEntry* entry = openUI;
      if (entry == nullptr) {
        int32_t target = statement->listIndex != 0 ? statement->listIndex : group;
        entry = FindOrMakeEntry(name, keyType, target);
      }
      entry->AddStatement(statement);
      // The first entry to receive such a constraint is the one remembered.
      if (code == KC_UI_CONSTRAINTS && uiConstraintsEntry_ == nullptr) uiConstraintsEntry_ = entry;
      if (code == KC_NON_UI_CONSTRAINTS && nonUIConstraintsEntry_ == nullptr) {
        nonUIConstraintsEntry_ = entry;
      }
    }
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

}  // namespace PPDParser
