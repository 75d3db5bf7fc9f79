#include "support/printf_engine.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

#include <locale.h>

namespace support {
namespace {

// The longest text the formatter produces: printf counts in int, and the terminator must
// fit as well.
constexpr size_t kMaxText = INT_MAX - 1;

enum class Length { kNone, kChar, kShort, kLong, kLongLong, kIntMax, kSize, kPtrdiff, kLongDouble, kInt32 };

// One conversion specification after "%".
struct Spec {
  bool left = false;
  bool plus = false;
  bool space = false;
  bool alt = false;
  bool zero = false;
  int width = 0;       // 0: none
  int precision = -1;  // negative: none
  Length length = Length::kNone;
  char conversion = 0;
};

// Formats numbers in the C locale on this thread while it lives, so that a process that
// set another locale still gets "1.5" and not "1,5".
class CLocaleScope {
 public:
  CLocaleScope() {
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    if (c_locale != locale_t(0)) previous_ = uselocale(c_locale);
  }
  ~CLocaleScope() {
    if (previous_ != locale_t(0)) uselocale(previous_);
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_ = locale_t(0);
};

// The printf format of one numeric conversion, with "*" values already resolved.
std::string NumericFormat(const Spec& spec, const char* length, char conversion) {
  std::string format = "%";
  if (spec.left) format += '-';
  if (spec.plus) format += '+';
  if (spec.space) format += ' ';
  if (spec.alt) format += '#';
  if (spec.zero) format += '0';
  if (spec.width > 0) format += std::to_string(spec.width);
  if (spec.precision >= 0) format += '.' + std::to_string(spec.precision);
  format += length;
  format += conversion;
  return format;
}

template <typename Char>
class Engine {
 public:
  Engine(std::basic_string<Char>& out, va_list* args) : out_(out), args_(args) {}

  bool Run(const Char* p) {
    while (*p != Char(0)) {
      if (*p != Char('%')) {
        const Char* run = p;
        while (*p != Char(0) && *p != Char('%')) ++p;
        if (!Put(run, static_cast<size_t>(p - run))) return false;
        continue;
      }
      ++p;
      Spec spec;
      if (!Parse(p, spec) || !Convert(spec)) return false;
    }
    return true;
  }

 private:
  // A string argument of the engine's own width: "%s", and "%ls" (wide) or "%hs" (8-bit).
  static constexpr Length kOwnWidth = sizeof(Char) == 1 ? Length::kShort : Length::kLong;

  static bool IsDigit(Char c) { return c >= Char('0') && c <= Char('9'); }

  static bool ParseNumber(const Char*& p, int& value) {
    int64_t v = 0;
    for (; IsDigit(*p); ++p) {
      v = v * 10 + (*p - Char('0'));
      if (v > INT_MAX) return false;
    }
    value = static_cast<int>(v);
    return true;
  }

  bool Parse(const Char*& p, Spec& spec) {
    for (;; ++p) {
      if (*p == Char('-')) spec.left = true;
      else if (*p == Char('+')) spec.plus = true;
      else if (*p == Char(' ')) spec.space = true;
      else if (*p == Char('#')) spec.alt = true;
      else if (*p == Char('0')) spec.zero = true;
      else break;
    }
    if (*p == Char('*')) {
      ++p;
      int width = va_arg(*args_, int);
      if (width < 0) {
        if (width == INT_MIN) return false;
        spec.left = true;
        width = -width;
      }
      spec.width = width;
    } else if (!ParseNumber(p, spec.width)) {
      return false;
    }
    if (*p == Char('.')) {
      ++p;
      if (*p == Char('*')) {
        ++p;
        int precision = va_arg(*args_, int);
        spec.precision = precision < 0 ? -1 : precision;
      } else if (!ParseNumber(p, spec.precision)) {  // "." alone is precision 0
        return false;
      }
    }
    ParseLength(p, spec);
    Char c = *p;
    if (c == Char(0) || c > Char(0x7E)) return false;
    spec.conversion = static_cast<char>(c);
    ++p;
    return true;
  }

  static void ParseLength(const Char*& p, Spec& spec) {
    switch (*p) {
      case Char('h'):
        ++p;
        spec.length = Length::kShort;
        if (*p == Char('h')) ++p, spec.length = Length::kChar;
        break;
      case Char('l'):
        ++p;
        spec.length = Length::kLong;
        if (*p == Char('l')) ++p, spec.length = Length::kLongLong;
        break;
      case Char('j'): ++p, spec.length = Length::kIntMax; break;
      case Char('z'): ++p, spec.length = Length::kSize; break;
      case Char('t'): ++p, spec.length = Length::kPtrdiff; break;
      case Char('L'): ++p, spec.length = Length::kLongDouble; break;
      case Char('I'):
        ++p;
        spec.length = Length::kSize;
        if (p[0] == Char('6') && p[1] == Char('4')) p += 2, spec.length = Length::kLongLong;
        else if (p[0] == Char('3') && p[1] == Char('2')) p += 2, spec.length = Length::kInt32;
        break;
      default:
        break;
    }
  }

  bool Convert(const Spec& spec) {
    switch (spec.conversion) {
      case '%': {
        const Char percent = Char('%');
        return Put(&percent, 1);
      }
      case 'd':
      case 'i':
        return PutNumber(NumericFormat(spec, "ll", spec.conversion), FetchSigned(spec.length));
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        return PutNumber(NumericFormat(spec, "ll", spec.conversion), FetchUnsigned(spec.length));
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (spec.length == Length::kLongDouble) {
          return PutNumber(NumericFormat(spec, "L", spec.conversion), va_arg(*args_, long double));
        }
        if (spec.length != Length::kNone && spec.length != Length::kLong) return false;
        return PutNumber(NumericFormat(spec, "", spec.conversion), va_arg(*args_, double));
      case 'p':
        if (spec.length != Length::kNone) return false;
        return PutNumber(NumericFormat(spec, "", 'p'), va_arg(*args_, void*));
      case 'c': {
        if (spec.length != Length::kNone && spec.length != kOwnWidth) return false;
        const Char c = static_cast<Char>(va_arg(*args_, int));
        return PutPadded(spec, &c, 1);
      }
      case 's': {
        if (spec.length != Length::kNone && spec.length != kOwnWidth) return false;
        static constexpr Char kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
        const Char* s = va_arg(*args_, const Char*);
        if (s == nullptr) s = kNull;
        // With a precision the text need not be terminated: never look past it.
        size_t limit = spec.precision >= 0 ? static_cast<size_t>(spec.precision) : SIZE_MAX;
        size_t n = 0;
        while (n < limit && s[n] != Char(0)) ++n;
        return PutPadded(spec, s, n);
      }
      default:
        return false;  // unknown, "%n", or a string or character of the other width
    }
  }

  long long FetchSigned(Length length) {
    switch (length) {
      case Length::kChar: return static_cast<signed char>(va_arg(*args_, int));
      case Length::kShort: return static_cast<short>(va_arg(*args_, int));
      case Length::kLong: return va_arg(*args_, long);
      case Length::kLongLong:
      case Length::kLongDouble: return va_arg(*args_, long long);
      case Length::kIntMax: return va_arg(*args_, intmax_t);
      case Length::kSize:
      case Length::kPtrdiff: return va_arg(*args_, ptrdiff_t);
      case Length::kNone:
      case Length::kInt32: break;
    }
    return va_arg(*args_, int);
  }

  unsigned long long FetchUnsigned(Length length) {
    switch (length) {
      case Length::kChar: return static_cast<unsigned char>(va_arg(*args_, unsigned int));
      case Length::kShort: return static_cast<unsigned short>(va_arg(*args_, unsigned int));
      case Length::kLong: return va_arg(*args_, unsigned long);
      case Length::kLongLong:
      case Length::kLongDouble: return va_arg(*args_, unsigned long long);
      case Length::kIntMax: return va_arg(*args_, uintmax_t);
      case Length::kSize: return va_arg(*args_, size_t);
      case Length::kPtrdiff: return static_cast<size_t>(va_arg(*args_, ptrdiff_t));
      case Length::kNone:
      case Length::kInt32: break;
    }
    return va_arg(*args_, unsigned int);
  }

  // One numeric conversion done by snprintf (in the C locale, see CLocaleScope).
  template <typename T>
  bool PutNumber(const std::string& format, T value) {
    int n = snprintf(nullptr, 0, format.c_str(), value);
    if (n < 0 || static_cast<size_t>(n) > kMaxText - out_.size()) return false;
    std::string text(static_cast<size_t>(n), '\0');
    snprintf(text.data(), text.size() + 1, format.c_str(), value);
    out_.append(text.begin(), text.end());  // ASCII only: widening is exact
    return true;
  }

  // Text and character conversions: padded with spaces to the width, as printf does.
  bool PutPadded(const Spec& spec, const Char* s, size_t n) {
    size_t pad = static_cast<size_t>(spec.width) > n ? spec.width - n : 0;
    if (!spec.left && !Fill(pad)) return false;
    if (!Put(s, n)) return false;
    return !spec.left || Fill(pad);
  }

  bool Put(const Char* s, size_t n) {
    if (n > kMaxText - out_.size()) return false;
    out_.append(s, n);
    return true;
  }

  bool Fill(size_t n) {
    if (n > kMaxText - out_.size()) return false;
    out_.append(n, Char(' '));
    return true;
  }

  std::basic_string<Char>& out_;
  va_list* args_;
};

template <typename Char>
bool Format(std::basic_string<Char>& out, const Char* format, va_list args) {
  if (format == nullptr) return false;
  va_list copy;
  va_copy(copy, args);
  bool ok = false;
  try {
    CLocaleScope c_locale;
    ok = Engine<Char>(out, &copy).Run(format);
  } catch (const std::exception&) {  // allocation failures of the text
    ok = false;
  }
  va_end(copy);
  return ok;
}

}  // namespace

bool FormatText(std::u16string& out, const char16_t* format, va_list args) {
  return Format(out, format, args);
}

bool FormatText(std::string& out, const char* format, va_list args) {
  return Format(out, format, args);
}

}  // namespace support
