// A scripted controller library inside the test program, and a session host that hands
// its entry points to sessions. The fake answers each printer address from a script
// (lists, results, e-mail readiness), counts every call, logs the calls whose order
// matters, and can hold a call at a gate until the test opens it. Its QDKeyVal elements
// are allocated in the Get calls and deleted in the Free calls, as a real library does;
// liveElements() counts those not yet freed.
#pragma once

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/event.h"
#include "platform/path.h"
#include "session/controller_api.h"
#include "session/session_host.h"
#include "tests/support_lib/test_data.h"

namespace session_test {

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// What the controller answers for one address. Results below 0 are failures.
struct Script {
  intptr_t connect = 0;
  intptr_t features = 0;
  intptr_t installables = 0;
  intptr_t email = 0;
  intptr_t defaults = 0;
  intptr_t vp = 0;
  intptr_t ppd = 0;
  Pairs featuresList, installablesList, defaultsList, vpFirst, vpSecond;
  int32_t emailReady = 0;
};

enum Call {
  kInitialize, kConnect, kDisconnect, kGetFeatures, kFreeFeatures, kGetInstallables,
  kFreeInstallables, kGetEmail, kGetDefaults, kFreeDefaults, kGetVP, kFreeVP, kGetPPD,
  kCallCount
};

// Holds the calls that pass it while it is closed; entered is signalled when one arrives.
struct Gate {
  std::atomic<bool> closed{false};
  platform::Event entered{true};
  platform::Event open{true};
  void Close() { closed = true; }
  void Open() { open.Set(); }
  void Pass() {
    if (!closed) return;
    entered.Set();
    open.Wait();
  }
};

class FakeController {
 public:
  FakeController() {
    exports_ = ControllerExports{&Initialize, &Terminate, &Connect, &Disconnect,
                                 &GetFeatures, &FreeFeatures, &GetInstallables,
                                 &FreeInstallables, &GetEmail, &GetDefaults, &FreeDefaults,
                                 &GetVP, &FreeVP, &Discover, &FreeDiscover, &GetPPD};
  }
  ~FakeController() { EXPECT_EQ(liveElements_.load(), 0) << "elements not handed back"; }

  // The script of address; set every script before sessions use the fake. Other
  // addresses get empty lists and successes.
  Script& ScriptFor(const std::u16string& address) { return scripts_[address]; }

  const ControllerExports* exports() const { return &exports_; }
  int calls(Call call) const { return calls_[call].load(); }
  int liveElements() const { return liveElements_.load(); }
  std::vector<std::string> log() const {
    std::lock_guard<std::mutex> hold(logMutex_);
    return log_;
  }

  std::atomic<intptr_t> initializeResult{0};
  Gate connectGate;
  Gate featuresGate;
  Gate ppdGate;

 private:
  static FakeController& Of(QDContext* context) { return *static_cast<FakeController*>(*context); }
  // The connect call stores the script in the connection block.
  static const Script& ScriptOf(QDConnectionBlock* block) {
    const Script* script;
    std::memcpy(&script, block->bytes, sizeof script);
    return *script;
  }
  void Count(Call call, const char* name = nullptr) {
    calls_[call]++;
    if (name != nullptr) Log(name);
  }
  void Log(const char* name) {
    std::lock_guard<std::mutex> hold(logMutex_);
    log_.push_back(name);
  }
  void Fill(QDObList* list, const Pairs& pairs) {
    for (const auto& [name, value] : pairs) {
      list->Append(new QDKeyVal(name.c_str(), value.c_str()));
      liveElements_++;
    }
  }
  void Free(QDObList* list) {
    for (QDObListNode* position = list->Head(); position != nullptr;) {
      delete static_cast<QDKeyVal*>(QDObList::Next(position));
      liveElements_--;
    }
  }

  static intptr_t Initialize(QDContext* context) {
    Of(context).Count(kInitialize);
    return Of(context).initializeResult;
  }
  static intptr_t Terminate(QDContext*) { return 0; }
  static intptr_t Connect(QDContext* context, const char16_t* address, QDConnectionBlock* block) {
    FakeController& fake = Of(context);
    fake.Count(kConnect, "Connect");
    fake.connectGate.Pass();
    const auto it = fake.scripts_.find(address);
    const Script* script = it != fake.scripts_.end() ? &it->second : &fake.unscripted_;
    std::memcpy(block->bytes, &script, sizeof script);
    return script->connect;
  }
  static intptr_t Disconnect(QDContext* context, QDConnectionBlock*) {
    Of(context).Count(kDisconnect, "Disconnect");
    return 0;
  }
  static intptr_t GetFeatures(QDContext* context, QDConnectionBlock* block, QDObList* list, intptr_t) {
    FakeController& fake = Of(context);
    fake.Count(kGetFeatures);
    fake.featuresGate.Pass();
    const Script& script = ScriptOf(block);
    if (script.features < 0) return script.features;
    fake.Fill(list, script.featuresList);
    return 0;
  }
  static intptr_t FreeFeatures(QDContext* context, QDConnectionBlock*, QDObList* list) {
    Of(context).Count(kFreeFeatures);
    Of(context).Free(list);
    return 0;
  }
  static intptr_t GetInstallables(QDContext* context, QDConnectionBlock* block, QDObList* list,
                                  intptr_t) {
    FakeController& fake = Of(context);
    fake.Count(kGetInstallables);
    const Script& script = ScriptOf(block);
    if (script.installables < 0) return script.installables;
    fake.Fill(list, script.installablesList);
    return 0;
  }
  static intptr_t FreeInstallables(QDContext* context, QDConnectionBlock*, QDObList* list) {
    Of(context).Count(kFreeInstallables);
    Of(context).Free(list);
    return 0;
  }
  static intptr_t GetEmail(QDContext* context, QDConnectionBlock* block, QDEmailNotification* info,
                           intptr_t) {
    Of(context).Count(kGetEmail);
    const Script& script = ScriptOf(block);
    info->ready = script.emailReady;
    return script.email;
  }
  static intptr_t GetDefaults(QDContext* context, QDConnectionBlock* block, QDObList* list, intptr_t) {
    FakeController& fake = Of(context);
    fake.Count(kGetDefaults);
    const Script& script = ScriptOf(block);
    if (script.defaults < 0) return script.defaults;
    fake.Fill(list, script.defaultsList);
    return 0;
  }
  static intptr_t FreeDefaults(QDContext* context, QDConnectionBlock*, QDObList* list) {
    Of(context).Count(kFreeDefaults);
    Of(context).Free(list);
    return 0;
  }
  static intptr_t GetVP(QDContext* context, QDConnectionBlock* block, const char16_t*,
                        QDObList* first, QDObList* second) {
    FakeController& fake = Of(context);
    fake.Count(kGetVP);
    const Script& script = ScriptOf(block);
    if (script.vp < 0) return script.vp;
    fake.Fill(first, script.vpFirst);
    fake.Fill(second, script.vpSecond);
    return 0;
  }
  static intptr_t FreeVP(QDContext* context, QDConnectionBlock*, QDObList* first, QDObList* second) {
    Of(context).Count(kFreeVP);
    Of(context).Free(first);
    Of(context).Free(second);
    return 0;
  }
  static intptr_t Discover(QDContext*, uint32_t*, char**, const char16_t*, const char16_t*, int32_t) {
    return -1;
  }
  static intptr_t FreeDiscover(QDContext*, char**) { return 0; }
  static intptr_t GetPPD(QDContext* context, QDConnectionBlock* block, const char16_t*) {
    FakeController& fake = Of(context);
    fake.Count(kGetPPD, "GetPPD begins");
    fake.ppdGate.Pass();
    fake.Log("GetPPD ends");
    return ScriptOf(block).ppd;
  }

  ControllerExports exports_;
  std::map<std::u16string, Script> scripts_;
  const Script unscripted_;  // for addresses without a script: empty answers
  std::atomic<int> calls_[kCallCount] = {};
  std::atomic<int> liveElements_{0};
  mutable std::mutex logMutex_;
  std::vector<std::string> log_;
};

// A session host over a fake controller, initialising the library once.
class TestHost : public session::CBiDiSessionHost {
 public:
  explicit TestHost(FakeController& fake, bool withLibrary = true)
      : fake_(fake), context_(&fake), withLibrary_(withLibrary) {}

  const ControllerExports* Exports() const override {
    return withLibrary_ ? fake_.exports() : nullptr;
  }
  QDContext* LibraryContext() override { return &context_; }
  bool InitializeLibrary() override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!initialized_ && withLibrary_) initialized_ = fake_.exports()->Initialize(&context_) >= 0;
    return initialized_;
  }

 private:
  FakeController& fake_;
  QDContext context_;
  const bool withLibrary_;
  std::mutex mutex_;
  bool initialized_ = false;
};

// A fresh folder that holds copies of the printer descriptions that a test uses, so that
// the cache files written beside them land there; removed with its contents.
class ScratchDescriptions {
 public:
  ScratchDescriptions() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "bidi-session-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchDescriptions() { std::filesystem::remove_all(path_); }

  // Copies tests/data/session/name into the folder; its path there.
  std::u16string Copy(const std::string& name) const {
    const std::filesystem::path target = path_ / name;
    std::filesystem::copy_file(bidi_test::DataPath("session/" + name), target);
    const std::string text = target.string();
    return std::u16string(text.begin(), text.end());  // temporary folders have ASCII names
  }

 private:
  std::filesystem::path path_;
};

inline std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return narrow;
}

// The pairs of a GetDataText result as "keyword=value", in order.
inline std::vector<std::string> PairsOf(const char16_t* text) {
  std::vector<std::string> pairs;
  if (text == nullptr) return pairs;
  while (*text != u'\0') {
    const std::u16string keyword(text);
    text += keyword.size() + 1;
    const std::u16string value(text);
    text += value.size() + 2;  // the value's NUL and the pair's closing NUL
    pairs.push_back(Narrow(keyword) + "=" + Narrow(value));
  }
  return pairs;
}

}  // namespace session_test
