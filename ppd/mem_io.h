// CMemIO: a stream over a block of memory. The resource plug-in serves its private copy
// of a resource through one, with raw Read and Seek; ReadLine works too, over the rest of
// the block from the raw position.
//
// The block belongs to whoever made the stream and must outlive it.
#pragma once

#include <cstdint>

#include "ppd/base_io.h"

namespace PPDParser {

class CMemIO : public CBaseIO {
 public:
  // Usable with IO_OK over a non-null block; otherwise Failed with IO_NOT_READY and no
  // block. A block larger than the stream's 32-bit offsets can count is refused.
  CMemIO(uint8_t* data, uint32_t size);
  ~CMemIO() override;

  // Makes the rest of the block, from the raw position, the line buffer and sets the end
  // flag: the whole block is in memory already.
  int Fill() override;
  int Seek(int32_t offset) override;
  int Read(void* buffer, uint32_t count, uint32_t* outCount) override;

 private:
  uint8_t* block_ = nullptr;
  uint32_t size_ = 0;
  uint32_t raw_position_ = 0;
};

}  // namespace PPDParser
