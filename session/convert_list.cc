#include "session/convert_list.h"

#include <memory>
#include <string>

#include "config/cfg_settings.h"
#include "model/key_forest.h"
#include "model/key_setting.h"
#include "session/held_configuration.h"
#include "session/lock_order.h"

namespace session {
namespace {

// A field that the library filled: its text up to the NUL, or up to the field's end when
// the library left no NUL in it (never read past the field).
std::u16string FieldText(const char16_t* field, size_t capacity) {
  size_t length = 0;
  while (length < capacity && field[length] != u'\0') ++length;
  return std::u16string(field, length);
}

// "*" and name without its spaces; empty for an empty name.
std::u16string KeywordOf(const std::u16string& name) {
  std::u16string keyword;
  if (name.empty()) return keyword;
  keyword.push_back(u'*');
  for (char16_t c : name) {
    if (c != u' ') keyword.push_back(c);
  }
  return keyword;
}

// Puts into batch the setting that element's value gives the key its name names.
void ConvertElement(const QDKeyVal& element, config::Pool& pool, model::KVCache& defaults,
                    model::OptionForest& forest, model::KVCache& batch) {
  const std::u16string name = FieldText(element.Name(), QDKeyVal::kNameCapacity);
  const std::u16string value = FieldText(element.Value(), QDKeyVal::kValueCapacity);
  const std::u16string keyword = KeywordOf(name);
  if (keyword.empty()) return;
  const model::SoupSlotID slot = pool.Intern(keyword.c_str());
  if (!slot.valid()) return;
  const model::CKeySetting* prototype = defaults.Get(slot);
  if (prototype == nullptr) return;
  std::unique_ptr<model::CKeySetting> setting = prototype->Clone();
  if (setting != nullptr && setting->SetText(&pool, &forest, name.c_str(), value.c_str())) {
    batch.Put(setting.get());
  }
}

}  // namespace

int ConvertList(CBiDiConnection& session, model::KVCache* batch, const QDObList* list,
                const int* wellKnownIds, int idCount) {
  // The option context against which values are set: the keys of every key-list block.
  model::OptionForest forest;
  HeldConfiguration configuration(session.ppdPath());
  config::CfgSettings* settings = configuration.get();
  config::Pool* pool = nullptr;
  model::KVCache* defaults = nullptr;
  if (settings != nullptr) {
    pool = settings->GetPool();
    defaults = settings->GetDefaults();
    for (int index = 0; index < 7; ++index) settings->FillKeyForest(index, &forest);
  }
  if (pool == nullptr || defaults == nullptr || batch == nullptr || list == nullptr) return 0;

  OrderedLock hold(session.lock(), LockLevel::kSession);
  for (int i = 0; wellKnownIds != nullptr && i < idCount; ++i) {
    const model::SoupSlotID slot = pool->GetWellKnownSlot(wellKnownIds[i], 1);
    if (slot.valid()) batch->Put(defaults->Get(slot));  // Put ignores a missing default
  }
  for (QDObListNode* position = list->Head(); position != nullptr;) {
    const auto* element = static_cast<const QDKeyVal*>(QDObList::Next(position));
    if (element != nullptr) ConvertElement(*element, *pool, *defaults, forest, *batch);
  }
  return 1;
}

}  // namespace session
