// Memory running out inside a key setting: creation, Clone, SetText, GetText and the
// cipher answer null, false or 0 (or succeed), and no exception leaves them.
//
// This program replaces the global allocation operators with ones that can be told to
// fail from the n-th allocation on; each operation is run with n = 0, 1, 2, ... until it
// runs through without meeting a failure.
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "keys/key_factory.h"
#include "keys/key_mmedia_setting.h"
#include "model/well_known_keys.h"
#include "support/crypto.h"
#include "tests/keys/key_class_fixtures.h"

namespace {

// Allocations left before they fail, while armed; whether one failed.
thread_local bool t_armed = false;
thread_local long t_left = 0;
thread_local bool t_failed = false;

void* Allocate(std::size_t size, bool nothrow) {
  if (t_armed) {
    if (t_left == 0) {
      t_failed = true;
      if (nothrow) return nullptr;
      throw std::bad_alloc();
    }
    --t_left;
  }
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr && !nothrow) throw std::bad_alloc();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size, false); }
void* operator new[](std::size_t size) { return Allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size, true); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, true);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }

namespace {

using keys_test::Bytes;
using keys_test::KeyedCfg;
using keys_test::TextPair;
using keys_test::View;
using model::CKeySetting;
using model::SoupSlotID;

// Runs `run` with allocation n and all later ones failing, for n = 0, 1, ..., until it
// meets no failure. No exception may leave it; after each run that met a failure,
// `acceptable` (called with memory back) must hold: the answer is the failure answer or
// the one given with memory.
void WhileMemoryRunsOut(const std::string& what, const std::function<void()>& run,
                        const std::function<bool()>& acceptable) {
  for (long n = 0; n < 100000; ++n) {
    t_left = n;
    t_failed = false;
    t_armed = true;
    bool threw = false;
    try {
      run();
    } catch (...) {
      threw = true;
    }
    t_armed = false;
    ASSERT_FALSE(threw) << what << ": an exception left it at allocation " << n;
    if (!t_failed) return;
    ASSERT_TRUE(acceptable()) << what << ": wrong answer with allocation " << n << " failing";
  }
  ADD_FAILURE() << what << ": never ran through";
}

class OutOfMemoryTest : public ::testing::Test {
 protected:
  // One record of every class the factory makes.
  std::vector<std::pair<std::string, Bytes>> Records() {
    const int text = cfg.pool.Intern(u"a long default text that will not fit a short string").value();
    auto wellKnown = [&](int id) { return cfg.pool.GetWellKnownSlot(id, 1).value(); };
    const int none = cfg.pool.Intern(u"None").value();
    return {
        {"option", keys_test::OptionRecord(cfg.pool.Intern(u"*Duplex").value(), none,
                                           {{none, -1, -1, -1}})},
        {"range", keys_test::RangeRecord(cfg.pool.Intern(u"*Margin").value(), -1, 0, 100, 20)},
        {"note", keys_test::NoteRecord(cfg.pool.Intern(u"*QDUser").value(), -1, -1, text, 80)},
        {"password", keys_test::NoteRecord(wellKnown(model::kWkUserAuthPwd), -1, -1, text, 80)},
        {"watermark", keys_test::NoteRecord(wellKnown(model::kWkWatermarkStr), -1, -1, text, 80)},
        {"print size", keys_test::NoteRecord(wellKnown(model::kWkCustomPrintSize), -1, -1, text, 80)},
        {"colour", keys_test::NoteRecord(wellKnown(model::kWkSimulation), -1, -1, text, 80)},
        {"string set", keys_test::StringSetRecord(cfg.pool.Intern(u"*Sets").value(), 64)},
        {"media", keys_test::MixedMediaRecord(cfg.pool.Intern(u"*QDMixedMedia").value(), 2, 3)},
    };
  }

  // What a setting answers, as text: its class, its text pair and its binary form.
  std::u16string Answer(const CKeySetting* setting) {
    if (setting == nullptr) return u"<null>";
    std::u16string answer = TextPair(*setting, &cfg.pool);
    const std::string name = typeid(*setting).name();
    answer += std::u16string(name.begin(), name.end());
    Bytes binary(setting->GetBinary(nullptr, nullptr, 0));
    setting->GetBinary(nullptr, binary.data(), static_cast<uint32_t>(binary.size()));
    for (uint8_t byte : binary) answer.push_back(byte);
    return answer;
  }

  KeyedCfg cfg;
};

TEST_F(OutOfMemoryTest, CreateCloneSetTextAndGetTextOfEveryClass) {
  for (const auto& [name, record] : Records()) {
    SCOPED_TRACE(name);
    const PPDParser::KeyRecord view = View(record);
    const std::unique_ptr<keys::CKeyBaseSetting> reference = keys::CreateKeySetting(&cfg.pool, &view);
    ASSERT_NE(reference, nullptr);
    if (auto* media = dynamic_cast<keys::CKeyMMediaSetting*>(reference.get())) {
      ASSERT_TRUE(media->SetText(nullptr, nullptr, u"RangeProp1_1", u"a long cell text, longer than short"));
    }
    const std::u16string expected = Answer(reference.get());

    std::unique_ptr<CKeySetting> made;
    const std::u16string fresh = Answer(keys::CreateKeySetting(&cfg.pool, &view).get());
    WhileMemoryRunsOut(name + " made", [&] { made = keys::CreateKeySetting(&cfg.pool, &view); },
                       [&] { return made == nullptr || Answer(made.get()) == fresh; });

    std::unique_ptr<CKeySetting> clone;
    WhileMemoryRunsOut(name + " cloned", [&] { clone = reference->Clone(); },
                       [&] { return clone == nullptr || Answer(clone.get()) == expected; });

    const std::u16string pair = TextPair(*reference, &cfg.pool);
    uint32_t length = 0;
    std::u16string written(pair.size(), u'#');
    WhileMemoryRunsOut(name + " text pair",
                       [&] { length = reference->GetText(&cfg.pool, written.data(),
                                                         static_cast<uint32_t>(written.size())); },
                       [&] { return length == 0 || written == pair; });

    const std::unique_ptr<CKeySetting> target = reference->Clone();
    ASSERT_NE(target, nullptr);
    const std::u16string before = Answer(target.get());
    std::u16string value(300, u'v');  // no short string holds it
    if (name == "option") value = u"None";
    if (name == "media") value = u"x" + value;
    const char16_t* cell = name == "media" ? u"RangeNum0" : nullptr;
    bool set = false;
    WhileMemoryRunsOut(name + " set", [&] { set = target->SetText(&cfg.pool, &cfg.forest, cell, value.c_str()); },
                       [&] { return set || Answer(target.get()) == before; });
  }
}

TEST_F(OutOfMemoryTest, CipherAnswersNull) {
  const support::Crypto crypto(u"passphrase", support::kCalgRc4, 40);
  const std::u16string text(200, u'p');
  const std::unique_ptr<char16_t[]> expected = crypto.Encrypt(text.c_str());
  ASSERT_NE(expected, nullptr);
  std::unique_ptr<char16_t[]> cipher;
  WhileMemoryRunsOut("encrypt", [&] { cipher = crypto.Encrypt(text.c_str()); },
                     [&] { return cipher == nullptr || std::u16string(cipher.get()) == expected.get(); });
  std::unique_ptr<char16_t[]> plain;
  WhileMemoryRunsOut("decrypt", [&] { plain = crypto.Decrypt(expected.get()); },
                     [&] { return plain == nullptr || std::u16string(plain.get()) == text; });
  WhileMemoryRunsOut("key", [&] { support::Crypto other(u"passphrase", support::kCalgRc4, 40); },
                     [] { return true; });
}

}  // namespace
