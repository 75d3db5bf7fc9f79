// The simulated controller library: the sixteen entry points answered from a description
// file (sim_description.h), so that tests and the demo drive real library calls.
//
// QDServerInitialize reads the description and keeps it, with the bookkeeping of the
// elements handed out, in a state object whose address goes into the library context;
// QDServerTerminate deletes it. A connection block holds a mark and the connection's
// number while connected; calls that need a connection refuse a block without the mark.
// Every call may be delayed or made to fail by the description, and may be recorded in
// its call log. All calls are thread-safe: the description is read-only after
// initialisation and the bookkeeping has a lock of its own.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>

#include "controller/sim_description.h"
#include "controller/sim_text.h"
#include "session/controller_api.h"

namespace bidi_sim {
namespace {

constexpr intptr_t kOk = 0;
constexpr intptr_t kFailed = -1;
constexpr uint64_t kConnectedMark = 0x4E4E4F434D495342;  // "BSIMCONN"

// Replaces target (absolute) as a whole, safe in a folder others may write to: the
// contents go to a new file created exclusively under a random name beside it (mkstemp:
// never an existing file, never through a link), flushed, then renamed over the target,
// which replaces a link planted there instead of following it.
bool ReplaceFile(const std::string& target, const std::string& contents) {
  std::string temporary = target + ".XXXXXX";
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fchmod(fd, 0644) == 0;
  for (size_t done = 0; ok && done < contents.size();) {
    const ssize_t n = write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || std::rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

class State {
 public:
  explicit State(Description description) : description_(std::move(description)) {}

  const Description& description() const { return description_; }

  // Waits the call's delay, records it in the call log; false when the call must fail.
  bool Enter(const char* call, const std::string& detail = {}) {
    auto delay = description_.delaysMs.find(call);
    if (delay != description_.delaysMs.end() && delay->second > 0) {
      timespec pause{static_cast<time_t>(delay->second / 1000),
                     static_cast<long>(delay->second % 1000) * 1000000L};
      while (nanosleep(&pause, &pause) != 0) {
      }
    }
    if (!description_.callLog.empty()) {
      std::lock_guard<std::mutex> hold(mutex_);
      std::ofstream log(description_.callLog, std::ios::app);
      log << call << (detail.empty() ? "" : " ") << detail << '\n';
    }
    return description_.failingCalls.count(call) == 0;
  }

  // Appends a new element for each pair while *room lasts, counting it down; false when
  // the room or the memory runs out (the caller then rolls the list back).
  bool Fill(QDObList* list, const std::vector<Pair>& pairs, size_t* room) {
    for (const Pair& pair : pairs) {
      if (*room == 0) return false;
      --*room;
      auto* element = new (std::nothrow) QDKeyVal(pair.name.c_str(), pair.value.c_str());
      if (element == nullptr) return false;
      {
        std::lock_guard<std::mutex> hold(mutex_);
        live_.insert(element);
      }
      if (!list->Append(element)) {
        Release(element);
        return false;
      }
    }
    return true;
  }

  // How many elements a Get call may append before it fails ("fail_after"), or no limit.
  std::optional<size_t> FailAfter(const char* call) const {
    auto limit = description_.failAfter.find(call);
    if (limit == description_.failAfter.end()) return std::nullopt;
    return limit->second;
  }

  // Deletes the elements appended after the first mark ones and cuts the list back to
  // them: a failed Get call leaves the caller's list as it found it.
  void RollBack(QDObList* list, int32_t mark) {
    QDObListNode* position = list->NodeAt(mark);
    while (position != nullptr) Release(static_cast<QDKeyVal*>(QDObList::Next(position)));
    list->TruncateTo(mark);
  }

  // Deletes the elements of list that this library handed out and still owns.
  void Release(QDObList* list) {
    QDObListNode* position = list->Head();
    while (position != nullptr) Release(static_cast<QDKeyVal*>(QDObList::Next(position)));
  }

  uint64_t NextConnection() { return ++connections_; }

 private:
  void Release(QDKeyVal* element) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      if (live_.erase(element) == 0) return;
    }
    delete element;
  }

  const Description description_;
  std::mutex mutex_;                       // guards live_ and the call log
  std::unordered_set<QDKeyVal*> live_;     // elements handed out, not yet freed
  std::atomic<uint64_t> connections_{0};
};

State* StateOf(QDContext* context) {
  return context == nullptr ? nullptr : static_cast<State*>(*context);
}

bool Connected(const QDConnectionBlock* block) {
  if (block == nullptr) return false;
  uint64_t mark;
  std::memcpy(&mark, block->bytes, sizeof mark);
  return mark == kConnectedMark;
}

// The library's own file, for the description beside it.
std::string LibraryPath() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&QDServerInitialize), &info) == 0 || info.dli_fname == nullptr) {
    return {};
  }
  return info.dli_fname;
}

// The list call shared by features, installables and defaults.
intptr_t GetList(QDContext* context, QDConnectionBlock* block, QDObList* list, const char* call,
                 std::vector<Pair> Description::*pairs) {
  State* state = StateOf(context);
  if (state == nullptr || !state->Enter(call)) return kFailed;
  if (!Connected(block) || list == nullptr) return kFailed;
  const std::optional<size_t> limit = state->FailAfter(call);
  size_t room = limit.value_or(SIZE_MAX);
  const int32_t mark = list->Count();
  if (!state->Fill(list, state->description().*pairs, &room) || limit.has_value()) {
    state->RollBack(list, mark);
    return kFailed;
  }
  return kOk;
}

intptr_t FreeList(QDContext* context, QDObList* list, const char* call) {
  State* state = StateOf(context);
  if (state == nullptr) return kFailed;
  const bool succeed = state->Enter(call);
  if (list != nullptr) state->Release(list);
  return succeed ? kOk : kFailed;
}

}  // namespace
}  // namespace bidi_sim

using bidi_sim::State;
using bidi_sim::StateOf;

extern "C" {

intptr_t QDServerInitialize(QDContext* context) {
  if (context == nullptr) return bidi_sim::kFailed;
  const std::string path = bidi_sim::DescriptionPath(bidi_sim::LibraryPath());
  bidi_sim::Description description;
  std::string error;
  if (!bidi_sim::ReadDescription(path, &description, &error)) {
    std::fprintf(stderr, "bidi-sim: %s\n", error.c_str());
    return bidi_sim::kFailed;
  }
  auto* state = new (std::nothrow) State(std::move(description));
  if (state == nullptr) return bidi_sim::kFailed;
  if (!state->Enter("QDServerInitialize")) {
    delete state;
    return bidi_sim::kFailed;
  }
  delete StateOf(context);  // a second initialisation starts afresh
  *context = state;
  return bidi_sim::kOk;
}

intptr_t QDServerTerminate(QDContext* context) {
  State* state = StateOf(context);
  if (state == nullptr) return bidi_sim::kFailed;
  const bool succeed = state->Enter("QDServerTerminate");
  delete state;
  *context = nullptr;
  return succeed ? bidi_sim::kOk : bidi_sim::kFailed;
}

intptr_t QDServerConnect(QDContext* context, const char16_t* address, QDConnectionBlock* block) {
  State* state = StateOf(context);
  if (state == nullptr || !state->Enter("QDServerConnect", bidi_sim::Utf8(address))) {
    return bidi_sim::kFailed;
  }
  if (block == nullptr || address == nullptr) return bidi_sim::kFailed;
  if (state->description().refusedAddresses.count(address) != 0) return bidi_sim::kFailed;
  const uint64_t number = state->NextConnection();
  std::memcpy(block->bytes, &bidi_sim::kConnectedMark, 8);
  std::memcpy(block->bytes + 8, &number, 8);
  return bidi_sim::kOk;
}

intptr_t QDServerDisconnect(QDContext* context, QDConnectionBlock* block) {
  State* state = StateOf(context);
  if (state == nullptr) return bidi_sim::kFailed;
  const bool succeed = state->Enter("QDServerDisconnect");
  if (!bidi_sim::Connected(block)) return bidi_sim::kFailed;
  std::memset(block->bytes, 0, sizeof block->bytes);
  return succeed ? bidi_sim::kOk : bidi_sim::kFailed;
}

intptr_t QDServerGetFeaturesList(QDContext* context, QDConnectionBlock* block, QDObList* list,
                                 intptr_t) {
  return bidi_sim::GetList(context, block, list, "QDServerGetFeaturesList",
                           &bidi_sim::Description::features);
}

intptr_t QDServerFreeFeaturesList(QDContext* context, QDConnectionBlock*, QDObList* list) {
  return bidi_sim::FreeList(context, list, "QDServerFreeFeaturesList");
}

intptr_t QDServerGetInstallablesList(QDContext* context, QDConnectionBlock* block,
                                     QDObList* list, intptr_t) {
  return bidi_sim::GetList(context, block, list, "QDServerGetInstallablesList",
                           &bidi_sim::Description::installables);
}

intptr_t QDServerFreeInstallablesList(QDContext* context, QDConnectionBlock*, QDObList* list) {
  return bidi_sim::FreeList(context, list, "QDServerFreeInstallablesList");
}

intptr_t QDServerGetEMailNotifyInfo(QDContext* context, QDConnectionBlock* block,
                                    QDEmailNotification* info, intptr_t) {
  State* state = StateOf(context);
  if (state == nullptr || !state->Enter("QDServerGetEMailNotifyInfo")) return bidi_sim::kFailed;
  if (!bidi_sim::Connected(block) || info == nullptr) return bidi_sim::kFailed;
  info->ready = state->description().emailReady ? 1 : 0;
  return bidi_sim::kOk;
}

intptr_t QDServerGetMultipleDefaults(QDContext* context, QDConnectionBlock* block,
                                     QDObList* list, intptr_t) {
  return bidi_sim::GetList(context, block, list, "QDServerGetMultipleDefaults",
                           &bidi_sim::Description::defaults);
}

intptr_t QDServerFreeMultipleDefaults(QDContext* context, QDConnectionBlock*, QDObList* list) {
  return bidi_sim::FreeList(context, list, "QDServerFreeMultipleDefaults");
}

intptr_t QDServerGetVPAttributes(QDContext* context, QDConnectionBlock* block,
                                 const char16_t* printerName, QDObList* first,
                                 QDObList* second) {
  State* state = StateOf(context);
  if (state == nullptr || !state->Enter("QDServerGetVPAttributes", bidi_sim::Utf8(printerName))) {
    return bidi_sim::kFailed;
  }
  if (!bidi_sim::Connected(block) || first == nullptr || second == nullptr) {
    return bidi_sim::kFailed;
  }
  // A printer the description does not name has two empty lists.
  const auto& printers = state->description().virtualPrinters;
  const auto found = printers.find(printerName ? printerName : u"");
  const std::optional<size_t> limit = state->FailAfter("QDServerGetVPAttributes");
  if (found == printers.end() && !limit.has_value()) return bidi_sim::kOk;
  size_t room = limit.value_or(SIZE_MAX);
  const int32_t firstMark = first->Count();
  const int32_t secondMark = second->Count();
  const bool filled = found != printers.end() && state->Fill(first, found->second.first, &room) &&
                      state->Fill(second, found->second.second, &room);
  if (!filled || limit.has_value()) {
    state->RollBack(first, firstMark);
    state->RollBack(second, secondMark);
    return bidi_sim::kFailed;
  }
  return bidi_sim::kOk;
}

intptr_t QDServerFreeVPAttributes(QDContext* context, QDConnectionBlock*, QDObList* first,
                                  QDObList* second) {
  State* state = StateOf(context);
  if (state == nullptr) return bidi_sim::kFailed;
  const bool succeed = state->Enter("QDServerFreeVPAttributes");
  if (first != nullptr) state->Release(first);
  if (second != nullptr) state->Release(second);
  return succeed ? bidi_sim::kOk : bidi_sim::kFailed;
}

intptr_t QDServerDiscover(QDContext* context, uint32_t* size, char** data,
                          const char16_t* first, const char16_t* second, int32_t value) {
  State* state = StateOf(context);
  const std::string detail =
      bidi_sim::Utf8(first) + "|" + bidi_sim::Utf8(second) + "|" + std::to_string(value);
  if (state == nullptr || !state->Enter("QDServerDiscover", detail)) return bidi_sim::kFailed;
  if (size == nullptr || data == nullptr) return bidi_sim::kFailed;
  const std::string& text = state->description().discovery;
  char* copy = new (std::nothrow) char[text.size() + 1];
  if (copy == nullptr) return bidi_sim::kFailed;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = 0;
  *data = copy;
  *size = static_cast<uint32_t>(text.size());
  return bidi_sim::kOk;
}

intptr_t QDServerFreeDiscover(QDContext* context, char** data) {
  State* state = StateOf(context);
  if (state == nullptr) return bidi_sim::kFailed;
  const bool succeed = state->Enter("QDServerFreeDiscover");
  if (data != nullptr) {
    delete[] *data;
    *data = nullptr;
  }
  return succeed ? bidi_sim::kOk : bidi_sim::kFailed;
}

intptr_t QDServerGetPPD(QDContext* context, QDConnectionBlock* block, const char16_t* target) {
  State* state = StateOf(context);
  const std::string targetPath = bidi_sim::Utf8(target);
  if (state == nullptr || !state->Enter("QDServerGetPPD", targetPath)) return bidi_sim::kFailed;
  const std::string& source = state->description().ppd;
  // A relative target would be resolved against this process's working folder, not the
  // caller's: refused.
  if (!bidi_sim::Connected(block) || source.empty() || targetPath.empty() || targetPath[0] != '/') {
    return bidi_sim::kFailed;
  }
  std::ifstream in(source, std::ios::binary);
  std::string contents;
  char buffer[16384];
  while (in) {
    in.read(buffer, sizeof buffer);
    contents.append(buffer, static_cast<size_t>(in.gcount()));
  }
  if (!in.eof()) return bidi_sim::kFailed;
  return bidi_sim::ReplaceFile(targetPath, contents) ? bidi_sim::kOk : bidi_sim::kFailed;
}

}  // extern "C"
