/*
 * Formats the whole text into a string first and then copies it to the caller's buffer or a new
 * one, so the size is known before anything is written. The variadic functions only collect their
 * arguments for two templates that serve both character types.
 */
#include "support/format.h"

#include <algorithm>
#include <cstdarg>
#include <new>
#include <string>

#include "support/printf_engine.h"

namespace support {
namespace {

template <typename Char>
size_t FormatIntoV(Char* out, size_t out_cap, const Char* format, va_list args) {
  std::basic_string<Char> text;
  bool ok = format != nullptr && FormatText(text, format, args);
  // The size includes the NUL: "abc" gives 4, which is also the smallest out_cap accepted below.
  if (ok && out == nullptr) return text.size() + 1;
  // A null out gets this far only when formatting failed.
  if (out == nullptr || out_cap == 0) return 0;
  // A text that is too long is dropped whole, not cut: "abc" with out_cap 3 leaves an empty string
  // and returns 0.
  if (!ok || out_cap <= text.size()) {
    out[0] = Char(0);
    return 0;
  }
  std::copy(text.begin(), text.end(), out);
  out[text.size()] = Char(0);
  return text.size() + 1;
}

template <typename Char>
Char* FormatAllocV(const Char* format, va_list args, bool empty_is_failure) {
  std::basic_string<Char> text;
  if (format == nullptr || !FormatText(text, format, args)) return nullptr;
  if (text.empty() && empty_is_failure) return nullptr;
  Char* buffer = new (std::nothrow) Char[text.size() + 1];
  if (buffer == nullptr) return nullptr;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = Char(0);
  return buffer;
}

}  // namespace

size_t FormatInto(char16_t* out, size_t out_cap, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatIntoV(out, out_cap, format, args);
  va_end(args);
  return n;
}

size_t FormatInto(char* out, size_t out_cap, const char* format, ...) {
  va_list args;
  va_start(args, format);
  size_t n = FormatIntoV(out, out_cap, format, args);
  va_end(args);
  return n;
}

char16_t* FormatAlloc(const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  char16_t* text = FormatAllocV(format, args, /*empty_is_failure=*/false);
  va_end(args);
  return text;
}

char* FormatAlloc(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char* text = FormatAllocV(format, args, /*empty_is_failure=*/true);
  va_end(args);
  return text;
}

}  // namespace support
