#include "support/byte_writer.h"

#include <bit>

namespace support {

void ByteWriter::PutF64(double value) { Put(std::bit_cast<uint64_t>(value), 8); }

}  // namespace support
