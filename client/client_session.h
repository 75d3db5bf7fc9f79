// C++ conveniences over the client library's C functions (client/bidi_client.h) for the
// programs built on it: a session closed at the end of its scope, and the keyword/value
// pairs of a data text. Header only: the library itself exports C functions alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/bidi_client.h"

namespace client {

// A session of the client library, closed when the object goes. get() is null when the
// session could not be opened (BiDiClientLastErrorText says why).
class ScopedSession {
 public:
  ScopedSession(const std::string& library, const std::string& ppd, const std::string& address,
                const std::string& printer = std::string())
      : session_(BiDiClientOpenU8(library.c_str(), ppd.c_str(), address.c_str(),
                                  printer.c_str())) {}
  ~ScopedSession() { BiDiClientClose(&session_); }
  ScopedSession(const ScopedSession&) = delete;
  ScopedSession& operator=(const ScopedSession&) = delete;

  BiDiClientSession* get() const { return session_; }

 private:
  BiDiClientSession* session_;
};

// The pairs of a data text as BiDiClientGetDataU8 hands it out: each pair keyword, NUL,
// value, NUL, NUL; one more NUL at the end. The text's size bounds every read, so a text
// cut short anywhere gives the whole pairs before the cut and no read beyond it.
inline std::vector<std::pair<std::string, std::string>> DataPairs(const char* text, size_t size) {
  std::vector<std::pair<std::string, std::string>> pairs;
  if (text == nullptr) return pairs;
  const std::string_view all(text, size);
  const auto part = [&](size_t* at) {
    const size_t end = std::min(all.find('\0', *at), size);
    std::string found(all.substr(*at, end - *at));
    *at = end + 1;
    return found;
  };
  size_t at = 0;
  while (at < size && text[at] != '\0') {
    std::string keyword = part(&at);
    std::string value = at < size ? part(&at) : std::string();
    if (at < size && text[at] == '\0') ++at;  // the pair's closing NUL
    pairs.emplace_back(std::move(keyword), std::move(value));
  }
  return pairs;
}

}  // namespace client
