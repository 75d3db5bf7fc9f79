// Extension modules loaded as data files: a PE/COFF image (32- or 64-bit) whose resource
// directory is read to find a resource by type, name and language. Nothing in the image is
// executed or relocated; only the headers, the section table and the resource tree are read.
//
// Every offset, size and count read from the image is checked against the bytes held, so a
// damaged image fails to load or yields no resource; it never makes the reader touch memory
// outside the image or walk without end.
//
// Extension modules hold a few resources of text, some kilobytes. A file larger than
// kMaxModuleSize, or one whose DOS and PE headers are wrong, is refused after a read of
// its first bytes, before it is read whole: a huge (or sparse) file in a module's place
// costs neither its size in memory nor the time to read it.
//
// A ResourceModule owns its bytes (the file read into memory, or the vector given to
// FromBytes); spans handed out by Find point into them and stay valid while it lives. An
// instance never changes after it is made, so several threads may call Find at once.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// A resource type or name: a 16-bit number, or a UTF-16 string. Strings are compared
// without regard to ASCII case, as the platform does.
class ResourceId {
 public:
  static ResourceId Number(uint16_t number);
  static ResourceId Name(std::u16string name);
  // The platform's reading of a textual id: "#" followed by a decimal number up to 65535
  // names that number ("#2" is Number(2)); any other text is a Name.
  static ResourceId FromText(std::u16string_view text);

  bool is_number() const { return is_number_; }
  uint16_t number() const { return number_; }          // 0 for a name
  const std::u16string& name() const { return name_; }  // empty for a number

 private:
  ResourceId(bool is_number, uint16_t number, std::u16string name)
      : is_number_(is_number), number_(number), name_(std::move(name)) {}

  bool is_number_;
  uint16_t number_;
  std::u16string name_;
};

// The largest module file that is loaded: 16 MiB.
inline constexpr uint64_t kMaxModuleSize = uint64_t{16} << 20;

// Why a module file was not loaded.
enum class ModuleRefusal {
  kNone,       // loaded
  kUnreadable, // missing, not a regular file, or a failed read
  kTooLarge,   // larger than kMaxModuleSize
  kNotImage,   // not a PE image whose headers check out
};

class ResourceModule {
 public:
  // Reads the whole file into memory; null when it cannot be read, is larger than
  // kMaxModuleSize or is not a PE image whose headers check out (*why, when given, says
  // which). What happens to the file afterwards does not concern the module.
  static std::unique_ptr<ResourceModule> Load(const std::string& utf8_path,
                                              ModuleRefusal* why = nullptr);
  // The same from a regular file open for reading at its start (the caller keeps and
  // closes the descriptor): the header is read and checked first, then the rest.
  static std::unique_ptr<ResourceModule> LoadOpen(int fd, ModuleRefusal* why = nullptr);
  // The same over bytes held in memory (tests, fuzzing); the module keeps its copy.
  static std::unique_ptr<ResourceModule> FromBytes(std::vector<uint8_t> image);

  ~ResourceModule();
  ResourceModule(const ResourceModule&) = delete;
  ResourceModule& operator=(const ResourceModule&) = delete;

  // The resource's bytes (inside the image, valid while the module lives), the language
  // asked for first and then any language (the first in directory order); false when
  // absent or out of bounds. A resource of size 0 is found with an empty span.
  bool Find(const ResourceId& type, const ResourceId& name, uint16_t language,
            std::span<const uint8_t>* data) const;

 private:
  // One row of the section table: where a range of RVAs lies in the file.
  struct Section {
    uint32_t virtual_address;
    uint32_t virtual_size;
    uint32_t raw_size;
    uint32_t raw_offset;
  };

  ResourceModule() = default;
  // The file offset of the RVA range [rva, rva + size) when a section holds all of it in
  // the file's bytes.
  bool MapRva(uint32_t rva, uint32_t size, uint64_t* file_offset) const;

  std::vector<uint8_t> bytes_;
  std::span<const uint8_t> image_;
  std::vector<Section> sections_;
  // The resource directory, empty when the image has none.
  std::span<const uint8_t> directory_;
};

}  // namespace platform
