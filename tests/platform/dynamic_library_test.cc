/*
 * Loads small shared libraries from a scratch folder made for each test, and checks the result
 * together with the error left behind. What CopyIn has put into the folder decides the outcome:
 * the fixture loads and answers when its dependency lies beside it, and is refused when it is
 * alone. Where an error code is checked, the last error is first set to success, so that the code
 * found afterwards comes from the call under test.
 */
#include "platform/dynamic_library.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/last_error.h"

namespace {

namespace fs = std::filesystem;
using platform::DynamicLibrary;

constexpr char kFixture[] = "libbidi_dl_fixture.so";
constexpr char kDependency[] = "libbidi_dl_dependency.so";

// A scratch folder into which a test copies the fixture libraries it wants.
class DynamicLibraryTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "bidi-dl-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // names the real folder only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string CopyIn(const std::string& name) {
    fs::copy_file(fs::path(BIDI_TEST_DYNLIB) / name, dir_ / name);
    return (dir_ / name).string();
  }

  fs::path dir_;
};

TEST_F(DynamicLibraryTest, FindsItsDependencyBesideItThroughItsRunpath) {
  const std::string path = CopyIn(kFixture);
  CopyIn(kDependency);
  std::unique_ptr<DynamicLibrary> library = DynamicLibrary::Load(path);
  ASSERT_TRUE(library) << DynamicLibrary::LastLoadFailure();
  auto answer = reinterpret_cast<int (*)()>(library->Symbol("bidi_dl_fixture_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 43);

  platform::SetLastError(platform::ERROR_SUCCESS);
  EXPECT_EQ(library->Symbol("bidi_dl_fixture_missing"), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_PROC_NOT_FOUND);
  // Entry points are looked up by their exact names.
  EXPECT_EQ(library->Symbol("BIDI_DL_FIXTURE_ANSWER"), nullptr);
}

TEST_F(DynamicLibraryTest, LibrariesThatCannotBeLoadedAreModNotFound) {
  // Without its dependency beside it, a library cannot be bound at load time.
  const std::string lonely = CopyIn(kFixture);
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Load opens it.
  std::ofstream(dir_ / "text.so") << "not a library\n";
  const std::string cases[] = {lonely, (dir_ / "missing.so").string(), (dir_ / "text.so").string(),
                               ""};
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    platform::SetLastError(platform::ERROR_SUCCESS);
    EXPECT_EQ(DynamicLibrary::Load(path), nullptr);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_MOD_NOT_FOUND);
    EXPECT_FALSE(DynamicLibrary::LastLoadFailure().empty());
  }
}

}  // namespace
