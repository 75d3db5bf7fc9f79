#include "platform/resource_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform {

namespace {

// Image headers.
constexpr uint16_t kDosMagic = 0x5A4D;            // "MZ"
constexpr uint64_t kNewHeaderOffsetField = 0x3C;  // where the DOS header keeps the PE offset
constexpr uint32_t kPeSignature = 0x00004550;     // "PE\0\0"
constexpr uint64_t kFileHeaderSize = 20;
constexpr uint64_t kSectionCountField = 2;        // in the file header
constexpr uint64_t kOptionalHeaderSizeField = 16; // in the file header
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
// The count of data directories, which follow it, in the optional header of each layout.
constexpr uint64_t kDirectoryCountField32 = 92;
constexpr uint64_t kDirectoryCountField64 = 108;
constexpr uint64_t kDataDirectorySize = 8;
constexpr uint32_t kResourceDataDirectory = 2;
constexpr uint64_t kSectionHeaderSize = 40;

// Resource tree: every offset in it is relative to the start of the resource directory.
constexpr uint64_t kTableHeaderSize = 16;  // a table's entry counts are its last 4 bytes
constexpr uint64_t kNamedCountField = 12;
constexpr uint64_t kIdCountField = 14;
constexpr uint64_t kTableEntrySize = 8;
constexpr uint64_t kDataEntrySize = 16;
constexpr uint32_t kHighBit = 0x80000000u;  // on a name: a string; on a target: a table

bool ReadU16(std::span<const uint8_t> bytes, uint64_t offset, uint16_t* value) {
  if (offset > bytes.size() || bytes.size() - offset < 2) return false;
  *value = static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  return true;
}

bool ReadU32(std::span<const uint8_t> bytes, uint64_t offset, uint32_t* value) {
  if (offset > bytes.size() || bytes.size() - offset < 4) return false;
  *value = static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
  return true;
}

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c; }

// One table of the resource tree: its entries, each a name (a number, or with the high bit
// the offset of a counted UTF-16 string) and a target (with the high bit the offset of the
// next level's table, else the offset of a data entry).
class Table {
 public:
  // False when the table or its entries run past the directory.
  bool Read(std::span<const uint8_t> directory, uint32_t offset) {
    uint16_t named = 0;
    uint16_t ids = 0;
    if (!ReadU16(directory, uint64_t{offset} + kNamedCountField, &named) ||
        !ReadU16(directory, uint64_t{offset} + kIdCountField, &ids)) {
      return false;
    }
    directory_ = directory;
    first_ = uint64_t{offset} + kTableHeaderSize;
    count_ = uint64_t{named} + ids;
    return first_ + count_ * kTableEntrySize <= directory.size();
  }

  uint64_t count() const { return count_; }
  uint32_t name(uint64_t i) const { return Field(i, 0); }
  uint32_t target(uint64_t i) const { return Field(i, 4); }

  // The index of the first entry named `id`, or count() when there is none.
  uint64_t Lookup(const ResourceId& id) const {
    for (uint64_t i = 0; i < count_; ++i) {
      if (Matches(name(i), id)) return i;
    }
    return count_;
  }

 private:
  uint32_t Field(uint64_t i, uint64_t at) const {
    uint32_t value = 0;
    ReadU32(directory_, first_ + i * kTableEntrySize + at, &value);  // in bounds, see Read
    return value;
  }

  bool Matches(uint32_t entry_name, const ResourceId& id) const {
    if ((entry_name & kHighBit) == 0) return id.is_number() && entry_name == id.number();
    if (id.is_number()) return false;
    uint64_t offset = entry_name & ~kHighBit;
    uint16_t length = 0;
    if (!ReadU16(directory_, offset, &length) || length != id.name().size()) return false;
    if (offset + 2 + uint64_t{length} * 2 > directory_.size()) return false;
    for (uint16_t k = 0; k < length; ++k) {
      uint16_t unit = 0;
      ReadU16(directory_, offset + 2 + k * 2, &unit);
      if (FoldAscii(unit) != FoldAscii(id.name()[k])) return false;
    }
    return true;
  }

  std::span<const uint8_t> directory_;
  uint64_t first_ = 0;
  uint64_t count_ = 0;
};

// The table that a type or name entry leads to. The tree is three levels deep (type, name,
// language), so a target that is a data entry, or a table already visited on the way down
// (a loop), is damage.
bool NextTable(const Table& table, uint64_t i, std::span<const uint32_t> visited,
               uint32_t* offset) {
  uint32_t target = table.target(i);
  if ((target & kHighBit) == 0) return false;
  *offset = target & ~kHighBit;
  return std::find(visited.begin(), visited.end(), *offset) == visited.end();
}

// Reads count bytes at offset; false when the file holds fewer.
bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t got = pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

// Whether the file starts as a PE image: the DOS header's magic, then at the offset it
// names the PE signature, the file header and an optional header of either layout. Only
// these few bytes are read.
bool HeadersLookRight(int fd) {
  uint8_t dos[kNewHeaderOffsetField + 4];
  uint16_t dos_magic = 0;
  uint32_t pe_offset = 0;
  if (!ReadAt(fd, 0, dos, sizeof dos) || !ReadU16(dos, 0, &dos_magic) ||
      dos_magic != kDosMagic || !ReadU32(dos, kNewHeaderOffsetField, &pe_offset)) {
    return false;
  }
  uint8_t pe[4 + kFileHeaderSize + 2];
  uint32_t signature = 0;
  uint16_t magic = 0;
  return ReadAt(fd, pe_offset, pe, sizeof pe) && ReadU32(pe, 0, &signature) &&
         signature == kPeSignature && ReadU16(pe, 4 + kFileHeaderSize, &magic) &&
         (magic == kPe32Magic || magic == kPe32PlusMagic);
}

}  // namespace

ResourceId ResourceId::Number(uint16_t number) { return ResourceId(true, number, {}); }

ResourceId ResourceId::Name(std::u16string name) { return ResourceId(false, 0, std::move(name)); }

ResourceId ResourceId::FromText(std::u16string_view text) {
  if (text.size() >= 2 && text.size() <= 6 && text[0] == u'#') {
    uint32_t value = 0;
    bool digits = true;
    for (char16_t c : text.substr(1)) {
      if (c < u'0' || c > u'9') {
        digits = false;
        break;
      }
      value = value * 10 + (c - u'0');
    }
    if (digits && value <= 0xFFFF) return Number(static_cast<uint16_t>(value));
  }
  return Name(std::u16string(text));
}

ResourceModule::~ResourceModule() = default;

std::unique_ptr<ResourceModule> ResourceModule::Load(const std::string& utf8_path,
                                                     ModuleRefusal* why) {
  ModuleRefusal ignored;
  if (why == nullptr) why = &ignored;
  *why = ModuleRefusal::kUnreadable;
  if (utf8_path.find('\0') != std::string::npos) return nullptr;
  // Non-blocking, so that a FIFO in the module's place never waits for a writer; only a
  // regular file is read.
  int fd = open(utf8_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  std::unique_ptr<ResourceModule> module = LoadOpen(fd, why);
  close(fd);
  return module;
}

std::unique_ptr<ResourceModule> ResourceModule::LoadOpen(int fd, ModuleRefusal* why) {
  ModuleRefusal ignored;
  if (why == nullptr) why = &ignored;
  *why = ModuleRefusal::kUnreadable;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) return nullptr;
  if (static_cast<uint64_t>(info.st_size) > kMaxModuleSize) {
    *why = ModuleRefusal::kTooLarge;
    return nullptr;
  }
  if (!HeadersLookRight(fd)) {
    *why = ModuleRefusal::kNotImage;
    return nullptr;
  }
  // Read to the end, whatever the size said: a file that another process shortens or
  // lengthens meanwhile gives the bytes that were there, which the checks below judge
  // like any others (a mapping would fault on pages cut off after the fact), up to the
  // limit, past which it is refused.
  std::vector<uint8_t> image;
  image.reserve(static_cast<size_t>(info.st_size));
  uint8_t buffer[65536];
  for (uint64_t offset = 0;;) {
    ssize_t got = pread(fd, buffer, sizeof buffer, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return nullptr;
    if (got == 0) break;
    offset += static_cast<uint64_t>(got);
    if (offset > kMaxModuleSize) {
      *why = ModuleRefusal::kTooLarge;
      return nullptr;
    }
    image.insert(image.end(), buffer, buffer + got);
  }
  std::unique_ptr<ResourceModule> module = FromBytes(std::move(image));
  *why = module ? ModuleRefusal::kNone : ModuleRefusal::kNotImage;
  return module;
}

std::unique_ptr<ResourceModule> ResourceModule::FromBytes(std::vector<uint8_t> bytes) {
  // The vector's buffer stays where it is when the vector moves into the module.
  std::span<const uint8_t> image(bytes);
  uint16_t dos_magic = 0;
  uint32_t pe_offset = 0;
  uint32_t signature = 0;
  if (!ReadU16(image, 0, &dos_magic) || dos_magic != kDosMagic ||
      !ReadU32(image, kNewHeaderOffsetField, &pe_offset) ||
      !ReadU32(image, pe_offset, &signature) || signature != kPeSignature) {
    return nullptr;
  }

  uint64_t file_header = uint64_t{pe_offset} + 4;
  uint16_t section_count = 0;
  uint16_t optional_size = 0;
  if (!ReadU16(image, file_header + kSectionCountField, &section_count) ||
      !ReadU16(image, file_header + kOptionalHeaderSizeField, &optional_size)) {
    return nullptr;
  }
  uint64_t optional_offset = file_header + kFileHeaderSize;
  if (optional_offset + optional_size > image.size()) return nullptr;
  std::span<const uint8_t> optional = image.subspan(optional_offset, optional_size);

  // The two layouts differ in where the data directories start.
  uint16_t magic = 0;
  if (!ReadU16(optional, 0, &magic)) return nullptr;
  uint64_t directory_count_field = 0;
  if (magic == kPe32Magic) {
    directory_count_field = kDirectoryCountField32;
  } else if (magic == kPe32PlusMagic) {
    directory_count_field = kDirectoryCountField64;
  } else {
    return nullptr;
  }
  uint32_t directory_count = 0;
  if (!ReadU32(optional, directory_count_field, &directory_count)) return nullptr;
  uint32_t resource_rva = 0;
  uint32_t resource_size = 0;
  if (directory_count > kResourceDataDirectory) {
    uint64_t entry = directory_count_field + 4 + kResourceDataDirectory * kDataDirectorySize;
    if (!ReadU32(optional, entry, &resource_rva) ||
        !ReadU32(optional, entry + 4, &resource_size)) {
      return nullptr;
    }
  }

  uint64_t section_table = optional_offset + optional_size;
  if (section_table + section_count * kSectionHeaderSize > image.size()) return nullptr;
  std::unique_ptr<ResourceModule> module(new ResourceModule());
  module->sections_.reserve(section_count);
  for (uint64_t i = 0; i < section_count; ++i) {
    uint64_t row = section_table + i * kSectionHeaderSize;
    Section section;
    ReadU32(image, row + 8, &section.virtual_size);
    ReadU32(image, row + 12, &section.virtual_address);
    ReadU32(image, row + 16, &section.raw_size);
    ReadU32(image, row + 20, &section.raw_offset);
    module->sections_.push_back(section);
  }
  module->image_ = image;
  module->bytes_ = std::move(bytes);

  // An image without resources loads and finds nothing; one whose resource directory lies
  // outside its sections' bytes is damaged.
  if (resource_rva == 0 && resource_size == 0) return module;
  uint64_t directory_offset = 0;
  if (resource_size < kTableHeaderSize ||
      !module->MapRva(resource_rva, resource_size, &directory_offset)) {
    return nullptr;
  }
  module->directory_ = image.subspan(directory_offset, resource_size);
  return module;
}

bool ResourceModule::MapRva(uint32_t rva, uint32_t size, uint64_t* file_offset) const {
  for (const Section& section : sections_) {
    if (rva < section.virtual_address) continue;
    uint64_t delta = rva - section.virtual_address;
    // The bytes the file gives the section; past the virtual size they are not part of it.
    uint64_t extent = section.raw_size;
    if (section.virtual_size != 0) extent = std::min<uint64_t>(extent, section.virtual_size);
    if (delta >= extent) continue;
    uint64_t offset = uint64_t{section.raw_offset} + delta;
    if (delta + size > extent || offset + size > image_.size()) return false;
    *file_offset = offset;
    return true;
  }
  return false;
}

bool ResourceModule::Find(const ResourceId& type, const ResourceId& name, uint16_t language,
                          std::span<const uint8_t>* data) const {
  if (directory_.empty()) return false;
  uint32_t visited[3] = {0, 0, 0};  // the root, then each table entered below it

  Table types;
  if (!types.Read(directory_, visited[0])) return false;
  uint64_t i = types.Lookup(type);
  if (i == types.count() || !NextTable(types, i, std::span(visited, 1), &visited[1])) {
    return false;
  }

  Table names;
  if (!names.Read(directory_, visited[1])) return false;
  i = names.Lookup(name);
  if (i == names.count() || !NextTable(names, i, std::span(visited, 2), &visited[2])) {
    return false;
  }

  // The language asked for, else the first language there is.
  Table languages;
  if (!languages.Read(directory_, visited[2]) || languages.count() == 0) return false;
  i = languages.Lookup(ResourceId::Number(language));
  if (i == languages.count()) i = 0;
  uint32_t entry = languages.target(i);
  if ((entry & kHighBit) != 0) return false;  // a fourth level: damage

  uint32_t rva = 0;
  uint32_t size = 0;
  uint64_t offset = 0;
  if (uint64_t{entry} + kDataEntrySize > directory_.size() ||
      !ReadU32(directory_, entry, &rva) || !ReadU32(directory_, uint64_t{entry} + 4, &size) ||
      !MapRva(rva, size, &offset)) {
    return false;
  }
  *data = image_.subspan(offset, size);
  return true;
}

}  // namespace platform
