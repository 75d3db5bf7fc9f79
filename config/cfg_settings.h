// CfgSettings: the configuration of one printer description (a PPD file together with
// the extension resource in the module beside it). It owns the description's string
// pool, the default setting of every key (a KVCache) and the key/option forest, all
// derived from thirteen byte blocks:
//
//    0..6  key lists (entry lists 1, 2, 3, 5, 4, 6, 7)     10  the string pool
//    7..9  default settings of the keys of blocks 3, 4, 5  11  page-size constraints
//                                                          12  print-size constraints
//
// The blocks come from parsing the description (Build) or from the cache file beside it
// (cache_file.h), which is reused while the description's modification time is
// unchanged. Loading is lazy: nothing is read until GetPool or GetDefaults is first
// called. The cache file is rewritten through a temporary file in the same directory that
// is renamed over the old one, so readers never see a torn file; a file whose header,
// length, checks or block forms are wrong is treated like a stale one and rebuilt.
//
// The files beside the description are used only when they may be trusted
// (platform/beside_file.h): a cache file or extension module of another user, a symbolic
// link or anything but a regular file is neither read nor replaced, and the configuration
// is then built and served from memory. No cache file is written for a description that
// is not a regular file (such a description is refused: it cannot be built) or whose cache
// file would be the description itself. What was passed over, and why, is kept in
// sideFileNotes() for the tools.
//
// A configuration is made and owned by the configuration manager and used only by the
// thread that holds it. The plug-ins belong to the manager; the configuration owns its
// blocks, pool, defaults and forest.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/cache_file.h"
#include "model/cfg_view.h"
#include "model/key_forest.h"
#include "model/kv_cache.h"
#include "model/str_soup.h"
#include "platform/beside_file.h"

namespace keys {
class KeySettingFactory;
}  // namespace keys

namespace platform {
class ResourceModule;
}  // namespace platform

namespace PPDParser {
class CBaseFileIOPlugIn;
class CFileIOPlugIn;
class CPPDSettings;
}  // namespace PPDParser

namespace config {

using Pool = model::CStrSoupTmplt<model::LessSensitive>;

// The most strings a pool may hold so that every slot fits a block's signed 16-bit
// identifiers, with none of them mistaken for the missing-text value.
inline constexpr uint32_t kMaxBlockStrings = 32767;

// The order in which the key-list blocks are made and read: a later block's setting for
// a key replaces an earlier one.
inline constexpr std::array<int, 7> kKeyListOrder = {0, 1, 2, 5, 3, 4, 6};
inline constexpr int kPoolBlock = 10;
inline constexpr int kPageSizeBlock = 11;
inline constexpr int kPrintSizeBlock = 12;

class CfgSettings : public model::CfgView {
 public:
  // Unconfigured (every operation answers null or 0) when ppdPath is empty or null or
  // there is no cache-file plug-in. extensionName and extensionPlugIn are used together
  // or not at all.
  CfgSettings(const char16_t* ppdPath, PPDParser::CBaseFileIOPlugIn* ppdPlugIn,
              PPDParser::CFileIOPlugIn* cachePlugIn, const char16_t* extensionName,
              PPDParser::CBaseFileIOPlugIn* extensionPlugIn);
  ~CfgSettings() override;

  CfgSettings(const CfgSettings&) = delete;
  CfgSettings& operator=(const CfgSettings&) = delete;

  // Reads the extension resource `extensionName` (type "PPD") from the module file at
  // modulePath, loaded by each build when it may be trusted beside the description and is
  // a PE image within platform::kMaxModuleSize; otherwise the description has no extension.
  // Replaces an extension given to the constructor.
  void SetExtensionModule(const char16_t* modulePath, const char16_t* extensionName);

  // A file beside the description that was passed over, and why.
  struct SideFileNote {
    std::string path;    // UTF-8
    std::string reason;  // one line of text
    bool operator==(const SideFileNote&) const = default;
  };
  const std::vector<SideFileNote>& sideFileNotes() const { return notes_; }

  // The pool, loaded from block 10 (from the cache file or a build); null when it cannot
  // be had. Once the pool holds strings it is returned without further reading; a block
  // 10 read from the cache file is dropped once the pool is loaded from it.
  Pool* GetPool() override;
  // The default settings, with the key forest built from blocks 0 to 6; null when they
  // cannot be had. An option key's options are made the first time the forest is asked
  // for them (until then they are read from the key-list block that the configuration
  // keeps), so the forest is used, like the rest, only by the thread holding the
  // configuration.
  model::KVCache* GetDefaults();
  // Adds the keys of key-list block index (0 to 6), when present, to forest (not to the
  // configuration's own); 1 on success, else 0.
  int FillKeyForest(int index, model::OptionForest* forest);

  // CfgView for the key family.
  model::OptionForest* GetOptionForest() override;
  const model::CKeySetting* GetKeySetting(model::SoupSlotID key) override;
  int32_t GetOutputCodePage() const override { return codePage_; }

  // The steps of loading. Build makes all thirteen blocks from the sources; LoadBlock
  // takes block index from the cache file, which it reads with the first block (up to
  // the end of the pool, or whole for a rule block) and keeps until the blocks that
  // loading needs are taken, so that the others cost no further system call; SaveCache
  // writes the file; BuildModel fills the defaults and the forest from the key-list blocks.
  int Build();
  int LoadBlock(int index);
  int SaveCache();
  int BuildModel();
  // Makes the key setting of every record of key-list block index; puts it into cache and
  // its key data and options into forest (either may be null), the options made at once.
  // 0 when the block is absent or not a key-list block.
  int ParseKeyList(int index, model::KVCache* cache, model::OptionForest* forest);

  bool configured() const { return configured_; }
  const std::u16string& ppdPath() const { return ppdPath_; }
  int32_t codePage() const { return codePage_; }
  int32_t langId() const { return langId_; }
  model::SoupSlotID languageSlot() const { return languageSlot_; }
  const CacheHeader& cacheHeader() const { return cacheHeader_; }
  // Block index, or null when absent; its size in bytes.
  const uint8_t* block(int index) const;
  uint32_t blockSize(int index) const;
  // Replaces block index with data of size bytes (null data: the block becomes absent).
  void SetBlock(int index, std::unique_ptr<uint8_t[]> data, uint32_t size);

  // The pool, defaults and forest as they stand, without loading: for the constraint
  // resolution, which runs inside Build.
  Pool& pool() { return pool_; }
  model::KVCache& defaults() { return defaults_; }
  model::OptionForest& keyForest() { return keyForest_; }

  // What loading has done so far, for tools and tests.
  struct Counters {
    int blocksLoaded = 0;   // blocks read from the cache file
    int builds = 0;         // builds attempted
    int cacheWrites = 0;    // cache files written
  };
  const Counters& counters() const { return counters_; }

 private:
  // A block's bytes and the buffer that holds them: a block of its own, or a share of
  // the cache file's image, which the blocks and the pool taken from it read in place.
  struct Block {
    std::shared_ptr<const uint8_t[]> owner;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
  };

  // The cache file as last read: its decoded header and its bytes from the end of the
  // header up to the end of the blocks asked for, kept only while blocks that loading
  // needs (0 to 6 and 10) remain to be taken from it. The blocks and the pool taken keep
  // the bytes alive.
  struct CacheImage {
    CacheHeader header;
    std::shared_ptr<uint8_t[]> bytes;  // the file's bytes from offset kCacheHeaderSize
    uint32_t length = 0;  // the file's length read, header included: all of it, or the
                          // part before the rule blocks
  };

  // The description's modification time, 0 when it cannot be read or the description is
  // not a regular file (no cache file is then read or written); TimeOf gives it from facts
  // already taken.
  int64_t PpdTime() const;
  static int64_t TimeOf(const platform::FileFacts& facts) {
    return facts.regular ? facts.modified : 0;
  }
  // The facts of the description; false when it cannot be examined.
  bool PpdFacts(platform::FileFacts* facts) const;
  // Whether the cache file's name is the description's own (the description ends in the
  // cache extension); notes it.
  bool CacheIsDescription();
  // Notes a file passed over (once per path and reason).
  void Note(const std::u16string& path, std::string reason);
  void NoteBeside(const std::u16string& path, platform::BesideFile state, uint32_t owner,
                  const char* what);
  // The extension module, when there is one that may be used.
  std::unique_ptr<platform::ResourceModule> LoadExtensionModule();
  // Reads count bytes at offset of the open cache file.
  static bool ReadAt(platform::FileHandle file, uint64_t offset, uint8_t* out, uint32_t count);
  // Reads the cache file into image_ when it is current, whole and, after an earlier
  // block, the same file; false (and image_ left null) otherwise. For a block up to the
  // pool, only the part before the rule blocks is read, as only the tools ask for those.
  bool ReadCacheFile(int index);
  // Block index of the cache file, read into image_ first when it is not held there, and
  // checked (its check and its form); null when it cannot be had. A held block index is
  // dropped once the file has one to offer. The bytes stay in image_, which the next
  // ReleaseCacheImage may drop; taking them counts as a load.
  const uint8_t* TakeFromImage(int index, uint32_t* size);
  // Holds block index as the bytes at data in image_'s buffer.
  void ShareFromImage(int index, const uint8_t* data, uint32_t size);
  // Drops image_ once every block that loading needs is present.
  void ReleaseCacheImage();
  void FreeBlocks();
  // Whether the key-list blocks name only strings the pool holds (block_form.h).
  bool KeyListsNameOnlyPoolStrings() const;
  // ParseKeyList with the factory of a whole model. With deferOptions, an option key's
  // options are left in its record (forest->SetKey with a maker) and made when first asked
  // for: only for the configuration's own forest, whose blocks SetBlock and FreeBlocks
  // change only after making every deferred list.
  int ParseKeyList(int index, keys::KeySettingFactory& factory, model::KVCache* cache,
                   model::OptionForest* forest, bool deferOptions);
  int MakeKeyListBlocks(const PPDParser::CPPDSettings& settings);
  int BuildBlocks(PPDParser::CPPDSettings& settings);
  void MakeDefaultsBlock(int source, int target);
  int WriteCacheFile(const CacheHeader& header);

  CacheHeader cacheHeader_;
  Pool pool_;
  model::KVCache defaults_;
  model::OptionForest keyForest_;
  bool configured_ = false;
  std::array<Block, kBlockCount> blocks_;
  std::unique_ptr<CacheImage> image_;  // null when no file is held
  std::u16string ppdPath_;
  PPDParser::CBaseFileIOPlugIn* ppdPlugIn_;
  const char16_t* extensionName_;
  PPDParser::CBaseFileIOPlugIn* extensionPlugIn_;
  PPDParser::CFileIOPlugIn* cachePlugIn_;
  std::u16string modulePath_;  // empty: the extension (if any) comes from extensionPlugIn_
  std::u16string extensionNameCopy_;
  std::vector<SideFileNote> notes_;
  int32_t codePage_ = 3;
  int32_t langId_ = 0;
  model::SoupSlotID languageSlot_;
  Counters counters_;
};

}  // namespace config
