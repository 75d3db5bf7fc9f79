// A walk over the IPP encoding of an answer, done before libcups parses it: it finds where
// the attributes end, and refuses an answer whose collections nest deeper than
// kMaxCollectionDepth or that holds more than kMaxAnswerValues values, so that the parser
// never meets one (it recurses once per level).
//
// The scanner is fed the answer as it arrives: each Scan call is given all bytes so far
// (the same prefix, grown) and resumes where the last one stopped, stepping only over
// items that are wholly present. It reads every field with explicit big-endian, bounds-
// checked reads; it keeps no pointer into the bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ipp {

class EncodingScanner {
 public:
  enum Result {
    kNeedMore,   // the attributes have not ended yet
    kComplete,   // the end-of-attributes tag was reached: end() bytes are the attributes
    kTooDeep,    // a collection nests deeper than the limit
    kTooMany,    // more values than the limit
    kMalformed,  // not an IPP encoding (a delimiter inside a collection, an unmatched end,
                 // a name or value longer than IPP allows)
  };

  Result Scan(const uint8_t* data, size_t size);
  // After kComplete: the length of the attributes, end-of-attributes tag included.
  size_t end() const { return offset_; }
  int deepest() const { return deepest_; }

 private:
  Result Step(const uint8_t* data, size_t size);

  size_t offset_ = 0;  // the first byte not yet stepped over
  bool headerDone_ = false;
  int depth_ = 0;
  int deepest_ = 0;
  size_t values_ = 0;
  Result final_ = kNeedMore;
};

}  // namespace ipp
