/*
 * Pins down the little-endian layout that the byte reader and writer share, first on fixed bytes,
 * then by reading back what the writer produced. Reads outside the range give zero, while a write
 * past the capacity sets an overflow flag and leaves the buffer alone.
 */
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "support/byte_reader.h"
#include "support/byte_writer.h"

namespace {

using support::ByteReader;
using support::ByteWriter;

TEST(ByteReader, ReadsLittleEndianAndYieldsZeroOutsideTheRange) {
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFE, 0xFF};
  const ByteReader reader(bytes, sizeof bytes);
  EXPECT_EQ(reader.U16(0), 0x0201);
  EXPECT_EQ(reader.U32(0), 0x04030201u);
  EXPECT_EQ(reader.I16(4), -2);
  EXPECT_EQ(reader.U32(3), 0u);  // would run one byte past the end
  EXPECT_EQ(reader.U16(std::numeric_limits<uint64_t>::max()), 0);
  EXPECT_FALSE(reader.Contains(2, std::numeric_limits<uint64_t>::max()));  // no wrap-around
  EXPECT_EQ(reader.Sub(4, 2).U16(0), 0xFFFE);
  // Bytes 5 and 6 are asked for but index 5 is the last, so the result is empty, not cut to one
  // byte.
  EXPECT_EQ(reader.Sub(5, 2).size(), 0u);
  EXPECT_EQ(ByteReader(nullptr, 8).size(), 0u);
}

TEST(ByteWriter, CountsWithoutBufferAndStopsAtTheEnd) {
  ByteWriter counter(nullptr, 100);
  counter.PutU32(1);
  counter.PutF64(1.5);
  EXPECT_TRUE(counter.counting());
  EXPECT_EQ(counter.position(), 12u);
  EXPECT_FALSE(counter.overflowed());

  uint8_t out[6] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  ByteWriter writer(out, 5);
  writer.PutU16(0x0201);
  writer.PutI32(-1);  // does not fit in the 3 bytes left
  writer.PutU16(0x0403);  // nothing more is written once overflowed
  EXPECT_TRUE(writer.overflowed());
  // Overflow does not stop the count: 2 + 4 + 2 = 8, though just two bytes were stored.
  EXPECT_EQ(writer.position(), 8u);
  // Patching still works after an overflow, since bytes 3 and 4 lie within the capacity of 5.
  writer.PatchU16(3, 0x0605);
  writer.PatchU32(2, 0);  // runs past the capacity: ignored
  const uint8_t expected[] = {0x01, 0x02, 0xAA, 0x05, 0x06, 0xAA};
  for (size_t i = 0; i < sizeof out; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(ByteWriter, RoundTripsThroughTheReader) {
  uint8_t out[16] = {};
  ByteWriter writer(out, sizeof out);
  writer.PutI32(-123456);
  writer.PutF64(-0.25);
  writer.PutZeros(2);
  writer.PutU16(0xBEEF);
  EXPECT_EQ(writer.position(), sizeof out);
  EXPECT_FALSE(writer.overflowed());
  const ByteReader reader(out, sizeof out);
  EXPECT_EQ(reader.I32(0), -123456);
  EXPECT_EQ(reader.F64(4), -0.25);
  EXPECT_EQ(reader.U16(12), 0);
  EXPECT_EQ(reader.U16(14), 0xBEEF);
}

}  // namespace
