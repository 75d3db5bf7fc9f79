// A test plug-in that serves printer descriptions from memory by name, the way a module
// serves resources, and records every instance it is asked for (name and language).
#pragma once

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/last_error.h"
#include "ppd/io_plugin.h"

namespace PPDParser {

// The instance a test makes without a name serves only as a maker, since Open refuses it;
// CreateInstance hands out the readable instances, and all of them share one Store.
class MemoryPlugIn : public CBaseFileIOPlugIn {
 public:
  struct Store {
    std::map<std::u16string, std::string> sources;
    std::vector<std::pair<std::u16string, uint16_t>> asked;  // CreateInstance calls with a name
  };

  explicit MemoryPlugIn(std::shared_ptr<Store> store, const char16_t* name = nullptr)
      : store_(std::move(store)), name_(name ? name : u""), named_(name != nullptr) {}

  // The text is copied at opening, so replacing a source in the store later does not disturb a
  // read under way. Opening twice without Close fails.
  int Open(int mode) override {
    if (mode != kModeRead || open_ || !named_) return 0;
    auto found = store_->sources.find(name_);
    if (found == store_->sources.end()) return 0;
    data_ = found->second;
    position_ = 0;
    open_ = true;
    return 1;
  }
  int Close() override {
    open_ = false;
    return 1;
  }
  // position_ never passes the end of data_, so the subtraction cannot wrap. At the end n is 0,
  // and the last-error code is how end of file is told.
  uint32_t Read(void* buffer, uint32_t count) override {
    if (!open_) return 0;
    size_t n = std::min<size_t>(count, data_.size() - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    if (n == 0) platform::SetLastError(platform::ERROR_HANDLE_EOF);
    return static_cast<uint32_t>(n);
  }
  uint32_t Write(const void*, uint32_t) override { return 0; }
  int Seek(int32_t offset) override {
    if (!open_ || offset < 0 || static_cast<size_t>(offset) > data_.size()) return 0;
    position_ = static_cast<size_t>(offset);
    return 1;
  }
  // The request is recorded before anything is looked up, so a name without a source shows up in
  // asked too.
  std::unique_ptr<CBaseFileIOPlugIn> CreateInstance(const char16_t* name, uint16_t language) override {
    if (name) store_->asked.emplace_back(name, language);
    return std::make_unique<MemoryPlugIn>(store_, name);
  }
  void Cleanup() override { open_ = false; }

 private:
  std::shared_ptr<Store> store_;
  std::u16string name_;
  bool named_;
  bool open_ = false;
  std::string data_;
  size_t position_ = 0;
};

}  // namespace PPDParser
