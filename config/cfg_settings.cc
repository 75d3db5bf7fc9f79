#include "config/cfg_settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "config/block_form.h"
#include "config/block_interner.h"
#include "config/constraint_resolution.h"
#include "keys/key_factory.h"
#include "keys/key_opt_setting.h"
#include "model/opt_constraints.h"
#include "model/well_known_keys.h"
#include "platform/beside_file.h"
#include "platform/file.h"
#include "platform/resource_module.h"
#include "ppd/file_io_plugin.h"
#include "ppd/key_list_view.h"
#include "ppd/res_io_plugin.h"
#include "ppd/settings.h"

namespace config {
namespace {

// The entry list that each key-list block holds.
constexpr std::array<int, 7> kBlockList = {
    PPDParser::ListGeneral, PPDParser::ListInstallable, PPDParser::ListDriver,
    PPDParser::ListUI,      PPDParser::ListHiddenPS,    PPDParser::ListExtUI,
    PPDParser::ListExtNonUI};

// Default-settings blocks: (source key-list block, target block), in the order made.
constexpr std::array<std::pair<int, int>, 3> kDefaultsBlocks = {{{5, 9}, {3, 7}, {4, 8}}};

std::unique_ptr<uint8_t[]> Allocate(uint32_t size) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

bool IsKeyListBlock(int index) { return index >= 0 && index <= 6; }

// How much of the cache file to read for block index: for a block that loading needs (up
// to the pool), the file up to the end of the last of those; the whole file otherwise. The
// blocks' offsets were checked against the file's length when the header was decoded.
uint32_t ImageLength(const CacheHeader& header, int index) {
  if (index > kPoolBlock) return header.totalSize;
  uint64_t end = kCacheHeaderSize;
  for (int i = 0; i <= kPoolBlock; ++i) {
    const CacheEntry& entry = header.entries[i];
    if (entry.size != 0) end = std::max(end, uint64_t{entry.offset} + entry.size);
  }
  return static_cast<uint32_t>(std::min<uint64_t>(end, header.totalSize));
}

// How many names the writer tries for its temporary file before it gives up.
constexpr int kTemporaryAttempts = 8;

// The type of the extension resource in a module.
constexpr char16_t kExtensionType[] = u"PPD";

const char* BesideReason(platform::BesideFile state) {
  switch (state) {
    case platform::BesideFile::kSymbolicLink: return "is a symbolic link";
    case platform::BesideFile::kNotRegular: return "is not a regular file";
    case platform::BesideFile::kUnreadable: return "cannot be read";
    default: return "is owned by another user";
  }
}

// A name in path's folder for the temporary file that replaces it: path, ".~" and eight
// random hexadecimal digits, with path's file name cut (and then the digits) as far as
// needed to keep the name within the plug-in's limit. It never equals path, whose
// extension holds no "~". Empty when the folder leaves no room for ".~" and one digit.
std::u16string TemporaryName(const std::u16string& path) {
  static constexpr char16_t kDigits[] = u"0123456789abcdef";
  constexpr size_t kLimit = PPDParser::CFileIOPlugIn::kMaxNameLength;
  const size_t separator = path.find_last_of(u"/\\");
  const size_t folder = separator == std::u16string::npos ? 0 : separator + 1;
  if (folder + 3 > kLimit) return std::u16string();
  const size_t room = kLimit - folder;  // for the temporary file's own name
  const size_t digits = std::min<size_t>(8, room - 2);
  const size_t kept = std::min(path.size() - folder, room - 2 - digits);
  uint32_t value = std::random_device()();
  std::u16string name = path.substr(0, folder + kept) + u".~";
  for (size_t i = 0; i < digits; ++i, value >>= 4) name.push_back(kDigits[value & 0xF]);
  return name;
}

}  // namespace

CfgSettings::CfgSettings(const char16_t* ppdPath, PPDParser::CBaseFileIOPlugIn* ppdPlugIn,
                         PPDParser::CFileIOPlugIn* cachePlugIn, const char16_t* extensionName,
                         PPDParser::CBaseFileIOPlugIn* extensionPlugIn)
    : ppdPlugIn_(ppdPlugIn),
      extensionName_(extensionPlugIn ? extensionName : nullptr),
      extensionPlugIn_(extensionName ? extensionPlugIn : nullptr),
      cachePlugIn_(cachePlugIn) {
  if (ppdPath != nullptr) ppdPath_ = ppdPath;
  configured_ = !ppdPath_.empty() && cachePlugIn_ != nullptr;
}

CfgSettings::~CfgSettings() = default;

const uint8_t* CfgSettings::block(int index) const {
  return index >= 0 && index < kBlockCount ? blocks_[index].data : nullptr;
}

uint32_t CfgSettings::blockSize(int index) const {
  return block(index) != nullptr ? blocks_[index].size : 0;
}

void CfgSettings::SetBlock(int index, std::unique_ptr<uint8_t[]> data, uint32_t size) {
  if (index < 0 || index >= kBlockCount) return;
  // The forest's deferred option lists are made from the key-list blocks' records.
  if (IsKeyListBlock(index)) keyForest_.MakeDeferredOptions();
  blocks_[index].size = data ? size : 0;
  blocks_[index].data = data.get();
  blocks_[index].owner = std::move(data);
}

void CfgSettings::ShareFromImage(int index, const uint8_t* data, uint32_t size) {
  blocks_[index] = Block{image_->bytes, data, size};
}

void CfgSettings::FreeBlocks() {
  keyForest_.MakeDeferredOptions();
  for (Block& block : blocks_) block = Block();
  image_.reset();
}

bool CfgSettings::PpdFacts(platform::FileFacts* facts) const {
  return platform::ExamineFile(platform::Utf8Path(ppdPath_), facts);
}

int64_t CfgSettings::PpdTime() const {
  platform::FileFacts facts;
  return PpdFacts(&facts) ? TimeOf(facts) : 0;
}

void CfgSettings::SetExtensionModule(const char16_t* modulePath, const char16_t* extensionName) {
  if (modulePath == nullptr || extensionName == nullptr || *modulePath == u'\0') return;
  modulePath_ = modulePath;
  extensionNameCopy_ = extensionName;
  extensionName_ = extensionNameCopy_.c_str();
  extensionPlugIn_ = nullptr;
}

void CfgSettings::Note(const std::u16string& path, std::string reason) {
  SideFileNote note{platform::Utf8Path(path), std::move(reason)};
  if (std::find(notes_.begin(), notes_.end(), note) == notes_.end()) notes_.push_back(note);
}

void CfgSettings::NoteBeside(const std::u16string& path, platform::BesideFile state,
                             uint32_t owner, const char* what) {
  std::string reason = std::string(what) + " " + BesideReason(state);
  if (state == platform::BesideFile::kForeignOwner) {
    reason += " (uid " + std::to_string(owner) +
              "), not by the description's owner, root or this process's user";
  }
  Note(path, reason);
}

bool CfgSettings::CacheIsDescription() {
  if (!cachePlugIn_->name() || *cachePlugIn_->name() != ppdPath_) return false;
  Note(ppdPath_, "no cache file: its name would be the description's own; kept in memory");
  return true;
}

std::unique_ptr<platform::ResourceModule> CfgSettings::LoadExtensionModule() {
  platform::FileFacts ppd;
  if (!PpdFacts(&ppd)) return nullptr;
  platform::BesideFile state = platform::BesideFile::kAbsent;
  uint32_t owner = 0;
  const platform::FileHandle file =
      platform::OpenBesideFile(platform::Utf8Path(modulePath_), ppd.owner, &state, &owner);
  if (file == platform::kInvalidFileHandle) {
    if (state != platform::BesideFile::kAbsent) {
      NoteBeside(modulePath_, state, owner, "extension module not used: it");
    }
    return nullptr;
  }
  platform::ModuleRefusal why = platform::ModuleRefusal::kNone;
  std::unique_ptr<platform::ResourceModule> module = platform::ResourceModule::LoadOpen(file, &why);
  platform::CloseFile(file);
  if (why == platform::ModuleRefusal::kTooLarge) {
    Note(modulePath_, "extension module not used: larger than " +
                          std::to_string(platform::kMaxModuleSize) + " bytes");
  } else if (why == platform::ModuleRefusal::kNotImage) {
    Note(modulePath_, "extension module not used: not a PE image");
  } else if (why == platform::ModuleRefusal::kUnreadable) {
    Note(modulePath_, "extension module not used: it cannot be read");
  }
  return module;
}

Pool* CfgSettings::GetPool() {
  if (!configured_) return nullptr;
  if (pool_.GetCount() > 0) return &pool_;
  if (block(kPoolBlock) == nullptr) {
    uint32_t size = 0;
    if (const uint8_t* bytes = TakeFromImage(kPoolBlock, &size)) {
      ShareFromImage(kPoolBlock, bytes, size);
    } else {
      if (!Build()) return nullptr;
      SaveCache();
      // The build filled the pool with the very strings its block holds.
      if (pool_.GetCount() > 0) return &pool_;
      if (block(kPoolBlock) == nullptr) return nullptr;
    }
  }
  // The pool reads its texts where the block holds them and keeps the block's buffer.
  const Block& held = blocks_[kPoolBlock];
  if (!pool_.Load(held.owner, held.data, held.size)) return nullptr;
  SetBlock(kPoolBlock, nullptr, 0);
  ReleaseCacheImage();
  return &pool_;
}

model::KVCache* CfgSettings::GetDefaults() {
  if (!configured_) return nullptr;
  if (!defaults_.empty()) return &defaults_;
  bool allPresent = true;
  bool built = false;
  for (int index : kKeyListOrder) {
    if (block(index) == nullptr && !LoadBlock(index)) {
      // A failed build leaves every block absent, so building again for the next block
      // could only fail the same way.
      if (!Build()) return nullptr;
      SaveCache();
      built = true;
    }
    allPresent = allPresent && block(index) != nullptr;
  }
  if (!allPresent || GetPool() == nullptr) return nullptr;
  if (!built && !KeyListsNameOnlyPoolStrings()) {
    // The cache file's key lists name strings its pool lacks: it is damaged, and all of
    // it (the pool too) is made again from the description.
    pool_.Clear();
    if (!Build()) return nullptr;
    SaveCache();
    built = true;
  }
  // A build has made the model from these blocks already.
  if (!built && !BuildModel()) return nullptr;
  return &defaults_;
}

bool CfgSettings::KeyListsNameOnlyPoolStrings() const {
  const uint32_t count = static_cast<uint32_t>(pool_.GetCount());
  for (int index : kKeyListOrder) {
    if (!NamesOnlyPoolStrings(block(index), blockSize(index), count)) return false;
  }
  return true;
}

int CfgSettings::FillKeyForest(int index, model::OptionForest* forest) {
  if (!configured_ || forest == nullptr || !IsKeyListBlock(index) || block(index) == nullptr) {
    return 0;
  }
  return ParseKeyList(index, nullptr, forest);
}

model::OptionForest* CfgSettings::GetOptionForest() {
  return configured_ ? &keyForest_ : nullptr;
}

const model::CKeySetting* CfgSettings::GetKeySetting(model::SoupSlotID key) {
  return configured_ ? defaults_.Get(key) : nullptr;
}

int CfgSettings::BuildModel() {
  defaults_.Clear();
  keyForest_.Clear();
  // A default per record at most; a key in several blocks keeps one.
  size_t records = 0;
  for (int index : kKeyListOrder) {
    PPDParser::KeyListView view;
    if (block(index) != nullptr && view.Open(block(index), blockSize(index))) {
      records += view.recordCount();
    }
  }
  defaults_.Reserve(records);
  // One factory for all the blocks: it asks the pool for the special keywords once.
  keys::KeySettingFactory factory(&pool_);
  int result = 1;
  for (int index : kKeyListOrder) {
    if (!ParseKeyList(index, factory, &defaults_, &keyForest_, /*deferOptions=*/true)) result = 0;
  }
  return result;
}

int CfgSettings::ParseKeyList(int index, model::KVCache* cache, model::OptionForest* forest) {
  keys::KeySettingFactory factory(&pool_);
  return ParseKeyList(index, factory, cache, forest, /*deferOptions=*/false);
}

int CfgSettings::ParseKeyList(int index, keys::KeySettingFactory& factory, model::KVCache* cache,
                              model::OptionForest* forest, bool deferOptions) {
  if (!IsKeyListBlock(index)) return 0;
  PPDParser::KeyListView view;
  if (block(index) == nullptr || !view.Open(block(index), blockSize(index))) return 0;
  for (uint32_t i = 0; i < view.recordCount(); ++i) {
    const std::optional<PPDParser::KeyRecord> record = view.Record(i);
    if (!record) continue;
    std::unique_ptr<keys::CKeyBaseSetting> setting = factory.Create(*record);
    if (!setting) continue;
    if (forest != nullptr) {
      const model::SoupSlotID key = setting->GetKeySlot();
      const int16_t translation = record->translationId();
      const model::CKeyData data(key, translation < 0 ? key : model::SoupSlotID(translation),
                                 model::SoupSlotID(record->thirdId()));
      // The options stay in the record, which the block keeps, until they are asked for.
      const keys::CKeyOptSetting::OptionMaker maker =
          deferOptions ? keys::CKeyOptSetting::DeferredOptionMaker(*setting) : nullptr;
      if (maker != nullptr) {
        forest->SetKey(key, data, maker, record->data(), record->size());
      } else {
        // A list of the record's own, sized for it, that the forest takes over whole.
        std::vector<model::COptData> options;
        setting->LoadOptions(&*record, &options, record->thirdId());
        forest->SetKey(key, data, std::move(options));
      }
    }
    // The setting made for the record is the one the cache keeps.
    if (cache != nullptr) cache->Adopt(std::move(setting));
  }
  return 1;
}

int CfgSettings::Build() {
  if (!configured_) return 0;
  ++counters_.builds;
  PPDParser::CPPDSettings settings(ppdPlugIn_);
  FreeBlocks();
  const bool poolWasEmpty = pool_.GetCount() == 0;
  if (BuildBlocks(settings)) return 1;
  // A build that fails part way leaves nothing behind that a later call could mistake
  // for a loaded model: no block, no default, no key, and no string it added itself.
  FreeBlocks();
  defaults_.Clear();
  keyForest_.Clear();
  if (poolWasEmpty) pool_.Clear();
  return 0;
}

int CfgSettings::BuildBlocks(PPDParser::CPPDSettings& settings) {
  // A description that exists but is not a regular file (a directory, a FIFO, a device)
  // is no description: it is refused rather than read as an empty one.
  platform::FileFacts ppd;
  if (PpdFacts(&ppd) && !ppd.regular) return 0;
  if (!settings.Parse(ppdPath_.c_str(), nullptr)) return 0;
  if (!modulePath_.empty()) {
    // The module is held only while its resource is read.
    std::unique_ptr<platform::ResourceModule> module = LoadExtensionModule();
    PPDParser::CResIOPlugIn resources;
    resources.Init(nullptr, module.get(), kExtensionType, nullptr, 0);
    if (!settings.Parse(extensionName_, &resources)) return 0;
  } else if (extensionName_ != nullptr && !settings.Parse(extensionName_, extensionPlugIn_)) {
    return 0;
  }
  if (!settings.BuildEntries() || settings.langCode() == nullptr) return 0;
  const model::SoupSlotID language = pool_.Intern(settings.langCode());
  if (!language.valid()) return 0;

  if (!MakeKeyListBlocks(settings)) return 0;
  if (!BuildModel()) return 0;

  model::ConstraintForest constraints;
  if (!ResolveConstraints(*this, settings, constraints)) return 0;
  MakePageSizeBlock(*this, kPageSizeBlock, constraints, model::kWkPrintSize, model::kWkPageSize);
  MakePageSizeBlock(*this, kPrintSizeBlock, constraints, model::kWkPageSize, model::kWkPrintSize);
  // Every text of the blocks is in the pool by now. A pool that outgrew the blocks'
  // identifiers has left some texts unnamed, so the description is refused as a whole.
  if (pool_.GetCount() > kMaxBlockStrings) return 0;

  const uint32_t poolSize = pool_.Serialize(nullptr, 0);
  if (poolSize != 0) {
    std::unique_ptr<uint8_t[]> data = Allocate(poolSize);
    if (data) {
      const uint32_t written = pool_.Serialize(data.get(), poolSize);
      SetBlock(kPoolBlock, std::move(data), written);
    }
  }
  for (const auto& [source, target] : kDefaultsBlocks) MakeDefaultsBlock(source, target);

  codePage_ = settings.codePage();
  langId_ = settings.langId();
  languageSlot_ = language;
  return 1;
}

int CfgSettings::MakeKeyListBlocks(const PPDParser::CPPDSettings& settings) {
  for (int index : kKeyListOrder) {
    const int list = kBlockList[index];
    BlockInterner interner(pool_);
    const uint32_t size = settings.WriteListBlock(list, &BlockInterner::Identify, &interner, nullptr, 0);
    if (size == 0) return 0;
    std::unique_ptr<uint8_t[]> data = Allocate(size);
    if (!data) return 0;
    interner.Rewind();
    const uint32_t written =
        settings.WriteListBlock(list, &BlockInterner::Identify, &interner, data.get(), size);
    if (written == 0 || written > size) return 0;
    SetBlock(index, std::move(data), written);
  }
  return pool_.GetCount() <= kMaxBlockStrings;
}

void CfgSettings::MakeDefaultsBlock(int source, int target) {
  PPDParser::KeyListView view;
  if (block(source) == nullptr || !view.Open(block(source), blockSize(source))) return;
  std::vector<const model::CKeySetting*> settings;
  for (uint32_t i = 0; i < view.recordCount(); ++i) {
    const std::optional<PPDParser::KeyRecord> record = view.Record(i);
    if (!record) continue;
    const model::CKeySetting* setting = defaults_.Get(model::SoupSlotID(record->nameId()));
    if (setting != nullptr) settings.push_back(setting);
  }
  // String-set settings write their strings through a pool made for this one block.
  std::unique_ptr<Pool> privatePool;
  if (view.typeCount(4) > 0) privatePool = std::make_unique<Pool>();
  model::CBaseSoup* pool = privatePool ? privatePool.get() : &pool_;

  uint64_t total = 0;
  for (const model::CKeySetting* setting : settings) total += setting->GetBinary(pool, nullptr, 0);
  if (total == 0 || total > UINT32_MAX) return;
  std::unique_ptr<uint8_t[]> data = Allocate(static_cast<uint32_t>(total));
  if (!data) return;
  uint32_t at = 0;
  for (const model::CKeySetting* setting : settings) {
    const uint32_t room = static_cast<uint32_t>(total) - at;
    at += std::min(room, setting->GetBinary(pool, data.get() + at, room));
  }
  SetBlock(target, std::move(data), static_cast<uint32_t>(total));
}

int CfgSettings::LoadBlock(int index) {
  if (!configured_ || index < 0 || index >= kBlockCount) return 0;
  uint32_t size = 0;
  const uint8_t* bytes = TakeFromImage(index, &size);
  if (bytes == nullptr) return 0;
  ShareFromImage(index, bytes, size);
  ReleaseCacheImage();
  return 1;
}

const uint8_t* CfgSettings::TakeFromImage(int index, uint32_t* size) {
  if (!configured_ || index < 0 || index >= kBlockCount) return nullptr;
  // A block past the part of the file read so far (a rule block after the pool) takes
  // the whole file.
  if (image_ && image_->header.entries[index].size != 0 &&
      uint64_t{image_->header.entries[index].offset} + image_->header.entries[index].size >
          image_->length) {
    image_.reset();
  }
  if (!image_ && !ReadCacheFile(index)) return nullptr;
  const CacheHeader& header = image_->header;
  const CacheEntry& entry = header.entries[index];
  // The decoded header keeps every entry inside the file; checked again where it is used.
  if (entry.size == 0 || entry.offset < kCacheHeaderSize ||
      uint64_t{entry.offset} + entry.size > image_->length) {
    return nullptr;
  }
  SetBlock(index, nullptr, 0);
  const uint8_t* bytes = image_->bytes.get() + (entry.offset - kCacheHeaderSize);
  if ((header.hasChecks && BlockCheck(bytes, entry.size) != header.blockChecks[index]) ||
      !IsWellFormedBlock(index, bytes, entry.size)) {
    return nullptr;
  }
  cacheHeader_ = header;
  codePage_ = header.codePage;
  langId_ = header.langId;
  languageSlot_ = model::SoupSlotID(header.languageSlot);
  ++counters_.blocksLoaded;
  *size = entry.size;
  return bytes;
}

bool CfgSettings::ReadAt(platform::FileHandle file, uint64_t offset, uint8_t* out,
                         uint32_t count) {
  uint32_t read = 0;
  return platform::ReadFileAt(file, static_cast<int64_t>(offset), out, count, &read) &&
         read == count;
}

bool CfgSettings::ReadCacheFile(int index) {
  if (!cachePlugIn_->name() || CacheIsDescription()) return false;
  platform::FileFacts ppd;
  if (!PpdFacts(&ppd)) return false;
  const int64_t time = TimeOf(ppd);
  if (time == 0) return false;
  const std::u16string& path = *cachePlugIn_->name();
  if (path.size() > PPDParser::CFileIOPlugIn::kMaxNameLength) return false;
  platform::BesideFile state = platform::BesideFile::kAbsent;
  uint32_t owner = 0;
  platform::FileFacts cache;
  const platform::FileHandle file =
      platform::OpenBesideFile(platform::Utf8Path(path), ppd.owner, &state, &owner, &cache);
  if (file == platform::kInvalidFileHandle) {
    if (state != platform::BesideFile::kAbsent) {
      NoteBeside(path, state, owner, "cache file not used: it");
    }
    return false;
  }
  struct Closer {
    platform::FileHandle file;
    ~Closer() { platform::CloseFile(file); }
  } closer{file};
  // A second name of the description itself (a hard link) is not its cache.
  if (cache.device == ppd.device && cache.inode == ppd.inode) {
    Note(path, "cache file not used: it is the description itself");
    return false;
  }

  uint8_t head[kCacheHeaderSize];
  CacheHeader header;
  if (!ReadAt(file, 0, head, kCacheHeaderSize) || !DecodeCacheHeader(head, &header)) {
    return false;
  }
  if (header.time != time) return false;
  // Blocks of one configuration must come from one file: a file that was replaced since
  // an earlier block was taken may number its strings differently.
  if (cacheHeader_.totalSize != 0 && !(header == cacheHeader_)) return false;
  // A file cut short, or running on past its blocks, is torn: none of it is used, even
  // where the blocks asked for are whole, so that it is rebuilt and written afresh. Its
  // length is known (from the descriptor) before the buffer for it is allocated; a file
  // cut short after that fails the reading of its blocks.
  if (cache.size != header.totalSize) return false;

  const uint32_t length = ImageLength(header, index);
  std::shared_ptr<uint8_t[]> bytes = Allocate(length - kCacheHeaderSize);
  if (!bytes || !ReadAt(file, kCacheHeaderSize, bytes.get(), length - kCacheHeaderSize)) {
    return false;
  }
  image_.reset(new (std::nothrow) CacheImage{header, std::move(bytes), length});
  return image_ != nullptr;
}

void CfgSettings::ReleaseCacheImage() {
  if (block(kPoolBlock) == nullptr && pool_.GetCount() == 0) return;
  for (int index : kKeyListOrder) {
    if (block(index) == nullptr) return;
  }
  image_.reset();
}

int CfgSettings::SaveCache() {
  if (!configured_) return 0;
  std::array<uint32_t, kBlockCount> sizes{};
  std::array<uint16_t, kBlockCount> checks{};
  bool any = false;
  for (int i = 0; i < kBlockCount; ++i) {
    sizes[i] = blockSize(i);
    if (sizes[i] != 0) checks[i] = BlockCheck(block(i), sizes[i]);
    any = any || sizes[i] != 0;
  }
  CacheHeader header;
  if (!any || !LayOutCacheHeader(sizes, checks, &header)) return 0;
  header.time = PpdTime();
  header.codePage = codePage_;
  header.langId = langId_;
  header.languageSlot = languageSlot_.value();
  if (header.time == 0 || !WriteCacheFile(header)) return 0;
  cacheHeader_ = header;
  ++counters_.cacheWrites;
  return 1;
}

// Writes the whole file under a temporary name beside the cache file and renames it over
// the cache file, so that the name always holds either the old or the new file, whole. It is
// not flushed to disk: a file torn by a crash of the system fails the loader's length and
// check tests and is rebuilt.
//
// The file holds texts of the printer description (a password key's default among them),
// so the temporary file is made new (never an existing file or a link planted under its
// name) with no permission that the description lacks, before any byte goes in. A file
// under the cache file's name that may not be trusted is left as it is.
int CfgSettings::WriteCacheFile(const CacheHeader& header) {
  if (!cachePlugIn_->name() || CacheIsDescription()) return 0;
  const std::u16string& path = *cachePlugIn_->name();
  if (path.size() > PPDParser::CFileIOPlugIn::kMaxNameLength) return 0;
  platform::FileFacts ppd;
  if (!PpdFacts(&ppd) || !ppd.regular) return 0;
  const std::string cachePath = platform::Utf8Path(path);
  uint32_t owner = 0;
  const platform::BesideFile state = platform::ExamineBesideFile(cachePath, ppd.owner, &owner);
  if (state != platform::BesideFile::kUsable && state != platform::BesideFile::kAbsent) {
    NoteBeside(path, state, owner, "cache file not replaced: it");
    return 0;
  }
  platform::FileFacts existing;
  if (state == platform::BesideFile::kUsable && platform::ExamineFile(cachePath, &existing) &&
      existing.device == ppd.device && existing.inode == ppd.inode) {
    Note(path, "cache file not replaced: it is the description itself");
    return 0;
  }

  // The name is taken exclusively, with the final mode, and the file is then filled
  // through an instance of the cache plug-in (the file is ours: in a sticky folder nobody
  // else may replace it meanwhile).
  std::u16string temporary;
  std::string temporaryPath;
  platform::FileHandle made = platform::kInvalidFileHandle;
  for (int attempt = 0; attempt < kTemporaryAttempts && made == platform::kInvalidFileHandle;
       ++attempt) {
    temporary = TemporaryName(path);
    if (temporary.empty()) return 0;
    temporaryPath = platform::Utf8Path(temporary);
    made = platform::CreateNewFile(temporaryPath, ppd.mode & 0666);
  }
  if (made == platform::kInvalidFileHandle) return 0;
  platform::CloseFile(made);
  std::unique_ptr<PPDParser::CBaseFileIOPlugIn> out =
      cachePlugIn_->CreateInstance(temporary.c_str(), 0);
  if (!out || out->Open(PPDParser::CBaseIOPlugIn::kModeWrite) == 0) {
    std::remove(temporaryPath.c_str());
    return 0;
  }

  uint8_t bytes[kCacheHeaderSize];
  EncodeCacheHeader(header, bytes);
  bool ok = out->Write(bytes, kCacheHeaderSize) == kCacheHeaderSize;
  for (int i = 0; ok && i < kBlockCount; ++i) {
    if (blockSize(i) != 0) ok = out->Write(block(i), blockSize(i)) == blockSize(i);
  }
  ok = out->Close() != 0 && ok;
  if (ok) ok = std::rename(temporaryPath.c_str(), cachePath.c_str()) == 0;
  if (!ok) std::remove(temporaryPath.c_str());
  return ok ? 1 : 0;
}

}  // namespace config
