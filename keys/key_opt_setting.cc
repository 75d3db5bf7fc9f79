#include "keys/key_opt_setting.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <new>
#include <string>
#include <typeinfo>

#include "keys/option_util.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"
#include "ppd/key_list_view.h"
#include "support/str_convert.h"

namespace keys {

using model::SoupSlotID;

namespace {

// The option keywords (0 to 32767) already taken from one record. A short record is
// searched again for a keyword whose low six bits some earlier keyword shared (the
// keywords of one record are mostly neighbouring pool slots, so that is rare); a long one
// keeps a bit per possible keyword, so that a record of thousands of options still costs
// one step per option.
class KeywordSet {
 public:
  // Up to 32 keywords fit in the array without an allocation; above that, 4096 bytes of cleared
  // bits are allocated.
  explicit KeywordSet(uint32_t capacity) {
    if (capacity > kShort) bits_ = std::make_unique<std::bitset<32768>>();
  }

  // Adds keyword, at most capacity times; false when it was there already.
  bool Insert(int16_t keyword) {
    // The keyword must not be negative: converted to size_t it would be far out of range, and test
    // would throw.
    if (bits_) {
      if (bits_->test(static_cast<size_t>(keyword))) return false;
      bits_->set(static_cast<size_t>(keyword));
      return true;
    }
    // Keywords 5 and 69 share the low bits 5, so after 5 the keyword 69 causes a search, is not
    // found and is added. A clear bit proves the keyword new without a search.
    const uint64_t bit = uint64_t{1} << (keyword & 63);
    if ((lowBits_ & bit) != 0 &&
        std::find(few_.begin(), few_.begin() + count_, keyword) != few_.begin() + count_) {
      return false;
    }
    lowBits_ |= bit;
    // There is no bounds check; the array holds out only because Insert is called at most capacity
    // times, and capacity is at most 32 here.
    few_[count_++] = keyword;
    return true;
  }

 private:
  static constexpr uint32_t kShort = 32;
  // Left uninitialised; only the first count_ entries may be read.
  std::array<int16_t, kShort> few_;
  uint32_t count_ = 0;
  uint64_t lowBits_ = 0;  // bit k: some keyword taken has k as its low six bits
  std::unique_ptr<std::bitset<32768>> bits_;
};

}  // namespace

std::unique_ptr<CKeyBaseSetting> CKeyOptSetting::Create(model::CBaseSoup*,
                                                        const PPDParser::KeyRecord& record) {
  // A record that is not an option record gives null. The pool is not needed, as only slots are
  // stored.
  const std::optional<PPDParser::OptionRecordView> options = record.AsOption();
  if (!options) return nullptr;
  return std::unique_ptr<CKeyBaseSetting>(new (std::nothrow) CKeyOptSetting(
      SoupSlotID(record.nameId()), SoupSlotID(options->defaultId())));
}

std::unique_ptr<model::CKeySetting> CKeyOptSetting::MakePrototype(SoupSlotID key,
                                                                  SoupSlotID option) {
  return std::unique_ptr<CKeySetting>(new (std::nothrow) CKeyOptSetting(key, option));
}

std::unique_ptr<model::CKeySetting> CKeyOptSetting::Clone() const {
  return std::unique_ptr<CKeySetting>(new (std::nothrow) CKeyOptSetting(*this));
}

const char16_t* CKeyOptSetting::GetInvocation(model::CfgView* cfg) const {
  if (cfg == nullptr || cfg->GetPool() == nullptr || !optionSlot_.valid()) return nullptr;
  return COptionUtil(cfg->GetPool(), cfg->GetOptionForest()).GetOptionValue(keySlot_, optionSlot_);
}

uint32_t CKeyOptSetting::GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const {
  const char16_t* invocation = GetInvocation(cfg);
  if (invocation == nullptr || *invocation == u'\0') return 0;
  // Counts the NUL: "abc" needs 4, so a count of 3 gives 0 with nothing written.
  const size_t needed = std::char_traits<char16_t>::length(invocation) + 1;
  if (needed > UINT32_MAX) return 0;
  if (out == nullptr) return static_cast<uint32_t>(needed);
  if (count < needed) return 0;
  std::copy_n(invocation, needed, out);
  return static_cast<uint32_t>(needed);
}

uint32_t CKeyOptSetting::GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const {
  const char16_t* invocation = GetInvocation(cfg);
  if (invocation == nullptr || *invocation == u'\0') return 0;
  char* converted = nullptr;
  // The size is known only after conversion, so a size query converts as well. A null cfg has
  // already left above, because GetInvocation returns null for it.
  const uint32_t needed = support::Convert(support::StrConvert(cfg->GetOutputCodePage()), converted,
                                           invocation, 0, /*detect_bom=*/true);
  if (needed == 0) return 0;
  const std::unique_ptr<char[]> owned(converted);
  if (out == nullptr) return needed;
  if (size < needed) return 0;
  std::copy_n(converted, needed, out);
  return needed;
}

bool CKeyOptSetting::LoadOptions(const PPDParser::KeyRecord* record,
                                 std::vector<model::COptData>* out, int32_t) const {
  if (record == nullptr || out == nullptr) return false;
  return AppendOptions(*record, out);
}

bool CKeyOptSetting::AppendOptions(const PPDParser::KeyRecord& record,
                                   std::vector<model::COptData>* out) {
  const std::optional<PPDParser::OptionRecordView> options = record.AsOption();
  if (!options) return false;
  const SoupSlotID key(record.nameId());
  KeywordSet seen(options->slotCount());
  out->reserve(out->size() + options->slotCount());
  for (uint32_t i = 0; i < options->slotCount(); ++i) {
    const PPDParser::OptionSlot slot = options->Slot(i);
    if (slot.keyword < 0 || !seen.Insert(slot.keyword)) continue;
    const SoupSlotID option(slot.keyword);
    const SoupSlotID translation = slot.translation < 0 ? option : SoupSlotID(slot.translation);
    const SoupSlotID value(slot.value);
    const SoupSlotID flag_text = slot.flagText < 0 ? value : SoupSlotID(slot.flagText);
    out->emplace_back(&MakePrototype, key, option, translation, value, flag_text);
  }
  return true;
}

CKeyOptSetting::OptionMaker CKeyOptSetting::DeferredOptionMaker(const CKeyBaseSetting& setting) {
  return typeid(setting) == typeid(CKeyOptSetting) ? &RecordOptions : nullptr;
}

bool CKeyOptSetting::RecordOptions(const void* source, uint32_t size,
                                   std::vector<model::COptData>* out) {
  if (out == nullptr) return false;
  const std::optional<PPDParser::KeyRecord> record = PPDParser::KeyRecord::FromBytes(source, size);
  if (!record) return true;
  return UnlessOutOfMemory(false, [&] {
    AppendOptions(*record, out);
    return true;
  });
}

bool CKeyOptSetting::LoadSlotList(const PPDParser::KeyRecord* record, std::vector<int32_t>* out,
                                  int32_t) const {
  if (record == nullptr || out == nullptr) return false;
  const std::optional<PPDParser::OptionRecordView> options = record->AsOption();
  if (!options) return false;
  // Ids are appended in record order as they stand, with duplicates and negative ones kept, unlike
  // in LoadOptions.
  for (uint32_t i = 0; i < options->valueCount(); ++i) out->push_back(options->ValueId(i));
  return true;
}

}  // namespace keys
