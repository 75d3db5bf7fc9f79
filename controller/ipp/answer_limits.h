// The bounds that every printer answer is held to before any of it is parsed. A printer
// is outside input: its answer may be deep, huge, endless or slow on purpose, and libcups
// would follow it (its IPP reader recurses once per collection level, and keeps every
// value it reads). MAPPING.md lists the same figures; keep the two in step.
#pragma once

#include <cstddef>

namespace ipp {

// Bytes of one IPP answer body (the attributes; document data after them is not read).
constexpr size_t kMaxAnswerBytes = 4 * 1024 * 1024;
// Collections inside collections. Real printers nest three or four levels
// (media-col-database > media-col > media-size); libcups' reader needs stack per level.
constexpr int kMaxCollectionDepth = 16;
// Attribute values, collection members and collection ends of one answer, all counted:
// each becomes an allocation of its own once parsed.
constexpr size_t kMaxAnswerValues = 65536;
// Rounds of reading the answer's HTTP headers (httpUpdate calls; interim "100 Continue"
// answers each take one). The header lines themselves are read by libcups under the
// exchange's deadline, with lines of at most 32 KiB.
constexpr int kMaxHeaderRounds = 16;

}  // namespace ipp
