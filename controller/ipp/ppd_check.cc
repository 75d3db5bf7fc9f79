#include "controller/ipp/ppd_check.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <vector>

#include "controller/ipp/attribute_mapping.h"

namespace ipp {
namespace {

// Statements of the document as a whole.
constexpr std::array<std::string_view, 50> kStatements = {
    "PPD-Adobe", "FormatVersion", "FileVersion", "LanguageVersion", "LanguageEncoding",
    "PCFileName", "Manufacturer", "ModelName", "ShortNickName", "NickName", "Product",
    "PSVersion", "LanguageLevel", "ColorDevice", "DefaultColorSpace", "FileSystem",
    "Throughput", "LandscapeOrientation", "TTRasterizer", "cupsVersion", "cupsLanguages",
    "cupsManualCopies", "cupsIPPFaxOut", "cupsJobAccountId", "cupsJobAccountingUserId",
    "cupsJobPassword", "cupsSNMPSupplies", "cupsStringsURI", "cupsChargeInfoURI",
    "APSupplies", "cupsBackSide", "cupsIPPFinishings", "cupsUIConstraint", "cupsUIResolver",
    "cupsSingleFile", "cupsMandatory", "APPrinterPreset", "OpenUI", "CloseUI", "OpenGroup",
    "CloseGroup", "OrderDependency", "ImageableArea", "PaperDimension", "MaxMediaWidth",
    "MaxMediaHeight", "HWMargins", "VariablePaperSize", "PageStackOrder", "cupsFilter2",
};

// Option keywords (the main keywords of the UI options and their choices); each may also
// be written as Default<keyword>, Custom<keyword> and ParamCustom<keyword>.
constexpr std::array<std::string_view, 22> kOptions = {
    "PageSize", "PageRegion", "InputSlot", "MediaType", "ColorModel", "Duplex", "OutputBin",
    "cupsPrintQuality", "cupsFinishingTemplate", "Booklet", "CutMedia", "FoldType",
    "PunchMedia", "StapleLocation", "faxPrefix", "phone", "print-content-optimize",
    "print-rendering-intent", "print-scaling", "Resolution", "ImageableArea",
    "PaperDimension",
};

// Statements whose quoted value the generator spreads over several lines.
constexpr std::array<std::string_view, 4> kMultiLine = {
    "APPrinterPreset", "cupsFinishingTemplate", "cupsUIConstraint", "cupsUIResolver",
};

// The filter lines the generator writes: fixed texts, none of them chosen by the printer.
constexpr std::array<std::string_view, 10> kFilters = {
    "\"application/PCLm application/PCLm 300 -\"",
    "\"application/pdf application/pdf 0 -\"",
    "\"application/vnd.cups-pdf application/pdf 200 -\"",
    "\"application/vnd.cups-pdf application/vnd.hp-pclxl 400 gstopxl\"",
    "\"application/vnd.cups-postscript application/postscript 600 -\"",
    "\"application/vnd.cups-raster application/vnd.hp-pcl 800 rastertopclx\"",
    "\"image/jpeg image/jpeg 0 -\"",
    "\"image/png image/png 0 -\"",
    "\"image/pwg-raster image/pwg-raster 10 -\"",
    "\"image/urf image/urf 0 -\"",
};

template <size_t N>
bool In(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The keys of the InstallableOptions group: Option followed by letters, digits, _ and .
bool IsInstallable(std::string_view word) {
  if (!StartsWith(word, "Option") || word.size() == 6) return false;
  return std::all_of(word.begin() + 6, word.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '.';
  });
}

bool IsOption(std::string_view word) { return In(kOptions, word) || IsInstallable(word); }

bool IsAllowedKeyword(std::string_view word) {
  if (In(kStatements, word) || IsOption(word)) return true;
  for (std::string_view prefix : {"Default", "ParamCustom", "Custom"}) {
    if (StartsWith(word, prefix) && IsOption(word.substr(prefix.size()))) return true;
  }
  return word == "DefaultOutputOrder" || word == "DefaultResolution";
}

// The main keyword that an option argument names ("*PageSize/Media Size" -> "PageSize").
std::string_view NamedKeyword(std::string_view text) {
  if (!text.empty() && text.front() == '*') text.remove_prefix(1);
  return text.substr(0, std::min(text.find('/'), text.find(' ')));
}

// A line inside a preset or template value: "*Keyword Choice", without a colon (which
// would make it read as a statement), naming an allowed keyword or an IPP attribute
// (lower-case letters, digits, '-', '.', '_': none of the command-bearing PPD keywords).
bool IsPresetSetting(std::string_view line) {
  if (line.find(':') != std::string_view::npos) return false;
  const std::string_view word = NamedKeyword(line);
  if (word.empty()) return false;
  if (IsAllowedKeyword(word)) return true;
  return std::all_of(word.begin(), word.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
  });
}

// "*%" followed by a blank or nothing is a comment to every reader. Any other "*%" line
// the service's configuration reads as a statement (its extension lead-ins "*%KVRUI_",
// "*%PS_", ..., and "*%Keyword" as "*Keyword"), though libcups takes it for a comment.
bool IsComment(std::string_view line) {
  return line.size() == 2 || line[2] == ' ' || line[2] == '\t';
}

// The lines of our BiDi group (attribute_mapping.h), in both forms of its e-mail default:
// the only "*%" statements a PPD of ours holds.
bool IsBidiGroupLine(std::string_view line) {
  static const std::set<std::string, std::less<>> lines = [] {
    std::set<std::string, std::less<>> all;
    for (bool ready : {false, true}) {
      const std::string group = BidiStatusGroup(ready);
      for (size_t start = 0; start < group.size();) {
        const size_t end = std::min(group.find('\n', start), group.size());
        all.insert(group.substr(start, end - start));
        start = end + 1;
      }
    }
    return all;
  }();
  return lines.find(line) != lines.end();
}

struct Statement {
  std::string_view keyword;
  std::string_view option;  // with the translation, if any
  std::string_view value;   // after ": ", may be empty
};

// Splits "*Keyword[ Option[/Translation]]:[ Value]"; false when the line has no colon or
// no keyword.
bool Split(std::string_view line, Statement* statement) {
  const size_t colon = line.find(':');
  if (line.size() < 2 || line[0] != '*' || colon == std::string_view::npos) return false;
  std::string_view head = line.substr(1, colon - 1);
  const size_t space = head.find(' ');
  statement->keyword = head.substr(0, space);
  statement->option = space == std::string_view::npos ? std::string_view() : head.substr(space + 1);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  statement->value = value;
  return !statement->keyword.empty() && statement->option.find('"') == std::string_view::npos;
}

bool OnlySpaces(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool Fail(std::string* problem, size_t number, std::string_view line, const char* why) {
  if (problem != nullptr) {
    *problem = "line " + std::to_string(number) + ": " + why + ": " +
               std::string(line.substr(0, 120));
  }
  return false;
}

}  // namespace

bool CheckGeneratedPpd(std::string_view text, std::string* problem) {
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.empty() || lines[0] != "*PPD-Adobe: \"4.3\"") {
    return Fail(problem, 1, lines.empty() ? "" : lines[0], "not a PPD");
  }
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) {
      return Fail(problem, 0, "", "a control character");
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const size_t number = i + 1;
    if (line.empty() || line == "*End") continue;
    if (StartsWith(line, "*%")) {
      if (IsComment(line) || IsBidiGroupLine(line)) continue;
      return Fail(problem, number, line, "a statement hidden in a comment");
    }
    Statement statement;
    if (!Split(line, &statement)) return Fail(problem, number, line, "not a statement");
    if (!IsAllowedKeyword(statement.keyword)) {
      return Fail(problem, number, line, "a keyword the generator does not write");
    }
    if (statement.keyword == "cupsFilter2" && !In(kFilters, statement.value)) {
      return Fail(problem, number, line, "a filter the generator does not write");
    }
    if ((statement.keyword == "OpenUI" || statement.keyword == "OrderDependency") &&
        !IsOption(NamedKeyword(statement.keyword == "OpenUI"
                                   ? statement.option
                                   : statement.value.substr(statement.value.rfind(' ') + 1)))) {
      return Fail(problem, number, line, "an option the generator does not write");
    }
    if (statement.keyword == "CloseUI" && !IsOption(NamedKeyword(statement.value))) {
      return Fail(problem, number, line, "an option the generator does not write");
    }
    const std::string_view value = statement.value;
    if (value.empty() || value.front() != '"') {
      if (value.find('"') != std::string_view::npos) {
        return Fail(problem, number, line, "a stray double quote");
      }
      continue;
    }
    const size_t close = value.find('"', 1);
    if (close != std::string_view::npos) {
      if (!OnlySpaces(value.substr(close + 1))) {
        return Fail(problem, number, line, "text after a quoted value");
      }
      continue;
    }
    // A quoted value that goes on: only where the generator writes one, and it ends on a
    // later line with the closing quote last; the lines between hold no quote, and any of
    // them that reads like a statement names an allowed keyword.
    if (!In(kMultiLine, statement.keyword)) {
      return Fail(problem, number, line, "an unclosed quoted value");
    }
    size_t j = i + 1;
    for (; j < lines.size(); ++j) {
      const std::string_view inner = lines[j];
      const size_t quote = inner.find('"');
      if (quote != std::string_view::npos) {
        if (quote + 1 != inner.size() && !OnlySpaces(inner.substr(quote + 1))) {
          return Fail(problem, j + 1, inner, "text after a quoted value");
        }
        break;
      }
      if (!inner.empty() && inner[0] == '*' && !IsPresetSetting(inner)) {
        return Fail(problem, j + 1, inner, "a setting the generator does not write");
      }
    }
    if (j == lines.size()) return Fail(problem, number, line, "an unclosed quoted value");
    if (lines[j].find('"') != lines[j].rfind('"')) {
      return Fail(problem, j + 1, lines[j], "a stray double quote");
    }
    i = j;
  }
  return true;
}

}  // namespace ipp
