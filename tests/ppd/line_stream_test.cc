// Line reading over both kinds of stream: a memory block (CMemIO) and a plug-in source
// (CFunctIO over a scripted plug-in), with the line ends, offsets, limits and refills that
// the statement reader depends on.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/last_error.h"
#include "ppd/base_io.h"
#include "ppd/funct_io.h"
#include "ppd/io_plugin.h"
#include "ppd/mem_io.h"

namespace PPDParser {
namespace {

constexpr int kLatin = 1252;
constexpr int32_t kMax = CBaseIO::kStatementLineBytes;

// A source over bytes in memory that behaves as a file: the end reads as 0 bytes with
// ERROR_HANDLE_EOF. It can be told to refuse Open or Close, or to fail reading once
// `fail_after` bytes have been served.
class ScriptedPlugIn : public CBaseIOPlugIn {
 public:
  explicit ScriptedPlugIn(std::string bytes) : bytes_(std::move(bytes)) {}

  int Open(int mode) override {
    if (!accept_open || open_ || mode != kModeRead) return 0;
    open_ = true;
    position_ = 0;
    return 1;
  }
  int Close() override {
    if (!accept_close) return 0;
    const bool was_open = open_;
    open_ = false;
    return was_open || close_when_closed ? 1 : 0;
  }
  uint32_t Read(void* buffer, uint32_t count) override {
    ++reads;
    if (!open_) return 0;
    if (position_ >= fail_after) {
      platform::SetLastError(platform::ERROR_IO_DEVICE);
      return 0;
    }
    size_t n = std::min<size_t>(count, bytes_.size() - position_);
    n = std::min<size_t>(n, fail_after - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    if (n == 0) platform::SetLastError(platform::ERROR_HANDLE_EOF);
    return static_cast<uint32_t>(n);
  }
  uint32_t Write(const void*, uint32_t) override { return 0; }
  int Seek(int32_t offset) override {
    if (!open_ || offset < 0 || static_cast<size_t>(offset) > bytes_.size()) return 0;
    position_ = static_cast<size_t>(offset);
    return 1;
  }

  bool accept_open = true;
  bool accept_close = true;
  bool close_when_closed = false;  // a resource-like source accepts Close when not open
  size_t fail_after = SIZE_MAX;
  int reads = 0;

 private:
  std::string bytes_;
  bool open_ = false;
  size_t position_ = 0;
};

// One stream of either kind over the same bytes.
struct Source {
  explicit Source(const std::string& bytes, bool memory)
      : block(bytes.begin(), bytes.end()), plug_in(bytes) {
    if (memory) {
      block.reserve(1);  // an empty block still has an address
      stream = std::make_unique<CMemIO>(block.data(), static_cast<uint32_t>(block.size()));
    } else {
      auto funct = std::make_unique<CFunctIO>(&plug_in);
      EXPECT_EQ(funct->Prepare(), 1);
      stream = std::move(funct);
    }
  }
  std::vector<uint8_t> block;
  ScriptedPlugIn plug_in;
  std::unique_ptr<CBaseIO> stream;
};

struct Line {
  int32_t offset;  // StreamOffset before the line was read
  std::u16string text;
  int32_t length;
  bool operator==(const Line&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Line& line) {
  os << "{" << line.offset << ", \"";
  for (char16_t c : line.text) {
    if (c == u'\r') os << "\\r";
    else if (c == u'\n') os << "\\n";
    else if (c < 0x80) os << static_cast<char>(c);
    else os << "\\u" << std::hex << static_cast<int>(c) << std::dec;
  }
  return os << "\", " << line.length << "}";
}

// Reads lines until ReadLine returns 0; `status` receives the final status.
std::vector<Line> ReadAll(CBaseIO& stream, StreamStatus* status, int code_page = kLatin,
                          int32_t max_bytes = kMax) {
  std::vector<Line> lines;
  std::vector<char16_t> out(max_bytes + 2, u'\xAAAA');
  for (;;) {
    const int32_t offset = stream.StreamOffset();
    int32_t length = -1;
    if (!stream.ReadLine(out.data(), max_bytes, &length, code_page)) break;
    lines.push_back({offset, std::u16string(out.data()), length});
  }
  *status = stream.status();
  return lines;
}

std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

struct LineCase {
  const char* what;
  std::string input;
  std::vector<Line> lines;
  StreamStatus final_status;
  int32_t final_offset;
};

std::vector<LineCase> LineCases() {
  const std::string l255(255, 'x');
  const std::string l256(256, 'y');
  return {
      {"four line ends", "A\r\nB\nC\rD",
       {{0, u"A\r\n", 1}, {3, u"B\n", 1}, {5, u"C\r", 1}, {7, u"D", 1}}, IO_NO_MORE_DATA, 8},
      {"LF CR is one line end", "A\n\r", {{0, u"A\n\r", 1}}, IO_NO_MORE_DATA, 3},
      {"LF LF is two line ends", "A\n\nB", {{0, u"A\n", 1}, {2, u"\n", 0}, {3, u"B", 1}},
       IO_NO_MORE_DATA, 4},
      {"CR CR LF", "A\r\r\nB", {{0, u"A\r", 1}, {2, u"\r\n", 0}, {4, u"B", 1}},
       IO_NO_MORE_DATA, 5},
      {"empty source", "", {}, IO_NO_MORE_DATA, 0},
      {"255 bytes are delivered", l255 + "\r\nZ",
       {{0, Wide(l255 + "\r\n"), 255}, {257, u"Z", 1}}, IO_NO_MORE_DATA, 258},
      {"255 bytes without a line end", l255, {{0, Wide(l255), 255}}, IO_NO_MORE_DATA, 255},
      {"256 bytes end the input", "A\n" + l256 + "\r\nZ\n", {{0, u"A\n", 1}},
       IO_LINE_TOO_LONG, 2 + 256 + 2},
      {"256 bytes as the last line", l256, {}, IO_LINE_TOO_LONG, 256},
      {"a long line across refills", std::string(25000, 'q') + "\nZ\n", {}, IO_LINE_TOO_LONG,
       25001},
  };
}

class LineStream : public ::testing::TestWithParam<bool> {};

TEST_P(LineStream, CutsLinesKeepingTheirEnds) {
  for (const LineCase& c : LineCases()) {
    SCOPED_TRACE(c.what);
    Source source(c.input, GetParam());
    StreamStatus status;
    EXPECT_EQ(ReadAll(*source.stream, &status), c.lines);
    EXPECT_EQ(status, c.final_status);
    EXPECT_EQ(source.stream->StreamOffset(), c.final_offset);
  }
}

TEST_P(LineStream, OffsetOfEveryLineOverManyRefills) {
  // Lines of varying length over several buffer fillings: the offset before each line is
  // the byte offset of its first byte, and every byte is delivered once.
  std::string input;
  std::vector<int32_t> starts;
  for (int i = 0; input.size() < 40000; ++i) {
    starts.push_back(static_cast<int32_t>(input.size()));
    input += std::string(1 + i % 249, static_cast<char>('a' + i % 26));
    input += (i % 3 == 0) ? "\r\n" : (i % 3 == 1 ? "\n" : "\r");
  }
  Source source(input, GetParam());
  StreamStatus status;
  std::vector<Line> lines = ReadAll(*source.stream, &status);
  EXPECT_EQ(status, IO_NO_MORE_DATA);
  ASSERT_EQ(lines.size(), starts.size());
  std::u16string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].offset, starts[i]) << "line " << i;
    joined += lines[i].text;
  }
  EXPECT_EQ(joined, Wide(input));
}

TEST_P(LineStream, DoubleByteLinesConvertToFewerCharacters) {
  // Shift-JIS: three hiragana of two bytes each, then an ASCII line.
  const std::string input = "\x82\xA0\x82\xA2\x82\xA4\r\nok";
  Source source(input, GetParam());
  std::vector<char16_t> out(kMax + 2, u'\xAAAA');
  int32_t length = 0;
  ASSERT_EQ(source.stream->ReadLine(out.data(), kMax, &length, 932), 1);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(std::u16string(out.data()), u"\u3042\u3044\u3046\r\n");
  EXPECT_EQ(out[5], u'\0');
  ASSERT_EQ(source.stream->ReadLine(out.data(), kMax, &length, 932), 1);
  EXPECT_EQ(std::u16string(out.data()), u"ok");
}

TEST_P(LineStream, EveryByteConvertsAsTheWholeLineWouldInEveryCodePage) {
  // Each byte value other than a line end, in plain ASCII context (within and after runs
  // of eight), right after a byte of 0x80 and above (a lead byte in the double-byte pages,
  // a bad sequence in UTF-8) and right before the line end. Every line must come out as
  // the code page converts its bytes as a whole, with the NUL-terminated length. All the
  // lines of a page go through one stream, so line ends meet the plug-in's refills.
  const std::string contexts[][2] = {
      {"*Key abcdefghijklmn", "opqrstuvwxyz0123456789"},
      {"*Key: \"ab\xE9", "cdefghijklmnopqrstuvw\""},
      {"*Key: \xC3", "ABCDEFGHIJKLMNOPQRSTU"},
      {"0123456", ""},
      {"", "\t\x01\x7F tail"},
  };
  const char* ends[] = {"\r\n", "\n", "\r"};
  // 437 is not supported: every line comes out empty.
  for (int code_page : {1250, 1251, 1252, 1254, 932, 936, 949, 950, 65001, 437}) {
    SCOPED_TRACE(code_page);
    std::string input;
    std::vector<std::string> lines;
    for (int b = 0; b < 256; ++b) {
      if (b == '\r' || b == '\n') continue;
      for (const auto& context : contexts) {
        lines.push_back(context[0] + static_cast<char>(b) + context[1] + ends[lines.size() % 3]);
        input += lines.back();
      }
    }
    Source source(input, GetParam());
    std::vector<char16_t> out(kMax + 2);
    for (const std::string& line : lines) {
      std::u16string expected(line.size(), u'\0');
      expected.resize(platform::MultiByteToUtf16(code_page, line.data(), line.size(),
                                                 expected.data(), expected.size()));
      int32_t length = -1;
      ASSERT_EQ(source.stream->ReadLine(out.data(), kMax, &length, code_page), 1) << line;
      const size_t text = line.find_first_of("\r\n");
      EXPECT_EQ(length, static_cast<int32_t>(text)) << line;
      EXPECT_EQ(std::u16string(out.data(), expected.size()), expected) << line;
      EXPECT_EQ(out[expected.size()], u'\0') << line;
      EXPECT_EQ(source.stream->LineUnits(),
                static_cast<int32_t>(std::min(expected.find(u'\0'), expected.size())))
          << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineStream, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Memory" : "PlugIn"; });

TEST(FunctIO, LineEndSplitAcrossTwoFillings) {
  // 156 lines of 64 bytes bring the next line to offset 9984: it has exactly 256 bytes
  // left in the first filling, so it is read without a refill, and its CR is the last byte
  // of the buffer. Its LF comes with the second filling, which overwrites the whole buffer.
  // The line holds double-byte characters, so a line taken from the refilled buffer
  // would not convert back.
  const std::string filler = std::string(62, 'a') + "\r\n";
  std::string input;
  for (int i = 0; i < 156; ++i) input += filler;
  ASSERT_EQ(input.size(), 9984u);
  std::string split_line;
  for (int i = 0; i < 127; ++i) split_line += "\x82\xA0";
  split_line += "Z";
  ASSERT_EQ(split_line.size(), 255u);
  input += split_line + "\r\n";
  for (int i = 0; i < 170; ++i) input += filler;

  ScriptedPlugIn plug_in(input);
  CFunctIO stream(&plug_in);
  ASSERT_EQ(stream.Prepare(), 1);
  std::vector<char16_t> out(kMax + 2);
  int32_t length = 0;
  for (int i = 0; i < 156; ++i) ASSERT_EQ(stream.ReadLine(out.data(), kMax, &length, 932), 1);
  EXPECT_EQ(plug_in.reads, 1);
  EXPECT_EQ(stream.StreamOffset(), 9984);
  ASSERT_EQ(stream.ReadLine(out.data(), kMax, &length, 932), 1);
  EXPECT_EQ(plug_in.reads, 2);  // the refill happened inside this line's line end
  EXPECT_EQ(length, 255);
  EXPECT_EQ(std::u16string(out.data()), std::u16string(127, u'\u3042') + u"Z\r\n");
  EXPECT_EQ(stream.StreamOffset(), 9984 + 257);
  StreamStatus status;
  std::vector<Line> rest = ReadAll(stream, &status, 932);
  ASSERT_EQ(rest.size(), 170u);
  EXPECT_EQ(rest[0], (Line{9984 + 257, Wide(filler), 62}));
  EXPECT_EQ(status, IO_NO_MORE_DATA);
}

TEST(FunctIO, ReadErrorFailsTheStream) {
  // 5-byte lines; the second filling fails. It is asked for when fewer than 256 bytes of
  // the first 10240 are unread, that is at the line that starts at 9985.
  std::string input;
  for (int i = 0; i < 4000; ++i) input += "abcd\n";
  ScriptedPlugIn plug_in(input);
  plug_in.fail_after = 10240;
  CFunctIO stream(&plug_in);
  ASSERT_EQ(stream.Prepare(), 1);
  StreamStatus status;
  EXPECT_EQ(ReadAll(stream, &status).size(), 9985u / 5);
  EXPECT_EQ(status, IO_READ_FAILED);
  EXPECT_EQ(stream.state(), StreamState::Failed);
  std::vector<char16_t> out(kMax + 2);
  EXPECT_EQ(stream.ReadLine(out.data(), kMax, nullptr, kLatin), 0);
  EXPECT_EQ(stream.status(), IO_NOT_USABLE);
}

TEST(FunctIO, SourceOfExactlyOneBufferEndsCleanly) {
  // The filling that finds the end reads nothing; ERROR_HANDLE_EOF makes that the end.
  std::string input;
  for (int i = 0; i < 160; ++i) input += std::string(63, 'b') + "\n";
  ASSERT_EQ(input.size(), static_cast<size_t>(CFunctIO::StreamBufferSize));
  ScriptedPlugIn plug_in(input);
  CFunctIO stream(&plug_in);
  ASSERT_EQ(stream.Prepare(), 1);
  StreamStatus status;
  EXPECT_EQ(ReadAll(stream, &status).size(), 160u);
  EXPECT_EQ(status, IO_NO_MORE_DATA);
}

TEST(FunctIO, OpenAndCloseStates) {
  {
    ScriptedPlugIn plug_in("A\n");
    CFunctIO stream(&plug_in);
    EXPECT_EQ(stream.state(), StreamState::Failed);
    EXPECT_EQ(stream.status(), IO_NOT_READY);
    ASSERT_EQ(stream.Prepare(), 1);
    EXPECT_EQ(stream.state(), StreamState::Usable);
    EXPECT_EQ(stream.status(), IO_OK);
    EXPECT_EQ(stream.Open(), 0);  // already open: closed and failed
    EXPECT_EQ(stream.state(), StreamState::Failed);
    EXPECT_EQ(stream.status(), IO_ALREADY_OPEN);
    EXPECT_EQ(stream.Open(), 0);  // failed: stays failed, keeps its status
    EXPECT_EQ(stream.state(), StreamState::Failed);
    EXPECT_EQ(stream.status(), IO_ALREADY_OPEN);
  }
  {
    ScriptedPlugIn plug_in("A\n");
    plug_in.accept_close = false;
    CFunctIO stream(&plug_in);
    ASSERT_EQ(stream.Prepare(), 1);
    EXPECT_EQ(stream.Close(), 0);
    EXPECT_EQ(stream.state(), StreamState::Failed);
    EXPECT_EQ(stream.status(), IO_CLOSE_FAILED);
  }
}

TEST(FunctIO, SourceThatFailedToOpenYieldsNoLine) {
  // A file-like source refuses the second Close: the stream stays failed.
  {
    ScriptedPlugIn plug_in("A\n");
    plug_in.accept_open = false;
    CFunctIO stream(&plug_in);
    ASSERT_EQ(stream.Prepare(), 1);
    EXPECT_EQ(stream.state(), StreamState::Failed);
    EXPECT_EQ(stream.status(), IO_CLOSE_FAILED);
    std::vector<char16_t> out(kMax + 2);
    EXPECT_EQ(stream.ReadLine(out.data(), kMax, nullptr, kLatin), 0);
    EXPECT_EQ(stream.status(), IO_NOT_USABLE);
  }
  // A resource-like source accepts it: the stream is usable but has no buffer, reads
  // nothing from the source, and ends by the last error.
  for (uint32_t last_error : {platform::ERROR_HANDLE_EOF, platform::ERROR_IO_DEVICE}) {
    ScriptedPlugIn plug_in("A\n");
    plug_in.accept_open = false;
    plug_in.close_when_closed = true;
    CFunctIO stream(&plug_in);
    ASSERT_EQ(stream.Prepare(), 1);
    EXPECT_EQ(stream.state(), StreamState::Usable);
    EXPECT_EQ(stream.status(), IO_OK);
    platform::SetLastError(last_error);
    std::vector<char16_t> out(kMax + 2);
    EXPECT_EQ(stream.ReadLine(out.data(), kMax, nullptr, kLatin), 0);
    EXPECT_EQ(stream.status(), last_error == platform::ERROR_HANDLE_EOF ? IO_NO_MORE_DATA
                                                                       : IO_READ_FAILED);
    EXPECT_EQ(plug_in.reads, 0);
  }
}

TEST(FunctIO, RawReadAndSeek) {
  ScriptedPlugIn plug_in("0123456789\nline\n");
  CFunctIO stream(&plug_in);
  ASSERT_EQ(stream.Prepare(), 1);
  char buf[32] = {};
  uint32_t n = 0;
  EXPECT_EQ(stream.Read(buf, 4, &n), 1);
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(buf, 4), "0123");
  EXPECT_EQ(stream.status(), IO_OK);
  EXPECT_EQ(stream.Read(nullptr, 4, &n), 0);
  EXPECT_EQ(stream.status(), IO_NOT_USABLE);
  EXPECT_EQ(stream.Read(buf, 32, &n), 1);  // short: the rest
  EXPECT_EQ(n, 12u);
  EXPECT_EQ(stream.status(), IO_NO_MORE_DATA);
  EXPECT_TRUE(stream.at_end());
  EXPECT_EQ(stream.Read(buf, 32, &n), 0);  // nothing left
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(stream.status(), IO_NO_MORE_DATA);

  ASSERT_EQ(stream.Seek(11), 1);
  EXPECT_EQ(stream.StreamOffset(), 11);
  EXPECT_FALSE(stream.at_end());
  StreamStatus status;
  EXPECT_EQ(ReadAll(stream, &status), (std::vector<Line>{{11, u"line\n", 4}}));
  EXPECT_EQ(stream.Seek(-1), 0);
  EXPECT_EQ(stream.status(), IO_NO_MORE_DATA);
}

TEST(MemIO, RawReadAndSeek) {
  std::string bytes = "abcdef\nxy\n";
  CMemIO stream(reinterpret_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  ASSERT_EQ(stream.state(), StreamState::Usable);
  char buf[16] = {};
  uint32_t n = 0;
  EXPECT_EQ(stream.Read(buf, 0, &n), 0);
  EXPECT_EQ(stream.status(), IO_NOT_USABLE);
  EXPECT_EQ(stream.Read(buf, 3, &n), 1);
  EXPECT_EQ(std::string(buf, n), "abc");
  EXPECT_EQ(stream.status(), IO_OK);
  EXPECT_EQ(stream.Read(buf, 16, &n), 1);
  EXPECT_EQ(std::string(buf, n), "def\nxy\n");
  EXPECT_EQ(stream.status(), IO_NO_MORE_DATA);
  EXPECT_EQ(stream.Read(buf, 16, &n), 0);
  EXPECT_EQ(n, 0u);

  ASSERT_EQ(stream.Seek(7), 1);
  EXPECT_EQ(stream.StreamOffset(), 7);
  StreamStatus status;
  EXPECT_EQ(ReadAll(stream, &status), (std::vector<Line>{{7, u"xy\n", 2}}));
  EXPECT_EQ(stream.Seek(static_cast<int32_t>(bytes.size())), 0);  // past the last byte
  EXPECT_EQ(stream.status(), IO_NO_MORE_DATA);
  EXPECT_EQ(stream.Seek(-3), 0);
}

TEST(MemIO, NullBlockIsNotUsable) {
  CMemIO stream(nullptr, 12);
  EXPECT_EQ(stream.state(), StreamState::Failed);
  EXPECT_EQ(stream.status(), IO_NOT_READY);
  char buf[4];
  EXPECT_EQ(stream.Read(buf, 4, nullptr), 0);
  EXPECT_EQ(stream.status(), IO_NOT_USABLE);
  EXPECT_EQ(stream.Seek(0), 0);
}

}  // namespace
}  // namespace PPDParser
