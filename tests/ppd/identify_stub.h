// A pool-like identify function for block tests: hands out identifiers 0, 1, 2, ... in
// the order texts are first asked for, 0xFFFF for an empty text, and a result with bit
// 15 set for texts marked as having none. Records every question.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ppd/block_format.h"

namespace PPDParser {

class IdStub {
 public:
  static uint16_t Identify(void* context, const char16_t* text, int isKeyword) {
    return static_cast<IdStub*>(context)->Ask(text, isKeyword);
  }

  // Texts for which the stub answers with bit 15 set.
  void Refuse(const std::u16string& text) { refused_.insert(text); }

  // The text of identifier id, or "<none>" for 0xFFFF and unknown ids (readers see ids
  // as signed, so -1 is 0xFFFF).
  std::u16string TextOf(int id) const {
    const uint16_t unsignedId = static_cast<uint16_t>(id);
    return unsignedId < texts_.size() ? texts_[unsignedId] : u"<none>";
  }

  const std::vector<std::pair<std::u16string, int>>& asked() const { return asked_; }
  size_t count() const { return texts_.size(); }

 private:
  uint16_t Ask(const char16_t* text, int isKeyword) {
    asked_.emplace_back(text, isKeyword);
    std::u16string key(text);
    if (key.empty()) return kNoId;
    if (refused_.count(key)) return 0x8001;
    auto [it, added] = ids_.emplace(key, static_cast<uint16_t>(texts_.size()));
    if (added) texts_.push_back(key);
    return it->second;
  }

  std::map<std::u16string, uint16_t> ids_;
  std::set<std::u16string> refused_;
  std::vector<std::u16string> texts_;
  std::vector<std::pair<std::u16string, int>> asked_;
};

}  // namespace PPDParser
