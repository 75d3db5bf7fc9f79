/*
 * Copies a proxy by cloning the setting already held; reading setting_ directly keeps copying from
 * making one.
 */
#include "model/key_data.h"

namespace model {

CKeyProxy::CKeyProxy(const CKeyProxy& other)
    : setting_(other.setting_ ? other.setting_->Clone() : nullptr) {}

CKeyProxy& CKeyProxy::operator=(const CKeyProxy& other) {
  if (this != &other) {
    setting_.reset();
    if (other.setting_) setting_ = other.setting_->Clone();
  }
  return *this;
}

}  // namespace model
