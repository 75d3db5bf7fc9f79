/*
 * Walks a format text once and appends the result to a string, with one template for 8-bit and
 * UTF-16 text. Format prepares a copy of the argument list and the C locale, then runs an Engine.
 * The Engine copies plain text as it stands and parses each "%" part into a Directive, whose
 * length and conversion choose the argument type to fetch. snprintf prints the numbers, while
 * strings and characters are padded here. The methods share one va_list, so arguments must be
 * taken in format order: width, precision, value.
 */
#include "support/printf_engine.h"

#include <locale.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace support {
namespace {

// The longest text the formatter produces: printf counts in int, and the terminator must
// fit as well.
constexpr size_t kMaxText = INT_MAX - 1;

// The argument size a directive names. It decides which type is read from the argument list, so it
// must agree with what the caller passed. Integer conversions read kInt32 like kNone, as an int.
enum class Length {
  kNone,
  kChar,
  kShort,
  kLong,
  kLongLong,
  kIntMax,
  kSize,
  kPtrdiff,
  kLongDouble,
  kInt32
};

// One conversion directive after "%".
struct Directive {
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
    // Created on first use and shared by later scopes. If creation fails, previous_ stays 0 and
    // the destructor has nothing to restore.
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
std::string NumericFormat(const Directive& directive, const char* length, char conversion) {
  // A left flag, width 8, precision 3, length "ll" and conversion 'd' give "%-8.3lld". Precision 0
  // is written out too, because "%.0f" and "%f" print differently.
  std::string format = "%";
  if (directive.left) format += '-';
  if (directive.plus) format += '+';
  if (directive.space) format += ' ';
  if (directive.alt) format += '#';
  if (directive.zero) format += '0';
  if (directive.width > 0) format += std::to_string(directive.width);
  if (directive.precision >= 0) format += '.' + std::to_string(directive.precision);
  format += length;
  format += conversion;
  return format;
}

template <typename Char>
class Engine {
 public:
  // The list is held by pointer so that a va_arg in one method advances it for the others; a
  // va_list passed by value could not be used further after the callee had read from it.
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
      Directive directive;
      if (!Parse(p, directive) || !Convert(directive)) return false;
    }
    return true;
  }

 private:
  // A string argument of the engine's own width: "%s", and "%ls" (wide) or "%hs" (8-bit).
  static constexpr Length kOwnWidth = sizeof(Char) == 1 ? Length::kShort : Length::kLong;

  static bool IsDigit(Char c) { return c >= Char('0') && c <= Char('9'); }

  // Leaves p on the first non-digit; no digits at all succeed with 0. The 64-bit sum lets a value
  // past INT_MAX be noticed before it is narrowed: 2147483648 fails.
  static bool ParseNumber(const Char*& p, int& value) {
    int64_t v = 0;
    for (; IsDigit(*p); ++p) {
      v = v * 10 + (*p - Char('0'));
      if (v > INT_MAX) return false;
    }
    value = static_cast<int>(v);
    return true;
  }

  bool Parse(const Char*& p, Directive& directive) {
    // Flags may repeat and come in any order. A leading "0" is taken here, so "%08d" sets zero and
    // leaves 8 as the width.
    for (;; ++p) {
      if (*p == Char('-'))
        directive.left = true;
      else if (*p == Char('+'))
        directive.plus = true;
      else if (*p == Char(' '))
        directive.space = true;
      else if (*p == Char('#'))
        directive.alt = true;
      else if (*p == Char('0'))
        directive.zero = true;
      else
        break;
    }
    if (*p == Char('*')) {
      ++p;
      int width = va_arg(*args_, int);
      if (width < 0) {
        // The negation below would overflow, since -INT_MIN does not fit an int.
        if (width == INT_MIN) return false;
        directive.left = true;
        width = -width;
      }
      directive.width = width;
    } else if (!ParseNumber(p, directive.width)) {
      return false;
    }
    if (*p == Char('.')) {
      ++p;
      if (*p == Char('*')) {
        ++p;
        int precision = va_arg(*args_, int);
        directive.precision = precision < 0 ? -1 : precision;
      } else if (!ParseNumber(p, directive.precision)) {  // "." alone is precision 0
        return false;
      }
    }
    ParseLength(p, directive);
    Char c = *p;
    // Fails when the format ends inside a directive, which also keeps p from stepping over the
    // terminator. The upper bound matters for UTF-16: U+0164 narrowed to char would become 0x64
    // and pass for 'd'.
    if (c == Char(0) || c > Char(0x7E)) return false;
    directive.conversion = static_cast<char>(c);
    ++p;
    return true;
  }

  static void ParseLength(const Char*& p, Directive& directive) {
    switch (*p) {
      case Char('h'):
        ++p;
        directive.length = Length::kShort;
        if (*p == Char('h')) ++p, directive.length = Length::kChar;
        break;
      case Char('l'):
        ++p;
        directive.length = Length::kLong;
        if (*p == Char('l')) ++p, directive.length = Length::kLongLong;
        break;
      case Char('j'):
        ++p, directive.length = Length::kIntMax;
        break;
      case Char('z'):
        ++p, directive.length = Length::kSize;
        break;
      case Char('t'):
        ++p, directive.length = Length::kPtrdiff;
        break;
      case Char('L'):
        ++p, directive.length = Length::kLongDouble;
        break;
      case Char('I'):
        ++p;
        directive.length = Length::kSize;
        // p[1] is looked at only after p[0] has matched, so the look-ahead cannot pass the
        // terminator. With neither suffix, "I" alone stays kSize.
        if (p[0] == Char('6') && p[1] == Char('4'))
          p += 2, directive.length = Length::kLongLong;
        else if (p[0] == Char('3') && p[1] == Char('2'))
          p += 2, directive.length = Length::kInt32;
        break;
      default:
        break;
    }
  }

  bool Convert(const Directive& directive) {
    switch (directive.conversion) {
      case '%': {
        // Width and precision have no effect here: "%5%" gives a single percent sign.
        const Char percent = Char('%');
        return Put(&percent, 1);
      }
      case 'd':
      case 'i':
        // The printf length is "ll" whatever the directive said, because FetchSigned has already
        // widened the value to long long. The unsigned conversions below work the same way.
        return PutNumber(NumericFormat(directive, "ll", directive.conversion),
                         FetchSigned(directive.length));
      case 'u':
      case 'o':
      case 'x':
      case 'X':
        return PutNumber(NumericFormat(directive, "ll", directive.conversion),
                         FetchUnsigned(directive.length));
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        if (directive.length == Length::kLongDouble) {
          return PutNumber(NumericFormat(directive, "L", directive.conversion),
                           va_arg(*args_, long double));
        }
        // "%lf" means the same as "%f", as a float is promoted to double when passed. Other
        // lengths fail before an argument is read.
        if (directive.length != Length::kNone && directive.length != Length::kLong) return false;
        return PutNumber(NumericFormat(directive, "", directive.conversion),
                         va_arg(*args_, double));
      case 'p':
        if (directive.length != Length::kNone) return false;
        return PutNumber(NumericFormat(directive, "", 'p'), va_arg(*args_, void*));
      case 'c': {
        if (directive.length != Length::kNone && directive.length != kOwnWidth) return false;
        // A character type narrower than int is promoted when passed through "...", so int is the
        // type to read. The count of 1 makes a zero character come out as a real NUL.
        const Char c = static_cast<Char>(va_arg(*args_, int));
        return PutPadded(directive, &c, 1);
      }
      case 's': {
        if (directive.length != Length::kNone && directive.length != kOwnWidth) return false;
        static constexpr Char kNull[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
        const Char* s = va_arg(*args_, const Char*);
        // A precision cuts the substitute text as well: "%.3s" with a null pointer gives "(nu".
        if (s == nullptr) s = kNull;
        // With a precision the text need not be terminated: never look past it.
        size_t limit =
            directive.precision >= 0 ? static_cast<size_t>(directive.precision) : SIZE_MAX;
        size_t n = 0;
        while (n < limit && s[n] != Char(0)) ++n;
        return PutPadded(directive, s, n);
      }
      default:
        return false;  // unknown, "%n", or a string or character of the other width
    }
  }

  // Reads one argument in the type its length names and widens it. char and short arrive promoted
  // to int, so they are read as int and then cut down: 300 under "hh" becomes 44.
  long long FetchSigned(Length length) {
    switch (length) {
      case Length::kChar:
        return static_cast<signed char>(va_arg(*args_, int));
      case Length::kShort:
        return static_cast<short>(va_arg(*args_, int));
      case Length::kLong:
        return va_arg(*args_, long);
      case Length::kLongLong:
      case Length::kLongDouble:
        return va_arg(*args_, long long);
      case Length::kIntMax:
        return va_arg(*args_, intmax_t);
      case Length::kSize:
      case Length::kPtrdiff:
        return va_arg(*args_, ptrdiff_t);
      case Length::kNone:
      case Length::kInt32:
        break;
    }
    return va_arg(*args_, int);
  }

  // The unsigned counterpart of FetchSigned. Cutting down to the named size drops the extended
  // sign bits: -1 passed to "%hx" prints ffff, not ffffffff.
  unsigned long long FetchUnsigned(Length length) {
    switch (length) {
      case Length::kChar:
        return static_cast<unsigned char>(va_arg(*args_, unsigned int));
      case Length::kShort:
        return static_cast<unsigned short>(va_arg(*args_, unsigned int));
      case Length::kLong:
        return va_arg(*args_, unsigned long);
      case Length::kLongLong:
      case Length::kLongDouble:
        return va_arg(*args_, unsigned long long);
      case Length::kIntMax:
        return va_arg(*args_, uintmax_t);
      case Length::kSize:
        return va_arg(*args_, size_t);
      case Length::kPtrdiff:
        return static_cast<size_t>(va_arg(*args_, ptrdiff_t));
      case Length::kNone:
      case Length::kInt32:
        break;
    }
    return va_arg(*args_, unsigned int);
  }

  // One numeric conversion done by snprintf (in the C locale, see CLocaleScope).
  template <typename T>
  bool PutNumber(const std::string& format, T value) {
    // This call only measures; n leaves out the terminator. A negative n is snprintf's own
    // failure.
    int n = snprintf(nullptr, 0, format.c_str(), value);
    if (n < 0 || static_cast<size_t>(n) > kMaxText - out_.size()) return false;
    std::string text(static_cast<size_t>(n), '\0');
    // The size includes the terminator, which lands on the NUL the string already keeps behind its
    // last character.
    snprintf(text.data(), text.size() + 1, format.c_str(), value);
    out_.append(text.begin(), text.end());  // ASCII only: widening is exact
    return true;
  }

  // Text and character conversions: padded with spaces to the width, as printf does.
  bool PutPadded(const Directive& directive, const Char* s, size_t n) {
    // Compared before subtracting, because the unsigned difference would wrap for text longer than
    // the width. Width 5 with "ab" gives 3 spaces, placed in front unless left is set.
    size_t pad = static_cast<size_t>(directive.width) > n ? directive.width - n : 0;
    if (!directive.left && !Fill(pad)) return false;
    if (!Put(s, n)) return false;
    return !directive.left || Fill(pad);
  }

  bool Put(const Char* s, size_t n) {
    // Comparing with the room left, instead of adding n to the size, avoids a sum that could
    // overflow. Fill does the same.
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
  // The engine takes a va_list*. Where va_list is an array type, the parameter args has decayed to
  // a pointer and &args would have the wrong type; a local copy has the right one.
  va_copy(copy, args);
  bool ok = false;
  try {
    // Lives only inside the try block, so the thread's previous locale is back before the catch
    // clause runs.
    CLocaleScope c_locale;
    ok = Engine<Char>(out, &copy).Run(format);
  } catch (const std::exception&) {  // allocation failures of the text
    ok = false;
  }
  // Reached after success, failure and a caught exception alike, since a va_copy needs its va_end
  // in the same function.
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
