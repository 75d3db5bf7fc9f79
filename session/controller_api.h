// The contract between the service and a controller library: the sixteen entry points
// that the service looks up by name, and the result objects that both sides read and write.
//
// A controller library is built from this header alone (it links against nothing of the
// service), so everything the library needs of the result objects is defined inline here.
// The objects are fixed to the byte (x86-64, little-endian, 8-byte pointers); the
// static_asserts below pin every size and offset.
//
// Ownership across the boundary:
//   - The service creates every QDObList empty, passes it to a Get call, reads the
//     elements, passes the list to the matching Free call, then destroys the list.
//   - The library allocates the QDKeyVal elements it appends (with the global operator
//     new) and deletes them in its Free calls; the list never owns its elements.
//   - QDServerDiscover hands out a buffer of the library's; the service copies it and gives
//     it back with QDServerFreeDiscover.
//   - QDContext is the service's 8-byte library context and QDConnectionBlock a session's
//     80-byte connection block: the service zeroes them and passes their addresses; only
//     the library reads or writes what they hold.
// Every entry point returns a signed status: 0 or more for success, negative for failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// ---------------------------------------------------------------------------------------
// Result objects.

// The base of every result object: a virtual destructor that releases nothing.
class QDObject {
 public:
  virtual ~QDObject() {}
};

// One node of a QDObList: 24 bytes.
struct QDObListNode {
  QDObListNode* next;
  QDObListNode* previous;
  void* element;
};

// A doubly linked list of untyped element pointers whose nodes come from blocks of
// blockSize nodes. A node block is one allocation of blockSize * 24 + 8 bytes: the pointer
// to the previously allocated block, then the nodes. The list never owns its elements;
// destroying it frees its node blocks only.
class QDObList : public QDObject {
 public:
  explicit QDObList(int32_t blockSize = 10) : blockSize_(blockSize > 0 ? blockSize : 1) {}
  QDObList(const QDObList&) = delete;
  QDObList& operator=(const QDObList&) = delete;

  ~QDObList() override {
    while (blocks_ != nullptr) {
      void* previous = *static_cast<void**>(blocks_);
      ::operator delete(blocks_);
      blocks_ = previous;
    }
  }

  // Appends element at the tail. False when a node block cannot be allocated.
  bool Append(void* element) {
    if (free_ == nullptr && !AllocateBlock()) return false;
    QDObListNode* node = free_;
    free_ = node->next;
    node->previous = tail_;
    node->next = nullptr;
    node->element = element;
    ++count_;
    if (tail_ != nullptr) {
      tail_->next = node;
    } else {
      head_ = node;
    }
    tail_ = node;
    return true;
  }

  // Iteration: position starts at Head(); Next returns the element at position and moves
  // position to the following node (null after the tail).
  QDObListNode* Head() const { return head_; }
  static void* Next(QDObListNode*& position) {
    QDObListNode* node = position;
    position = node->next;
    return node->element;
  }

  int32_t Count() const { return count_; }
  int32_t BlockSize() const { return blockSize_; }

  // Unlinks the nodes after the first count ones and puts them back on the free list; their
  // elements are left alone (the caller deletes them first). A controller whose Get call
  // fails part-way uses it to hand the list back as it found it, since no Free call
  // follows a failure.
  void TruncateTo(int32_t count) {
    if (count < 0) count = 0;
    while (count_ > count && tail_ != nullptr) {
      QDObListNode* node = tail_;
      tail_ = node->previous;
      if (tail_ != nullptr) {
        tail_->next = nullptr;
      } else {
        head_ = nullptr;
      }
      node->next = free_;
      node->previous = nullptr;
      node->element = nullptr;
      free_ = node;
      --count_;
    }
  }

  // The node at index (0 is the head), or null past the tail.
  QDObListNode* NodeAt(int32_t index) const {
    QDObListNode* node = head_;
    for (int32_t i = 0; node != nullptr && i < index; ++i) node = node->next;
    return node;
  }

  // The number of node blocks allocated so far (for tests and diagnostics).
  int32_t BlockCount() const {
    int32_t blocks = 0;
    for (void* block = blocks_; block != nullptr; block = *static_cast<void**>(block)) ++blocks;
    return blocks;
  }

 private:
  // Links a new block in front of the block list and threads its nodes onto the free list,
  // the block's first node first.
  bool AllocateBlock() {
    const size_t bytes = static_cast<size_t>(blockSize_) * sizeof(QDObListNode) + sizeof(void*);
    void* block = ::operator new(bytes, std::nothrow);
    if (block == nullptr) return false;
    *static_cast<void**>(block) = blocks_;
    blocks_ = block;
    auto* nodes = reinterpret_cast<QDObListNode*>(static_cast<unsigned char*>(block) + sizeof(void*));
    for (int32_t i = blockSize_ - 1; i >= 0; --i) {
      nodes[i].next = free_;
      nodes[i].previous = nullptr;
      nodes[i].element = nullptr;
      free_ = &nodes[i];
    }
    return true;
  }

  QDObListNode* head_ = nullptr;
  QDObListNode* tail_ = nullptr;
  int32_t count_ = 0;
  QDObListNode* free_ = nullptr;
  void* blocks_ = nullptr;  // the most recently allocated node block
  int32_t blockSize_;

  friend struct QDLayoutCheck;
};

// One setting reported by the controller: a name of at most 127 and a value of at most 259
// UTF-16 units, each NUL-terminated within its field.
class QDKeyVal : public QDObject {
 public:
  static constexpr size_t kNameCapacity = 128;
  static constexpr size_t kValueCapacity = 260;

  QDKeyVal() = default;

  // Copies the NUL-terminated texts, cut to the capacity of each field (null is empty).
  QDKeyVal(const char16_t* name, const char16_t* value) {
    CopyField(name_, kNameCapacity, name);
    CopyField(value_, kValueCapacity, value);
  }

  const char16_t* Name() const { return name_; }
  const char16_t* Value() const { return value_; }
  char16_t* NameField() { return name_; }
  char16_t* ValueField() { return value_; }

  static void CopyField(char16_t* field, size_t capacity, const char16_t* text) {
    size_t i = 0;
    if (text != nullptr) {
      for (; i + 1 < capacity && text[i] != 0; ++i) field[i] = text[i];
    }
    field[i] = 0;
  }

 private:
  char16_t name_[kNameCapacity] = {};
  char16_t value_[kValueCapacity] = {};

  friend struct QDLayoutCheck;
};

// The controller's e-mail notification readiness: non-zero ready when available.
class QDEmailNotification : public QDObject {
 public:
  int32_t ready = 0;
};

// The service's library context and a session's connection block.
using QDContext = void*;
struct QDConnectionBlock {
  alignas(8) unsigned char bytes[80];
};

// ---------------------------------------------------------------------------------------
// Layout checks. offsetof on classes with a virtual table is supported by GCC and Clang on
// this ABI; the warning that it is not portable is silenced for these checks only.

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct QDLayoutCheck {
  static_assert(sizeof(void*) == 8, "the result objects are laid out for 8-byte pointers");
  static_assert(sizeof(QDObject) == 8);
  static_assert(sizeof(QDObListNode) == 24);
  static_assert(offsetof(QDObListNode, next) == 0);
  static_assert(offsetof(QDObListNode, previous) == 8);
  static_assert(offsetof(QDObListNode, element) == 16);
  static_assert(sizeof(QDObList) == 56);
  static_assert(offsetof(QDObList, head_) == 8);
  static_assert(offsetof(QDObList, tail_) == 16);
  static_assert(offsetof(QDObList, count_) == 24);
  static_assert(offsetof(QDObList, free_) == 32);
  static_assert(offsetof(QDObList, blocks_) == 40);
  static_assert(offsetof(QDObList, blockSize_) == 48);
  static_assert(sizeof(QDKeyVal) == 784);
  static_assert(offsetof(QDKeyVal, name_) == 8);
  static_assert(offsetof(QDKeyVal, value_) == 264);
  static_assert(sizeof(QDEmailNotification) == 16);
  static_assert(offsetof(QDEmailNotification, ready) == 8);
  static_assert(sizeof(QDContext) == 8);
  static_assert(sizeof(QDConnectionBlock) == 80);
};
#pragma GCC diagnostic pop

// ---------------------------------------------------------------------------------------
// Entry points, exported by the library under exactly these names. "reserved" arguments
// are always 0.

extern "C" {
intptr_t QDServerInitialize(QDContext* context);
intptr_t QDServerTerminate(QDContext* context);
intptr_t QDServerConnect(QDContext* context, const char16_t* address, QDConnectionBlock* block);
intptr_t QDServerDisconnect(QDContext* context, QDConnectionBlock* block);
intptr_t QDServerGetFeaturesList(QDContext* context, QDConnectionBlock* block, QDObList* list,
                                 intptr_t reserved);
intptr_t QDServerFreeFeaturesList(QDContext* context, QDConnectionBlock* block, QDObList* list);
intptr_t QDServerGetInstallablesList(QDContext* context, QDConnectionBlock* block,
                                     QDObList* list, intptr_t reserved);
intptr_t QDServerFreeInstallablesList(QDContext* context, QDConnectionBlock* block,
                                      QDObList* list);
intptr_t QDServerGetEMailNotifyInfo(QDContext* context, QDConnectionBlock* block,
                                    QDEmailNotification* info, intptr_t reserved);
intptr_t QDServerGetMultipleDefaults(QDContext* context, QDConnectionBlock* block,
                                     QDObList* list, intptr_t reserved);
intptr_t QDServerFreeMultipleDefaults(QDContext* context, QDConnectionBlock* block,
                                      QDObList* list);
intptr_t QDServerGetVPAttributes(QDContext* context, QDConnectionBlock* block,
                                 const char16_t* printerName, QDObList* first,
                                 QDObList* second);
intptr_t QDServerFreeVPAttributes(QDContext* context, QDConnectionBlock* block,
                                  QDObList* first, QDObList* second);
intptr_t QDServerDiscover(QDContext* context, uint32_t* size, char** data,
                          const char16_t* first, const char16_t* second, int32_t value);
intptr_t QDServerFreeDiscover(QDContext* context, char** data);
intptr_t QDServerGetPPD(QDContext* context, QDConnectionBlock* block, const char16_t* target);
}

// The table of entry points that the service resolves from a loaded library, in the order
// of kControllerEntryPointNames.
struct ControllerExports {
  decltype(&QDServerInitialize) Initialize;
  decltype(&QDServerTerminate) Terminate;
  decltype(&QDServerConnect) Connect;
  decltype(&QDServerDisconnect) Disconnect;
  decltype(&QDServerGetFeaturesList) GetFeaturesList;
  decltype(&QDServerFreeFeaturesList) FreeFeaturesList;
  decltype(&QDServerGetInstallablesList) GetInstallablesList;
  decltype(&QDServerFreeInstallablesList) FreeInstallablesList;
  decltype(&QDServerGetEMailNotifyInfo) GetEMailNotifyInfo;
  decltype(&QDServerGetMultipleDefaults) GetMultipleDefaults;
  decltype(&QDServerFreeMultipleDefaults) FreeMultipleDefaults;
  decltype(&QDServerGetVPAttributes) GetVPAttributes;
  decltype(&QDServerFreeVPAttributes) FreeVPAttributes;
  decltype(&QDServerDiscover) Discover;
  decltype(&QDServerFreeDiscover) FreeDiscover;
  decltype(&QDServerGetPPD) GetPPD;
};

inline constexpr const char* kControllerEntryPointNames[] = {
    "QDServerInitialize",          "QDServerTerminate",
    "QDServerConnect",             "QDServerDisconnect",
    "QDServerGetFeaturesList",     "QDServerFreeFeaturesList",
    "QDServerGetInstallablesList", "QDServerFreeInstallablesList",
    "QDServerGetEMailNotifyInfo",  "QDServerGetMultipleDefaults",
    "QDServerFreeMultipleDefaults", "QDServerGetVPAttributes",
    "QDServerFreeVPAttributes",    "QDServerDiscover",
    "QDServerFreeDiscover",        "QDServerGetPPD",
};
inline constexpr size_t kControllerEntryPointCount =
    sizeof(kControllerEntryPointNames) / sizeof(kControllerEntryPointNames[0]);
static_assert(kControllerEntryPointCount == 16);
static_assert(sizeof(ControllerExports) == kControllerEntryPointCount * sizeof(void*),
              "one function pointer per entry point, in name order");
