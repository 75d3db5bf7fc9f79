/*
 * Exercises the shared registry record by opening several CBiDiShare objects in one process, so
 * that each stands in for a separate client or server. Values written through one object are read
 * through another with the same base name, and creator() tells whether an object made the record
 * or joined an existing one. The layout test also maps the same memory directly and compares raw
 * bytes. Because a record lives as long as something holds it, each test takes fresh base names
 * and so starts from a new record.
 */
#include "service/bidi_share.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "platform/shared_memory.h"
#include "platform/tick.h"
#include "support/auto_mutex.h"

namespace {

using service::CBiDiShare;
using service::kRegistryGuid;

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A library base name no other test process uses.
std::string UniqueBase() {
  // The process id keeps test processes running at once apart, the counter the tests within one
  // process: process 41 gets "share41x0", then "share41x1".
  static std::atomic<int> next{0};
  return "share" + std::to_string(getpid()) + "x" + std::to_string(next++);
}

std::u16string RegistryName(const std::string& base) { return Wide(base + ":") + kRegistryGuid; }

TEST(BiDiShareTest, CreationValuesAndName) {
  const std::string base = UniqueBase();
  const uint32_t before = platform::TickCount();
  CBiDiShare share(kRegistryGuid, Wide("/opt/lib/" + base + ".so").c_str());
  const uint32_t after = platform::TickCount();
  ASSERT_TRUE(share.HasView());
  EXPECT_TRUE(share.creator());
  ASSERT_NE(share.Name(), nullptr);
  EXPECT_EQ(std::u16string(share.Name()), RegistryName(base));
  EXPECT_EQ(share.RegisteredClientCount(), 0u);
  EXPECT_EQ(share.ServerInstanceCount(), 0u);
  // Unsigned differences keep this valid if the tick wraps between the readings: with before
  // 0xFFFFFFF0 and after 0x10 the window is 0x20, and a creation tick of 5 lies 0x15 into it.
  EXPECT_LE(share.LastActivityTick() - before, after - before);
}

TEST(BiDiShareTest, NameIsTheBaseNameOfAnyFormOfPath) {
  const std::string base = UniqueBase();
  // Covers backslash and slash directories, a bare name, and two dots, where only the last
  // extension is dropped: ".x.so" leaves ".x".
  const std::string paths[] = {"C:\\dir\\" + base + ".dll", base, "rel/" + base + ".x.so"};
  const std::string expected[] = {base, base, base + ".x"};
  for (size_t i = 0; i < std::size(paths); ++i) {
    SCOPED_TRACE(paths[i]);
    CBiDiShare share(kRegistryGuid, Wide(paths[i]).c_str());
    ASSERT_NE(share.Name(), nullptr);
    EXPECT_EQ(std::u16string(share.Name()), RegistryName(expected[i]));
  }
  // Without a library there is no registry name (the record is named by the GUID alone).
  CBiDiShare nameless(kRegistryGuid, nullptr);
  EXPECT_EQ(nameless.Name(), nullptr);
}

TEST(BiDiShareTest, BaseNamesDecideWhichRegistryIsShared) {
  const std::string a = UniqueBase(), b = UniqueBase();
  CBiDiShare first(kRegistryGuid, Wide("/one/" + a + ".so").c_str());
  CBiDiShare sameBase(kRegistryGuid, Wide("/two/" + a + ".so").c_str());
  CBiDiShare otherBase(kRegistryGuid, Wide("/one/" + b + ".so").c_str());
  EXPECT_FALSE(sameBase.creator());
  EXPECT_TRUE(otherBase.creator());

  // Each object writes a different field and the other reads it, so sharing is shown in both
  // directions.
  first.AddServerInstance();
  sameBase.SetLastActivityTick(777);
  EXPECT_EQ(sameBase.ServerInstanceCount(), 1u);
  EXPECT_EQ(first.LastActivityTick(), 777u);
  EXPECT_EQ(otherBase.ServerInstanceCount(), 0u);
  EXPECT_NE(otherBase.LastActivityTick(), 777u);

  // Opening an existing record changes nothing in it.
  CBiDiShare later(kRegistryGuid, Wide(a).c_str());
  EXPECT_FALSE(later.creator());
  EXPECT_EQ(later.ServerInstanceCount(), 1u);
  EXPECT_EQ(later.LastActivityTick(), 777u);
  first.RemoveServerInstance();
}

TEST(BiDiShareTest, RecordLayoutIsThreeLittleEndianWords) {
  const std::string base = UniqueBase();
  CBiDiShare share(kRegistryGuid, Wide(base).c_str());
  share.RegisterClient();
  share.RegisterClient();
  share.AddServerInstance();
  share.SetLastActivityTick(0x11223344);

  std::unique_ptr<platform::SharedMemory> raw = platform::SharedMemory::Open(
      platform::SharedMemory::Kind::kMapping, RegistryName(base), service::kRegistrySize);
  ASSERT_TRUE(raw);
  ASSERT_FALSE(raw->created());
  // Client count at offset 0, server count at 4, activity tick at 8, low byte first: two
  // registrations, one server, then 0x11223344 as 44 33 22 11.
  const unsigned char expected[12] = {2, 0, 0, 0, 1, 0, 0, 0, 0x44, 0x33, 0x22, 0x11};
  EXPECT_EQ(std::memcmp(raw->data(), expected, sizeof expected), 0);

  // What another process writes is read back in the same order.
  const unsigned char written[12] = {5, 1, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  std::memcpy(raw->data(), written, sizeof written);
  EXPECT_EQ(share.ServerInstanceCount(), 0u);
  EXPECT_EQ(share.LastActivityTick(), 0xFFFFFFFFu);
  std::memset(raw->data(), 0, service::kRegistrySize);
}

TEST(BiDiShareTest, ClientsRegisterAndUnregisterTheirOwnRegistrationsOnly) {
  const std::string base = UniqueBase();
  support::AutoMutex registryMutex(service::kRegistryMutexName);
  CBiDiShare one(kRegistryGuid, Wide(base).c_str());
  CBiDiShare two(kRegistryGuid, Wide(base).c_str());
  // Declared after the shares, so the mutex is released before they are destroyed.
  support::AutoLock hold(registryMutex);
  EXPECT_EQ(one.RegisterClient(), 1u);
  EXPECT_EQ(two.RegisterClient(), 2u);
  // The total is now 3: two registrations belong to one, a single one to two.
  EXPECT_EQ(one.RegisterClient(), 3u);
  EXPECT_EQ(two.UnregisterClient(), 2u);
  // two has nothing left to give back.
  EXPECT_EQ(two.UnregisterClient(), 2u);
  EXPECT_EQ(one.UnregisterClient(), 1u);
  EXPECT_EQ(one.UnregisterClient(), 0u);
  EXPECT_EQ(two.RegisteredClientCount(), 0u);

  const uint32_t before = platform::TickCount();
  one.RefreshActivity();
  EXPECT_LE(two.LastActivityTick() - before, platform::TickCount() - before);
}

TEST(BiDiShareTest, TheRecordEndsWithItsLastHolder) {
  const std::string base = UniqueBase();
  {
    // The only holder of this record; the closing brace ends it. Had the record survived, the next
    // object would not be its creator and would read count 1 and tick 5.
    CBiDiShare share(kRegistryGuid, Wide(base).c_str());
    share.AddServerInstance();
    share.SetLastActivityTick(5);
  }
  CBiDiShare again(kRegistryGuid, Wide(base).c_str());
  EXPECT_TRUE(again.creator());
  EXPECT_EQ(again.ServerInstanceCount(), 0u);
  EXPECT_NE(again.LastActivityTick(), 5u);
}

}  // namespace
