// Input plug-ins: the sources behind the parser's streams. A plug-in opens one named
// source, reads and writes raw bytes and seeks. The parser never names a file or a
// resource itself: it keeps a nameless plug-in as a maker and asks it, for every source
// it must read, for a new instance with CreateInstance(name, language). So an included
// name is resolved in the same kind of source as the file that includes it.
//
// Results are integers, non-zero for success; Read and Write return the byte count, 0 on
// failure. The thread's last error (platform/last_error.h) is left as the failing call
// set it; a Read that returns 0 with ERROR_HANDLE_EOF is the end of the source.
#pragma once

#include <cstdint>
#include <memory>

namespace PPDParser {

class CBaseIOPlugIn {
 public:
  // Open modes.
  static constexpr int kModeWrite = 0;      // create or truncate, write only
  static constexpr int kModeRead = 1;       // existing source, read only
  static constexpr int kModeReadWrite = 2;  // existing source, read and write

  CBaseIOPlugIn() = default;
  CBaseIOPlugIn(const CBaseIOPlugIn&) = delete;
  CBaseIOPlugIn& operator=(const CBaseIOPlugIn&) = delete;
  virtual ~CBaseIOPlugIn() = default;

  virtual int Open(int mode) = 0;
  virtual int Close() = 0;
  virtual uint32_t Read(void* buffer, uint32_t count) = 0;
  virtual uint32_t Write(const void* buffer, uint32_t count) = 0;
  virtual int Seek(int32_t offset) = 0;
};

// What tells two names of one source apart from two sources: for files, the device and
// the inode, so that "a.ppd" and "./a.ppd" are known to be one file.
struct SourceIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;

  bool operator==(const SourceIdentity&) const = default;
};

// A plug-in that reads named sources and can make instances of its own kind.
class CBaseFileIOPlugIn : public CBaseIOPlugIn {
 public:
  // The identity of the open source, where the kind has one; false when nothing is open
  // or the kind knows its sources by name only.
  virtual bool Identity(SourceIdentity* /*identity*/) const { return false; }

  // A new, unopened instance for `name` (NUL-terminated UTF-16; null makes a nameless
  // maker) that looks first for the source in `language` where the kind has languages.
  // Null when it cannot be made.
  virtual std::unique_ptr<CBaseFileIOPlugIn> CreateInstance(const char16_t* name,
                                                            uint16_t language) = 0;

  // Closes the source and forgets everything the instance holds. Each kind has its own
  // Init with the kind's own parameters.
  virtual void Cleanup() = 0;
};

}  // namespace PPDParser
