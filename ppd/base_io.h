// CBaseIO: a buffered byte stream that delivers a printer description as lines.
//
// The stream cuts its bytes into lines at CR and LF, keeps each line's own line end
// (CR LF, LF CR, a lone CR or a lone LF, or none for a last line without one), converts
// the line with the code page the caller names for that line, and counts the bytes it
// has consumed in StreamOffset() so that every statement can record where it began.
//
// Subclasses supply the bytes (Fill), raw reads and seeking. The working buffer is not
// owned by CBaseIO; the subclass that attaches it keeps it alive.
//
// Every operation returns non-zero for success and 0 for failure; the reason stands in
// status(). Nothing throws. A stream is used by one thread at a time.
#pragma once

#include <cstdint>
#include <vector>

namespace PPDParser {

enum class StreamState : int32_t {
  Usable = 0,    // reads are allowed
  Prepared = 1,  // set up but not yet opened
  Failed = 2,    // not usable
};

enum StreamStatus : int32_t {
  IO_OK = 0,
  IO_NOT_READY = 1,      // made, but without a buffer and a source yet
  IO_ALREADY_OPEN = 2,   // Open on a usable stream; the stream was closed and failed
  IO_OPEN_FAILED = 3,    // the source refused to open
  IO_NOT_USABLE = 4,     // called while not usable, or with a null buffer or zero count
  IO_CLOSE_FAILED = 5,   // the source refused to close
  IO_READ_FAILED = 6,    // a Fill failed, or Fill was called after the end of the source
  IO_NO_MORE_DATA = 7,   // nothing left to read, a short raw read, or a failed seek
  IO_LINE_TOO_LONG = 8,  // ReadLine met a line of maxBytes or more bytes and discarded it
};

class CBaseIO {
 public:
  // The line limit the statement reader passes to ReadLine.
  static constexpr int32_t kStatementLineBytes = 256;

  CBaseIO() = default;
  CBaseIO(const CBaseIO&) = delete;
  CBaseIO& operator=(const CBaseIO&) = delete;
  virtual ~CBaseIO();

  // Consumes the line end at the position: one CR or LF, together with a following LF or
  // CR of the other kind (so LF LF is two line ends). Refills the buffer when the line end
  // was its last byte, to find the partner. Fails only when that Fill fails.
  virtual int SkipLineEnd();

  // Attaches a buffer of `capacity` bytes whose first `length` bytes are valid; the
  // position becomes 0.
  virtual void SetBuffer(uint8_t* buffer, int32_t capacity, int32_t length);

  // Forgets the buffered bytes, the end flag and StreamOffset.
  virtual void Reset();

  // Moves the unread bytes to the start of the buffer.
  virtual void CompactBuffer();

  // Brings more of the source into the buffer; sets the end flag once the source has
  // delivered its last byte.
  virtual int Fill() = 0;

  // Positions the source at `offset` bytes from its start and drops buffered bytes.
  virtual int Seek(int32_t offset) = 0;

  // Delivers the next line into `out`: the line text and its line end converted with
  // `codePage` (platform/codepage.h), then a NUL. `out` must hold maxBytes + 2 units.
  // `outLength` (may be null) receives the text's byte count without the line end, and
  // LineUnits() the units delivered before the first NUL.
  // A line of maxBytes or more bytes is discarded with its line end and ends the read
  // with IO_LINE_TOO_LONG.
  virtual int ReadLine(char16_t* out, int32_t maxBytes, int32_t* outLength, int codePage);

  // Raw bytes from the source, bypassing the line buffer. `outCount` may be null.
  virtual int Read(void* buffer, uint32_t count, uint32_t* outCount) = 0;

  StreamState state() const { return state_; }
  StreamStatus status() const { return status_; }
  bool at_end() const { return end_flag_ != 0; }
  // Bytes consumed from the start of the source (line text and line ends); set by Seek.
  int32_t StreamOffset() const { return stream_offset_; }
  // Lines consumed since the start (or the last Reset): the ones ReadLine delivered and
  // the ones it discarded as too long. The next line read is line LineCount() + 1. Seek
  // leaves it as it stands: it counts only for reading from the start.
  int32_t LineCount() const { return line_count_; }
  // The units of the last line ReadLine delivered that come before its first NUL: the
  // length of the line as a NUL-terminated text, line end included.
  int32_t LineUnits() const { return line_units_; }

 protected:
  StreamState state_ = StreamState::Failed;
  StreamStatus status_ = IO_NOT_READY;
  int32_t end_flag_ = 0;
  int32_t stream_offset_ = 0;
  int32_t line_count_ = 0;
  int32_t line_units_ = 0;
  uint8_t* buffer_ = nullptr;
  int32_t length_ = 0;
  int32_t position_ = 0;
  int32_t capacity_ = 0;

 private:
  // Discards the rest of a line that is too long, up to its line end.
  void DiscardLongLine();

  // A copy of a line's bytes, kept when consuming its line end may refill the buffer.
  std::vector<uint8_t> line_copy_;
  // The code page ReadLine checked last, and whether it is supported.
  int checked_code_page_ = 0;
  bool code_page_supported_ = false;
};

}  // namespace PPDParser
