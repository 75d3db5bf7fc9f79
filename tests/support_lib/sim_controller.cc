/*
 * Gives a test a throwaway copy of a controller library: the constructor makes a scratch folder,
 * copies the library into it under a fresh name and writes the description beside it, and the
 * destructor removes the folder. A failed folder, copy or write is recorded as a test failure and
 * the constructor carries on, so the object can exist without its files.
 */
#include "tests/support_lib/sim_controller.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace bidi_test {

std::string SimControllerDir() { return BIDI_SIM_DIR; }

std::string SimVariantDir() { return BIDI_SIM_VARIANT_DIR; }

SimController::SimController(const std::string& description, const std::string& library) {
  static std::atomic<int> copies{0};
  std::string pattern = (std::filesystem::temp_directory_path() / "bidi-sim-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot make a scratch folder";
  dir_ = pattern;
  // The process id and the counter give names such as sim4711x0 and sim4711x1.
  base_ = "sim" + std::to_string(getpid()) + "x" + std::to_string(copies++);
  path_ = dir_ + "/" + base_ + ".so";
  std::error_code error;
  // The variants that lack an entry point are built among the tests, not beside the
  // controllers.
  const std::string folder =
      library.starts_with("libbidi-sim-no-") ? SimVariantDir() : SimControllerDir();
  std::filesystem::copy_file(folder + "/" + library, path_, error);
  EXPECT_FALSE(error) << "cannot copy " << library << ": " << error.message();
  if (!description.empty()) WriteDescription(description);
}

SimController::~SimController() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string SimController::descriptionPath() const { return dir_ + "/" + base_ + ".json"; }

void SimController::WriteDescription(const std::string& description) const {
  std::ofstream out(descriptionPath(), std::ios::binary | std::ios::trunc);
  out << description;
  EXPECT_TRUE(out.good()) << "cannot write " << descriptionPath();
}

std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace bidi_test
