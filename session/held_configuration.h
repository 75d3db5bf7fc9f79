// HeldConfiguration: the configuration of one printer description, acquired from the
// configuration manager for the life of a scope and released at its end. While it is
// held, no other thread can use that configuration, and (checked in debug builds) the
// holding thread takes no other configuration and holds no session lock yet.
#pragma once

#include "config/cfg_settings.h"
#include "session/lock_order.h"

namespace session {

class HeldConfiguration {
 public:
  explicit HeldConfiguration(const char16_t* ppdPath);
  HeldConfiguration(const HeldConfiguration&) = delete;
  HeldConfiguration& operator=(const HeldConfiguration&) = delete;
  ~HeldConfiguration();

  // The configuration, or null when the path names none that could be made.
  config::CfgSettings* get() const { return configuration_; }

 private:
  const char16_t* ppdPath_;
  config::CfgSettings* configuration_;
};

}  // namespace session
