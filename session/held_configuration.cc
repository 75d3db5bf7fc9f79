/*
 * Keeps the configuration level recorded from before the acquire until after the release.
 */
#include "session/held_configuration.h"

#include "config/cfg_settings_manager.h"

namespace session {

HeldConfiguration::HeldConfiguration(const char16_t* ppdPath) : ppdPath_(ppdPath) {
  LockOrderEnter(LockLevel::kConfiguration);
  configuration_ = config::CfgSettingsManager::AcquireConfiguration(ppdPath);
}

HeldConfiguration::~HeldConfiguration() {
  if (configuration_ != nullptr) {
    // Only the pointer was stored, so the caller's path must still be alive here.
    config::CfgSettingsManager::ReleaseConfiguration(ppdPath_, configuration_);
  }
  LockOrderLeave(LockLevel::kConfiguration);
}

}  // namespace session
