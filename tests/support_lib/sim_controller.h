// A private copy of the simulated controller library for one test: the library copied
// into a scratch folder under a base name of its own (unique in this process and across
// processes, so every copy has a registry of its own), with its description file beside
// it. The folder goes with the object.
#pragma once

#include <string>

namespace bidi_test {

// The build folder holding libbidi-sim.so (and ipp/libbidi-ipp.so).
std::string SimControllerDir();
// The build folder holding the test variants libbidi-sim-no-<EntryPoint>.so.
std::string SimVariantDir();

class SimController {
 public:
  // Copies library (a file in SimControllerDir(), libbidi-sim.so by default, or a variant
  // in SimVariantDir()) and writes
  // description (JSON text; none when empty) beside it.
  explicit SimController(const std::string& description,
                         const std::string& library = "libbidi-sim.so");
  SimController(const SimController&) = delete;
  SimController& operator=(const SimController&) = delete;
  ~SimController();

  const std::string& dir() const { return dir_; }
  // The library copy and its UTF-16 form.
  const std::string& path() const { return path_; }
  std::u16string widePath() const { return std::u16string(path_.begin(), path_.end()); }
  // The base name (the registry takes its name from it).
  const std::string& base() const { return base_; }
  // The description file's path; WriteDescription replaces its content.
  std::string descriptionPath() const;
  void WriteDescription(const std::string& description) const;
  // A file in the scratch folder.
  std::string File(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
  std::string base_;
  std::string path_;
};

// Reads a whole file; empty when it does not exist.
std::string ReadFileText(const std::string& path);

}  // namespace bidi_test
