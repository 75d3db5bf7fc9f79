// Arbitrary bytes read as lines through both kinds of stream, with a line limit and a
// code page taken from the input. Checks that every byte is consumed exactly once: the
// offsets advance by each line's bytes, and the stream never reads past its data.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/last_error.h"
#include "ppd/funct_io.h"
#include "ppd/io_plugin.h"
#include "ppd/mem_io.h"

namespace {

// A file-like source over the fuzz input: the end reads as 0 bytes with ERROR_HANDLE_EOF.
class BytesPlugIn : public PPDParser::CBaseIOPlugIn {
 public:
  BytesPlugIn(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Open(int) override { return open_ = true; }
  int Close() override {
    const bool was = open_;
    open_ = false;
    return was;
  }
  uint32_t Read(void* buffer, uint32_t count) override {
    if (!open_) return 0;
    const size_t n = std::min<size_t>(count, size_ - position_);
    if (n > 0) std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    if (n == 0) platform::SetLastError(platform::ERROR_HANDLE_EOF);
    return static_cast<uint32_t>(n);
  }
  uint32_t Write(const void*, uint32_t) override { return 0; }
  int Seek(int32_t offset) override {
    if (!open_ || offset < 0 || static_cast<size_t>(offset) > size_) return 0;
    position_ = static_cast<size_t>(offset);
    return 1;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool open_ = false;
};

void ReadLines(PPDParser::CBaseIO& stream, int32_t max_bytes, int code_page, size_t size) {
  std::vector<char16_t> out(static_cast<size_t>(max_bytes) + 2);
  for (int guard = 0; guard < 1 << 20; ++guard) {
    const int32_t before = stream.StreamOffset();
    int32_t length = -1;
    if (!stream.ReadLine(out.data(), max_bytes, &length, code_page)) break;
    const int32_t consumed = stream.StreamOffset() - before;
    // The text, then a line end of at most two bytes.
    if (length < 0 || length >= max_bytes || consumed < length || consumed > length + 2) {
      __builtin_trap();
    }
  }
  if (stream.StreamOffset() < 0 || static_cast<size_t>(stream.StreamOffset()) > size) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr int kCodePages[] = {1252, 932, 936, 949, 950, 65001, 1250, 1251};
  const int code_page = kCodePages[data[0] & 7];
  const int32_t max_bytes = 1 + (data[1] % 2 ? 255 : data[1]);
  data += 2;
  size -= 2;

  std::vector<uint8_t> block(data, data + size);
  block.reserve(1);
  PPDParser::CMemIO memory(block.data(), static_cast<uint32_t>(block.size()));
  ReadLines(memory, max_bytes, code_page, size);

  BytesPlugIn plug_in(data, size);
  PPDParser::CFunctIO stream(&plug_in);
  if (stream.Prepare()) ReadLines(stream, max_bytes, code_page, size);
  if (size > 0 && stream.Seek(static_cast<int32_t>(data[0] % size))) {
    ReadLines(stream, max_bytes, code_page, size);
  }
  return 0;
}
