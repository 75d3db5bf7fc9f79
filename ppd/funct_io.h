// CFunctIO: a stream that draws its bytes from an input plug-in (a disk file or a module
// resource) through its own buffer of StreamBufferSize bytes.
//
// Made as the settings reader does it:
//   CFunctIO stream(plugIn);   // Failed, IO_NOT_READY
//   stream.Prepare();          // buffer, Prepared, Open()
// The plug-in is not owned and must outlive the stream; the buffer is the stream's own.
#pragma once

#include <cstdint>
#include <memory>

#include "ppd/base_io.h"

namespace PPDParser {

class CBaseIOPlugIn;

class CFunctIO : public CBaseIO {
 public:
  static constexpr int32_t StreamBufferSize = 10240;

  explicit CFunctIO(CBaseIOPlugIn* plugIn);
  // Closes the plug-in, then frees the buffer.
  ~CFunctIO() override;

  // Allocates the buffer, makes the stream Prepared and opens it. When the open fails the
  // plug-in is asked to close once more and the buffer is freed; the stream then reads no
  // line. Returns 0 only when the buffer cannot be allocated (the stream stays Failed
  // with IO_NOT_READY). Called once, on a new stream.
  int Prepare();
  // Whether Prepare opened the source (the stream keeps its buffer only then).
  bool opened() const { return own_buffer_ != nullptr; }

  int Fill() override;
  int Seek(int32_t offset) override;
  int Read(void* buffer, uint32_t count, uint32_t* outCount) override;

  // Opens a Prepared stream's plug-in for reading: Usable with IO_OK, or Failed with
  // IO_OPEN_FAILED. A Usable stream is closed and fails with IO_ALREADY_OPEN; a Failed one
  // is closed and fails again with the status it had.
  virtual int Open();
  // Closes the plug-in: Usable with IO_OK when it accepts, Failed with IO_CLOSE_FAILED
  // when it refuses; the buffered bytes are dropped either way. Returns its answer.
  virtual int Close();

 private:
  CBaseIOPlugIn* plug_in_;
  std::unique_ptr<uint8_t[]> own_buffer_;
};

}  // namespace PPDParser
