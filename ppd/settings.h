// CPPDSettings: one parsed printer description. It reads a main description and, when
// there is one, an extension (each with the files they include) through input plug-ins,
// keeps every statement in reading order, judges each against the keyword table, and
// then groups the statements into entries (CPPDEntry), one per key, filed in eight lists
// by the group or extension kind they come from. The description also carries its
// language (language.h), which decides the code page its lines are read with.
//
// Owns: its nameless plug-in (the maker of per-source instances), every statement, and
// the entries of all lists. Entries and the two constraint-entry pointers only point at
// statements and entries owned here. Used by one thread; built and discarded within one
// load of a configuration.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ppd/block_format.h"
#include "ppd/entry.h"
#include "ppd/io_plugin.h"
#include "ppd/keyword_table.h"
#include "ppd/statement.h"
#include "ppd/statement_reader.h"

namespace PPDParser {

// The eight entry lists.
enum EntryLists : int32_t {
  ListNone = 0,         // never selected
  ListGeneral = 1,      // keys outside any group
  ListInstallable = 2,  // the group "InstallableOptions", and *InstalledMemory
  ListDriver = 3,       // the group "DriverProperties"
  ListHiddenPS = 4,     // keys read through "*%PS_" and "*%DM_"
  ListUI = 5,           // other groups, *OpenUI blocks outside groups, standard UI keys
  ListExtUI = 6,        // "*%KVRUI_" keys, extension ranges and notes
  ListExtNonUI = 7,     // "*%KVRNONUI_" and other "*%" keys, *KVRFlags, *KVRGroup
};

inline constexpr int kEntryListCount = 8;

// How deep *Include statements may nest. A description that includes itself, directly
// or through others, is not read again while it is being read: a source already on the
// include chain is recognised by its identity (a file's device and inode), however its
// name is spelled.
inline constexpr int kMaxIncludeDepth = 16;

// The most sources one Parse reads, the description itself included. Includes beyond it
// are skipped, like includes that cannot be read: without a bound, files that include
// one another several times each are read a number of times that grows with the
// factorial of their lines.
inline constexpr int kMaxSourcesPerParse = 64;

// The code page a description starts with: the thread's ANSI code page.
inline constexpr int32_t kInitialCodePage = 3;

class CPPDSettings {
 public:
  using EntryList = std::vector<std::unique_ptr<CPPDEntry>>;
  using StatementList = std::vector<std::unique_ptr<PPDStatement>>;

  // A statement that the reader recovered, dropped or failed on (statement_reader.h),
  // with the source it came from.
  struct SourceNote {
    ReadNote note;
    int32_t sourceIndex = 0;  // in sources()
  };

  // The own plug-in is plugInMaker->CreateInstance(null, 0), or a nameless file plug-in
  // without a maker.
  explicit CPPDSettings(CBaseFileIOPlugIn* plugInMaker = nullptr);
  virtual ~CPPDSettings();

  CPPDSettings(const CPPDSettings&) = delete;
  CPPDSettings& operator=(const CPPDSettings&) = delete;

  // Reads the description `name` with its includes through instances made by `plugIn`
  // (or by the own plug-in when null), appends its statements and judges them. May be
  // called again, e.g. for the extension. Returns non-zero for success; a source that
  // cannot be opened adds nothing and still succeeds; 0 when no instance or stream can
  // be made, when a statement is malformed while the input still had data, or when
  // memory runs out. Statements read before a failure stay.
  int Parse(const char16_t* name, CBaseFileIOPlugIn* plugIn = nullptr);

  // Files every statement into an entry of one of the lists. Call once, after the last
  // Parse. Returns 1 (0 only when memory runs out).
  int BuildEntries();

  // Compiled entry blocks (list_block.cc, constraint_block.cc; layout in block_format.h).
  // Size-then-fill: with out null, the size the block may need (never less than the
  // filled block). WriteListBlock gives 0 for a list index outside 0 to 7 or without
  // identify or context; with out given but size below 42 + 4 per entry, that figure.
  // WriteConstraintBlock gives 0 without identify or context; with size below 50, 50.
  // Otherwise the block is written and its size returned; a result above size means
  // that the buffer was too small and holds no block.
  uint32_t WriteListBlock(int listIndex, IdentifyFn identify, void* context, void* out,
                          uint32_t size) const;
  uint32_t WriteConstraintBlock(IdentifyFn identify, void* context, void* out,
                                uint32_t size) const;

  int32_t codePage() const { return codePage_; }
  int32_t langId() const { return langId_; }
  const char16_t* langCode() const { return langCode_; }
  // Used by SelectLanguage; `langCode` must be a text that outlives the settings.
  void SetLanguage(int32_t codePage, int32_t langId, const char16_t* langCode);

  const StatementList& statements() const { return statements_; }
  // The names of the sources read, in the order they were opened, across all Parse
  // calls (a source that could not be opened is not among them); a statement's
  // sourceIndex points here.
  const std::vector<std::u16string>& sources() const { return sources_; }
  // Every statement read again as a string value or dropped, and the statement that
  // made a Parse fail, in reading order.
  const std::vector<SourceNote>& notes() const { return notes_; }
  // The entries of list `index` (0 to 7).
  const EntryList& list(int index) const { return lists_.at(index); }
  CPPDEntry* uiConstraintsEntry() const { return uiConstraintsEntry_; }
  CPPDEntry* nonUIConstraintsEntry() const { return nonUIConstraintsEntry_; }

 private:
  // A source on the include chain: its identity when its kind has one, else its name.
  struct ChainLink {
    std::u16string name;
    bool hasIdentity = false;
    SourceIdentity identity;
  };

  int ReadSource(const std::u16string& name, CBaseFileIOPlugIn* plugIn);
  bool OnChain(const ChainLink& link) const;
  void Judge(PPDStatement& statement);
  CPPDEntry* FindOrMakeEntry(std::u16string_view name, int32_t keyType, int32_t list);

  std::unique_ptr<CBaseFileIOPlugIn> plugIn_;
  CPPDEntry* uiConstraintsEntry_ = nullptr;
  CPPDEntry* nonUIConstraintsEntry_ = nullptr;
  // Per keyword code, the statement the duplicate rule compares with.
  std::array<PPDStatement*, kKeywordTableRows> statementByCode_{};
  StatementList statements_;
  std::array<EntryList, kEntryListCount> lists_;
  // Per list, its entries by name (the names are the entries' own, which never move).
  std::array<std::unordered_map<std::u16string_view, CPPDEntry*>, kEntryListCount> entryIndex_;
  int32_t codePage_ = kInitialCodePage;
  int32_t langId_ = 0;
  const char16_t* langCode_ = u"en";
  // The sources being read, the outermost first: the include chain.
  std::vector<ChainLink> reading_;
  // Sources the current Parse has opened and read (or is reading).
  int sourcesThisParse_ = 0;
  std::vector<std::u16string> sources_;
  std::vector<SourceNote> notes_;
};

}  // namespace PPDParser
