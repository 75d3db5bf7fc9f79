// CfgView: what a key setting reads from the configuration it belongs to. The
// configuration (config/) implements it; the key family sees the configuration only
// through it, which keeps the keys below the configuration layer.
//
// Every pointer returned is borrowed from the configuration and stays valid while the
// caller holds the configuration.
#pragma once

#include <cstdint>

#include "model/key_setting.h"
#include "model/soup_slot_id.h"

namespace model {

class CfgView {
 public:
  virtual ~CfgView() = default;

  // The configuration's string pool, or null when it has none.
  virtual CBaseSoup* GetPool() = 0;
  // The key/option forest: option records by key slot and option slot; may be null.
  virtual OptionForest* GetOptionForest() = 0;
  // The key table: the current setting of the key, or null when the key has none.
  virtual const CKeySetting* GetKeySetting(SoupSlotID key) = 0;
  // The code page of every 8-bit output.
  virtual int32_t GetOutputCodePage() const = 0;
};

}  // namespace model
