#include "keys/key_opt_setting.h"

#include <algorithm>
#include <new>
#include <set>
#include <string>

#include "keys/option_util.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"
#include "ppd/key_list_view.h"
#include "support/str_convert.h"

namespace keys {

using model::SoupSlotID;

std::unique_ptr<CKeyBaseSetting> CKeyOptSetting::Create(model::CBaseSoup*,
                                                        const PPDParser::KeyRecord& record) {
  const std::optional<PPDParser::OptionRecordView> options = record.AsOption();
  if (!options) return nullptr;
  return std::unique_ptr<CKeyBaseSetting>(new (std::nothrow) CKeyOptSetting(
      SoupSlotID(record.nameId()), SoupSlotID(options->defaultId())));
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
  const std::optional<PPDParser::OptionRecordView> options = record->AsOption();
  if (!options) return false;
  const SoupSlotID key(record->nameId());
  std::set<int16_t> seen;
  for (uint32_t i = 0; i < options->slotCount(); ++i) {
    const PPDParser::OptionSlot slot = options->Slot(i);
    if (slot.keyword < 0 || !seen.insert(slot.keyword).second) continue;
    const SoupSlotID option(slot.keyword);
    const SoupSlotID translation = slot.translation < 0 ? option : SoupSlotID(slot.translation);
    const SoupSlotID value(slot.value);
    const SoupSlotID flag_text = slot.flagText < 0 ? value : SoupSlotID(slot.flagText);
    out->emplace_back(std::make_unique<CKeyOptSetting>(key, option), translation, value, flag_text);
  }
  return true;
}

bool CKeyOptSetting::LoadSlotList(const PPDParser::KeyRecord* record, std::vector<int32_t>* out,
                                  int32_t) const {
  if (record == nullptr || out == nullptr) return false;
  const std::optional<PPDParser::OptionRecordView> options = record->AsOption();
  if (!options) return false;
  for (uint32_t i = 0; i < options->valueCount(); ++i) out->push_back(options->ValueId(i));
  return true;
}

}  // namespace keys
