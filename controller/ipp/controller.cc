// The entry points of the IPP controller library, libbidi-ipp.so.
//
// What the library keeps:
//   - the library context holds a pointer to LibraryState (the answer time limit), made by
//     QDServerInitialize and freed by QDServerTerminate; a zero context means defaults;
//   - a session's connection block holds a magic number and the id of the session in the
//     session table (both little-endian, written and read by the two functions below), so
//     that a block that was never connected, or was disconnected, is refused instead of
//     followed. The table hands out shared pointers: a session stays alive for a call that
//     is still using it while another thread disconnects it.
// Every list call asks the printer afresh, so the lists report its current state.
//
// Statuses: 0 or more is success (list calls return the number of elements appended);
// the failures are the negative values of Status below. No exception leaves an entry point.
#include <cups/cups.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "controller/ipp/attribute_fetch.h"
#include "controller/ipp/attribute_mapping.h"
#include "controller/ipp/dnssd_browser.h"
#include "controller/ipp/ppd_generator.h"
#include "controller/ipp/printer_address.h"
#include "controller/ipp/utf.h"
#include "session/controller_api.h"

#define BIDI_IPP_EXPORT extern "C" __attribute__((visibility("default")))

namespace ipp {
namespace {

enum Status : intptr_t {
  kOk = 0,
  kBadArgument = -1,    // a null pointer or an empty text where one is needed
  kNotConnected = -2,   // the block holds no live session
  kBadAddress = -3,     // not a printer URI nor host[:port]
  kNoAnswer = -4,       // the printer did not answer with its attributes in time
  kFailed = -6,         // out of memory, or the PPD could not be made or written
};

constexpr int kDefaultTimeoutMs = 10000;
constexpr int kMaxTimeoutMs = 600000;
constexpr int kDefaultFreshMs = 2000;
constexpr int kMaxFreshMs = 60000;
constexpr int kDefaultDiscoverMs = 3000;
constexpr int kMaxDiscoverMs = 60000;

using Clock = std::chrono::steady_clock;

struct LibraryState {
  int timeoutMs = kDefaultTimeoutMs;
  int freshMs = kDefaultFreshMs;
};

// What one resource of the printer server answered, and when; attributes null when it
// gave no answer.
struct KeptAnswer {
  IppMessage attributes;
  Clock::time_point at;
};

struct Session {
  PrinterAddress address;
  int timeoutMs = kDefaultTimeoutMs;
  int freshMs = kDefaultFreshMs;  // 0: every call asks the printer
  // Held while the printer is asked, so that calls of this session from several threads
  // wait for one answer instead of each asking; sessions share nothing.
  std::mutex lock;
  std::map<std::string, KeptAnswer> answers;  // by printer URI; guarded by lock
};

class SessionTable {
 public:
  static SessionTable& Get() {
    static SessionTable table;
    return table;
  }
  uint64_t Add(std::shared_ptr<Session> session) {
    std::lock_guard<std::mutex> hold(lock_);
    const uint64_t id = ++lastId_;
    sessions_[id] = std::move(session);
    return id;
  }
  std::shared_ptr<Session> Find(uint64_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = sessions_.find(id);
    return it != sessions_.end() ? it->second : nullptr;
  }
  bool Remove(uint64_t id) {
    std::lock_guard<std::mutex> hold(lock_);
    return sessions_.erase(id) != 0;
  }

 private:
  std::mutex lock_;
  uint64_t lastId_ = 0;
  std::map<uint64_t, std::shared_ptr<Session>> sessions_;
};

// The connection block: magic (4 bytes at 0), session id (8 bytes at 8), the rest zero.
constexpr uint32_t kBlockMagic = 0x31505049;  // "IPP1"

void WriteBlock(QDConnectionBlock* block, uint64_t id) {
  std::memset(block->bytes, 0, sizeof(block->bytes));
  for (int i = 0; i < 4; ++i) block->bytes[i] = static_cast<unsigned char>(kBlockMagic >> (8 * i));
  for (int i = 0; i < 8; ++i) block->bytes[8 + i] = static_cast<unsigned char>(id >> (8 * i));
}

uint64_t ReadBlock(const QDConnectionBlock* block) {
  if (block == nullptr) return 0;
  uint32_t magic = 0;
  for (int i = 0; i < 4; ++i) magic |= static_cast<uint32_t>(block->bytes[i]) << (8 * i);
  if (magic != kBlockMagic) return 0;
  uint64_t id = 0;
  for (int i = 0; i < 8; ++i) id |= static_cast<uint64_t>(block->bytes[8 + i]) << (8 * i);
  return id;
}

std::shared_ptr<Session> SessionOf(const QDConnectionBlock* block) {
  const uint64_t id = ReadBlock(block);
  return id != 0 ? SessionTable::Get().Find(id) : nullptr;
}

LibraryState StateOf(QDContext* context) {
  if (context == nullptr || *context == nullptr) return LibraryState{};
  return *static_cast<LibraryState*>(*context);
}

// A whole number of milliseconds from the environment, from minimum to maximum; the
// fallback when unset or not such a number.
int MillisecondsFromEnvironment(const char* name, int minimum, int maximum, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr) return fallback;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < minimum || value > maximum) return fallback;
  return static_cast<int>(value);
}

// Deletes the elements after the first mark ones and cuts the list back to them.
void RollBack(QDObList* list, int32_t mark) {
  QDObListNode* position = list->NodeAt(mark);
  while (position != nullptr) delete static_cast<QDKeyVal*>(QDObList::Next(position));
  list->TruncateTo(mark);
}

// Appends one QDKeyVal per pair; false when memory runs out, with the list handed back
// as it was (a failed call gets no Free call, so nothing of it may stay in the list).
bool AppendPairs(QDObList* list, const NameValues& pairs) {
  const int32_t mark = list->Count();
  for (const auto& [name, value] : pairs) {
    const std::u16string name16 = ToUtf16(name);
    const std::u16string value16 = ToUtf16(value);
    auto* element = new (std::nothrow) QDKeyVal(name16.c_str(), value16.c_str());
    if (element == nullptr || !list->Append(element)) {
      delete element;
      RollBack(list, mark);
      return false;
    }
  }
  return true;
}

// Deletes the elements that AppendPairs made and clears their places, so that a second
// Free of the same list deletes nothing twice.
void FreePairs(QDObList* list) {
  if (list == nullptr) return;
  for (QDObListNode* node = list->Head(); node != nullptr; node = node->next) {
    delete static_cast<QDKeyVal*>(node->element);
    node->element = nullptr;
  }
}

// A copy of an answer's attributes (groups kept), or null when memory runs out.
IppMessage CopyOf(ipp_t* answer) {
  IppMessage copy(ippNew());
  if (copy == nullptr || ippCopyAttributes(copy.get(), answer, 0, nullptr, nullptr) == 0) {
    return nullptr;
  }
  return copy;
}

// The attributes of the printer at address, for a session: its kept answer while that is
// fresh, else a new one (kept in turn). A failure to answer is kept as well, so that a
// printer gone silent holds the lists of one request once, not once per list.
intptr_t Fetch(Session& session, const PrinterAddress& address, IppMessage* attributes) {
  std::lock_guard<std::mutex> hold(session.lock);
  auto kept = session.answers.find(address.uri);
  if (kept == session.answers.end() ||
      Clock::now() - kept->second.at >= std::chrono::milliseconds(session.freshMs)) {
    IppMessage answer = FetchPrinterAttributes(address, session.timeoutMs);
    if (session.freshMs == 0) {
      *attributes = std::move(answer);
      return *attributes != nullptr ? kOk : kNoAnswer;
    }
    // Answers past their window go, so that a session asking many names keeps few.
    const Clock::time_point now = Clock::now();
    std::erase_if(session.answers, [&](const auto& entry) {
      return now - entry.second.at >= std::chrono::milliseconds(session.freshMs);
    });
    kept = session.answers.insert_or_assign(address.uri, KeptAnswer{std::move(answer), now}).first;
  }
  if (kept->second.attributes == nullptr) return kNoAnswer;
  *attributes = CopyOf(kept->second.attributes.get());
  return *attributes != nullptr ? kOk : kFailed;
}

intptr_t GetList(QDConnectionBlock* block, QDObList* list, NameValues (*map)(ipp_t*)) {
  if (list == nullptr) return kBadArgument;
  std::shared_ptr<Session> session = SessionOf(block);
  if (session == nullptr) return kNotConnected;
  IppMessage attributes;
  if (intptr_t status = Fetch(*session, session->address, &attributes); status != kOk) {
    return status;
  }
  const NameValues pairs = map(attributes.get());
  if (!AppendPairs(list, pairs)) return kFailed;
  return static_cast<intptr_t>(pairs.size());
}

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Whether text can go into a resource path as it stands: no control character, and no
// "?" or "#" (which would end the path). libcups percent-encodes spaces, "%" and bytes
// beyond ASCII in the request line itself.
bool FitsAPath(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f || c == '?' || c == '#') return false;
  }
  return true;
}

// The attributes of the printer that a virtual printer name stands for. The name is the
// session's printer itself (its answer is used) unless it names another printer that the
// same address serves, which is then used:
//   - empty, or the session printer's printer-name (ASCII case ignored): the printer itself;
//   - "/path": that resource of the same server, when it answers as a printer;
//   - any other name without "/" (and not "." or ".."): "/printers/<name>", else
//     "/ipp/print/<name>" of the same server, the first that answers as a printer.
// A name that names nothing the server answers for is the printer itself. Only the
// session printer's own failure to answer fails the call.
intptr_t FetchNamed(Session& session, const std::string& name, IppMessage* attributes) {
  if (name.size() > 1 && name[0] == '/' && FitsAPath(name)) {
    IppMessage other;
    if (Fetch(session, session.address.WithResource(name), &other) == kOk) {
      *attributes = std::move(other);
      return kOk;
    }
  }
  if (intptr_t status = Fetch(session, session.address, attributes); status != kOk) return status;
  if (name.empty() || name[0] == '/') return kOk;
  ipp_attribute_t* own = ippFindAttribute(attributes->get(), "printer-name", IPP_TAG_ZERO);
  const char* ownName = own != nullptr ? ippGetString(own, 0, nullptr) : nullptr;
  if (ownName != nullptr && EqualsIgnoringAsciiCase(ownName, name)) return kOk;
  if (name.find('/') != std::string::npos || name == "." || name == ".." || !FitsAPath(name)) {
    return kOk;
  }
  for (const char* base : {"/printers/", "/ipp/print/"}) {
    IppMessage other;
    if (Fetch(session, session.address.WithResource(base + name), &other) == kOk) {
      *attributes = std::move(other);
      return kOk;
    }
  }
  return kOk;
}

template <typename Body>
intptr_t Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    return kFailed;
  }
}

}  // namespace
}  // namespace ipp

using namespace ipp;

BIDI_IPP_EXPORT intptr_t QDServerInitialize(QDContext* context) {
  return Guarded([&]() -> intptr_t {
    if (context == nullptr) return kBadArgument;
    if (*context == nullptr) {
      auto* state = new LibraryState;
      state->timeoutMs = MillisecondsFromEnvironment("BIDI_IPP_TIMEOUT_MS", 1, kMaxTimeoutMs,
                                                     kDefaultTimeoutMs);
      state->freshMs = MillisecondsFromEnvironment("BIDI_IPP_FRESH_MS", 0, kMaxFreshMs,
                                                   kDefaultFreshMs);
      *context = state;
    }
    return kOk;
  });
}

BIDI_IPP_EXPORT intptr_t QDServerTerminate(QDContext* context) {
  if (context == nullptr) return kBadArgument;
  delete static_cast<LibraryState*>(*context);
  *context = nullptr;
  return kOk;
}

BIDI_IPP_EXPORT intptr_t QDServerConnect(QDContext* context, const char16_t* address,
                                         QDConnectionBlock* block) {
  return Guarded([&]() -> intptr_t {
    if (address == nullptr || block == nullptr) return kBadArgument;
    std::optional<PrinterAddress> parsed = ParsePrinterAddress(ToUtf8(address));
    if (!parsed) return kBadAddress;
    auto session = std::make_shared<Session>();
    const LibraryState state = StateOf(context);
    session->address = *parsed;
    session->timeoutMs = state.timeoutMs;
    session->freshMs = state.freshMs;
    IppMessage attributes;
    if (intptr_t status = Fetch(*session, session->address, &attributes); status != kOk) {
      return status;
    }
    // A block that still names a session of ours is reused: that session ends here.
    if (const uint64_t old = ReadBlock(block); old != 0) SessionTable::Get().Remove(old);
    WriteBlock(block, SessionTable::Get().Add(std::move(session)));
    return kOk;
  });
}

BIDI_IPP_EXPORT intptr_t QDServerDisconnect(QDContext*, QDConnectionBlock* block) {
  const uint64_t id = ReadBlock(block);
  if (id == 0 || !SessionTable::Get().Remove(id)) return kNotConnected;
  std::memset(block->bytes, 0, sizeof(block->bytes));
  return kOk;
}

BIDI_IPP_EXPORT intptr_t QDServerGetFeaturesList(QDContext*, QDConnectionBlock* block,
                                                 QDObList* list, intptr_t) {
  return Guarded([&] { return GetList(block, list, FeaturesOf); });
}

BIDI_IPP_EXPORT intptr_t QDServerFreeFeaturesList(QDContext*, QDConnectionBlock*, QDObList* list) {
  FreePairs(list);
  return kOk;
}

BIDI_IPP_EXPORT intptr_t QDServerGetInstallablesList(QDContext*, QDConnectionBlock* block,
                                                     QDObList* list, intptr_t) {
  return Guarded([&] { return GetList(block, list, InstallablesOf); });
}

BIDI_IPP_EXPORT intptr_t QDServerFreeInstallablesList(QDContext*, QDConnectionBlock*,
                                                      QDObList* list) {
  FreePairs(list);
  return kOk;
}

BIDI_IPP_EXPORT intptr_t QDServerGetEMailNotifyInfo(QDContext*, QDConnectionBlock* block,
                                                    QDEmailNotification* info, intptr_t) {
  return Guarded([&]() -> intptr_t {
    if (info == nullptr) return kBadArgument;
    std::shared_ptr<Session> session = SessionOf(block);
    if (session == nullptr) return kNotConnected;
    IppMessage attributes;
    if (intptr_t status = Fetch(*session, session->address, &attributes); status != kOk) {
      return status;
    }
    info->ready = EmailReady(attributes.get()) ? 1 : 0;
    return kOk;
  });
}

BIDI_IPP_EXPORT intptr_t QDServerGetMultipleDefaults(QDContext*, QDConnectionBlock* block,
                                                     QDObList* list, intptr_t) {
  return Guarded([&] { return GetList(block, list, OtherDefaultsOf); });
}

BIDI_IPP_EXPORT intptr_t QDServerFreeMultipleDefaults(QDContext*, QDConnectionBlock*,
                                                      QDObList* list) {
  FreePairs(list);
  return kOk;
}

// The virtual printer: the printer that the name stands for (FetchNamed above).
BIDI_IPP_EXPORT intptr_t QDServerGetVPAttributes(QDContext*, QDConnectionBlock* block,
                                                 const char16_t* printerName, QDObList* first,
                                                 QDObList* second) {
  return Guarded([&]() -> intptr_t {
    if (first == nullptr || second == nullptr) return kBadArgument;
    std::shared_ptr<Session> session = SessionOf(block);
    if (session == nullptr) return kNotConnected;
    IppMessage attributes;
    if (intptr_t status = FetchNamed(*session, ToUtf8(printerName), &attributes); status != kOk) {
      return status;
    }
    const int32_t firstMark = first->Count();
    if (!AppendPairs(first, FeaturesOf(attributes.get()))) return kFailed;
    if (!AppendPairs(second, DescriptionOf(attributes.get()))) {
      RollBack(first, firstMark);  // both lists as they were: no Free call follows
      return kFailed;
    }
    return kOk;
  });
}

BIDI_IPP_EXPORT intptr_t QDServerFreeVPAttributes(QDContext*, QDConnectionBlock*,
                                                  QDObList* first, QDObList* second) {
  FreePairs(first);
  FreePairs(second);
  return kOk;
}

// first: the service type to browse, "_ipp._tcp" or "_ipps._tcp"; null or empty for both.
// second: not used. value: the browse time in milliseconds (0 or less for 3000, at most
// 60000). The text (see dnssd_browser.h) is size bytes at *data, followed by a NUL that
// size does not count.
BIDI_IPP_EXPORT intptr_t QDServerDiscover(QDContext*, uint32_t* size, char** data,
                                          const char16_t* first, const char16_t*, int32_t value) {
  return Guarded([&]() -> intptr_t {
    if (size == nullptr || data == nullptr) return kBadArgument;
    *size = 0;
    *data = nullptr;
    const std::string type = ToUtf8(first);
    std::vector<std::string> types;
    if (type.empty()) {
      types = {"_ipp._tcp", "_ipps._tcp"};
    } else if (type == "_ipp._tcp" || type == "_ipps._tcp") {
      types = {type};
    } else {
      return kBadArgument;
    }
    const int timeoutMs = value <= 0 ? kDefaultDiscoverMs : std::min<int>(value, kMaxDiscoverMs);
    const std::string text = DiscoveryText(BrowsePrinters(types, timeoutMs));
    auto* buffer = new (std::nothrow) char[text.size() + 1];
    if (buffer == nullptr) return kFailed;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    *data = buffer;
    *size = static_cast<uint32_t>(text.size());
    return kOk;
  });
}

BIDI_IPP_EXPORT intptr_t QDServerFreeDiscover(QDContext*, char** data) {
  if (data == nullptr) return kBadArgument;
  delete[] *data;
  *data = nullptr;
  return kOk;
}

BIDI_IPP_EXPORT intptr_t QDServerGetPPD(QDContext*, QDConnectionBlock* block,
                                        const char16_t* target) {
  return Guarded([&]() -> intptr_t {
    // The target must be absolute: a relative one would be resolved against the working
    // folder of whichever process loaded the library, not the caller's.
    const std::string path = ToUtf8(target);
    if (path.empty() || path[0] != '/') return kBadArgument;
    std::shared_ptr<Session> session = SessionOf(block);
    if (session == nullptr) return kNotConnected;
    IppMessage attributes;
    if (intptr_t status = Fetch(*session, session->address, &attributes); status != kOk) {
      return status;
    }
    return WritePrinterPpd(attributes.get(), path) ? kOk : kFailed;
  });
}
