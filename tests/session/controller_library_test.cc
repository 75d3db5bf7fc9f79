/*
 * Loads simulated controller libraries and checks three outcomes of ControllerLibrary::Load: a
 * full table of entry points, a refusal when one export is lacking, and a failure when the file
 * does not exist. The first two tests also ask the dynamic loader with RTLD_NOLOAD, which finds a
 * library only if it is already loaded, so they notice one that outlives its owner or its refusal.
 */
#include "session/controller_library.h"

#include <dlfcn.h>

#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "tests/support_lib/sim_controller.h"

namespace {

using session::ControllerLibrary;

// Widens byte by byte, which is right only for ASCII paths.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

TEST(ControllerLibraryTest, ResolvesAllSixteenEntryPointsByName) {
  bidi_test::SimController sim("");
  std::unique_ptr<ControllerLibrary> library = ControllerLibrary::Load(sim.widePath());
  ASSERT_TRUE(library) << platform::DynamicLibrary::LastLoadFailure();

  // Each slot holds the library's own export of that name, in name order.
  void* handle = dlopen(sim.path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr);
  const ControllerExports& exports = library->Exports();
  void* slots[kControllerEntryPointCount];
  static_assert(sizeof slots == sizeof exports);
  // Reading the struct as an array lets the slots be compared by index with the table of names.
  std::memcpy(slots, &exports, sizeof slots);
  std::set<void*> distinct;
  for (size_t i = 0; i < kControllerEntryPointCount; ++i) {
    SCOPED_TRACE(kControllerEntryPointNames[i]);
    EXPECT_NE(slots[i], nullptr);
    EXPECT_EQ(slots[i], dlsym(handle, kControllerEntryPointNames[i]));
    distinct.insert(slots[i]);
  }
  EXPECT_EQ(distinct.size(), kControllerEntryPointCount);
  // The RTLD_NOLOAD lookup above took a reference of its own; if it were kept, the library would
  // still be loaded after the reset below.
  dlclose(handle);

  // Destroying the object unloads the library.
  library.reset();
  EXPECT_EQ(dlopen(sim.path().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(ControllerLibraryTest, RefusesALibraryThatLacksAnyOneEntryPoint) {
  for (const char* missing : kControllerEntryPointNames) {
    SCOPED_TRACE(missing);
    bidi_test::SimController sim("", std::string("libbidi-sim-no-") + missing + ".so");
    // Cleared so that the code checked below must come from this Load.
    platform::SetLastError(platform::ERROR_SUCCESS);
    EXPECT_EQ(ControllerLibrary::Load(sim.widePath()), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_PROC_NOT_FOUND);
    // Refused libraries are not left loaded.
    EXPECT_EQ(dlopen(sim.path().c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
}

TEST(ControllerLibraryTest, AMissingLibraryIsModNotFound) {
  bidi_test::SimController sim("");
  platform::SetLastError(platform::ERROR_SUCCESS);
  EXPECT_EQ(ControllerLibrary::Load(Wide(sim.File("absent.so"))), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_MOD_NOT_FOUND);
}

}  // namespace
