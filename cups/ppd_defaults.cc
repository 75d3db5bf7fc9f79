#include "cups/ppd_defaults.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace bidicups {
namespace {

// The page-size keywords whose defaults move together, PageSize first.
constexpr const char* kPageKeywords[] = {"PageSize", "PageRegion", "ImageableArea",
                                         "PaperDimension"};

// A PPD token that may become a default: printable ASCII without space, quotes, colon,
// slash or backslash. Anything else never reaches a PPD: line or a rewritten file.
bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F) return false;
    if (c == '"' || c == '\'' || c == ':' || c == '/' || c == '\\') return false;
  }
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A `*Default...:` line's value, as offsets into the PPD text.
struct ValueSpan {
  size_t begin = 0;
  size_t end = 0;
};

// What the PPD holds that the plan needs.
struct Scanned {
  std::set<std::string> options;                         // *OpenUI / *JCLOpenUI keywords
  std::map<std::string, std::set<std::string>> entries;  // keyword -> its option keywords
  std::map<std::string, std::vector<ValueSpan>> defaults;  // keyword (no "Default")
  std::map<std::string, std::string> default_values;     // the first line's value
  std::vector<std::string> problems;
};

// One statement line: `*Main[ Option[/Translation]][: Value]`.
struct Statement {
  std::string_view main;
  std::string_view option;  // empty when none
  bool has_value = false;
  size_t value_begin = 0;  // offsets into the line
  size_t value_end = 0;    // the value without trailing blanks
};

// Parses line (no line end) that starts with '*' and is no comment. False when it is not
// a well-formed statement.
bool ParseStatement(std::string_view line, Statement* out, std::string* why) {
  size_t at = 1;
  while (at < line.size() && !IsBlank(line[at]) && line[at] != ':') ++at;
  out->main = line.substr(1, at - 1);
  if (out->main.empty()) {
    *why = "a statement without a keyword";
    return false;
  }
  for (const char c : out->main) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == '"') {
      *why = "a keyword with a control, non-ASCII or quote character";
      return false;
    }
  }
  if (at < line.size() && IsBlank(line[at])) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    const size_t option_begin = at;
    while (at < line.size() && !IsBlank(line[at]) && line[at] != ':' && line[at] != '/') ++at;
    out->option = line.substr(option_begin, at - option_begin);
    if (at < line.size() && line[at] == '/') {
      while (at < line.size() && line[at] != ':') ++at;
    }
    while (at < line.size() && IsBlank(line[at])) ++at;
  }
  if (at < line.size() && line[at] == ':') {
    ++at;
    while (at < line.size() && IsBlank(line[at])) ++at;
    size_t end = line.size();
    while (end > at && IsBlank(line[end - 1])) --end;
    out->has_value = true;
    out->value_begin = at;
    out->value_end = end;
  } else if (at < line.size()) {
    *why = "text after the keyword without a colon";
    return false;
  }
  return true;
}

Scanned Scan(std::string_view ppd) {
  Scanned scanned;
  struct Entry {
    std::string keyword;
    std::string option;
  };
  std::vector<Entry> entries;
  bool in_quote = false;  // inside a quoted value that goes on over lines
  size_t line_number = 0;
  size_t quote_line = 0;
  size_t start = 0;
  while (start < ppd.size()) {
    ++line_number;
    size_t end = ppd.find('\n', start);
    const size_t next = end == std::string_view::npos ? ppd.size() : end + 1;
    if (end == std::string_view::npos) end = ppd.size();
    std::string_view line = ppd.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t line_start = start;
    start = next;

    if (in_quote) {
      if (std::count(line.begin(), line.end(), '"') % 2 == 1) in_quote = false;
      continue;
    }
    if (line.empty() || line[0] != '*' || line.rfind("*%", 0) == 0) continue;
    Statement statement;
    std::string why;
    if (!ParseStatement(line, &statement, &why)) {
      scanned.problems.push_back("line " + std::to_string(line_number) + ": " + why +
                                 " (skipped)");
      continue;
    }
    if (!statement.has_value) continue;
    const std::string_view value =
        line.substr(statement.value_begin, statement.value_end - statement.value_begin);
    if (std::count(value.begin(), value.end(), '"') % 2 == 1) {
      in_quote = true;
      quote_line = line_number;
    }
    const std::string main(statement.main);
    if (main == "OpenUI" || main == "JCLOpenUI") {
      if (statement.option.size() < 2 || statement.option[0] != '*') {
        scanned.problems.push_back("line " + std::to_string(line_number) + ": *" + main +
                                   " without an option keyword (skipped)");
        continue;
      }
      scanned.options.insert(std::string(statement.option.substr(1)));
      continue;
    }
    if (main.rfind("Default", 0) == 0 && main.size() > 7 && statement.option.empty()) {
      const std::string keyword = main.substr(7);
      scanned.defaults[keyword].push_back(
          {line_start + statement.value_begin, line_start + statement.value_end});
      scanned.default_values.emplace(keyword, std::string(value));
      continue;
    }
    if (!statement.option.empty()) {
      entries.push_back({main, std::string(statement.option)});
    }
  }
  if (in_quote) {
    scanned.problems.push_back("line " + std::to_string(quote_line) +
                               ": a quoted value that never ends (the rest of the file is "
                               "taken as that value)");
  }
  for (Entry& entry : entries) {
    scanned.entries[entry.keyword].insert(std::move(entry.option));
  }
  return scanned;
}

bool Has(const Scanned& scanned, const std::string& keyword, const std::string& choice) {
  const auto found = scanned.entries.find(keyword);
  return found != scanned.entries.end() && found->second.count(choice) != 0;
}

// The change of keyword's default to value, when it is one.
void AddChange(const Scanned& scanned, const std::string& keyword, const std::string& value,
               Plan* plan) {
  const auto present = scanned.default_values.find(keyword);
  const std::string old_value = present == scanned.default_values.end() ? "" : present->second;
  if (old_value == value) return;
  plan->changes.push_back({keyword, old_value, value});
}

}  // namespace

Plan PlanDefaults(std::string_view ppd, const std::vector<Answer>& answers) {
  const Scanned scanned = Scan(ppd);
  Plan plan;
  plan.problems = scanned.problems;

  // The last answer for a keyword wins; the order of first appearance is kept.
  std::vector<Answer> latest;
  for (const Answer& answer : answers) {
    std::string keyword = answer.keyword;
    if (!keyword.empty() && keyword[0] == '*') keyword.erase(0, 1);
    const auto same = std::find_if(latest.begin(), latest.end(),
                                   [&](const Answer& a) { return a.keyword == keyword; });
    if (same != latest.end()) {
      same->value = answer.value;
    } else {
      latest.push_back({keyword, answer.value});
    }
  }

  for (const Answer& answer : latest) {
    const std::string& keyword = answer.keyword;
    const std::string& value = answer.value;
    const auto skip = [&](const std::string& reason) {
      plan.skipped.push_back({keyword, value, reason});
    };
    if (!IsToken(keyword) || !IsToken(value)) {
      skip("not a PPD keyword and choice");
      continue;
    }
    if (scanned.options.count(keyword) == 0) {
      skip("the PPD has no option " + keyword);
      continue;
    }
    if (!Has(scanned, keyword, value)) {
      skip("the PPD's " + keyword + " has no choice " + value);
      continue;
    }
    if (scanned.defaults.count(keyword) == 0) {
      skip("the PPD has no *Default" + keyword + " line");
      continue;
    }
    if (keyword != "PageSize") {
      AddChange(scanned, keyword, value, &plan);
      continue;
    }
    // A page size: every one of the four defaults the PPD has, each only with the size.
    std::string missing;
    for (const char* page_keyword : kPageKeywords) {
      if (scanned.defaults.count(page_keyword) != 0 && !Has(scanned, page_keyword, value)) {
        missing = page_keyword;
        break;
      }
    }
    if (!missing.empty()) {
      skip("the PPD's " + missing + " has no entry " + value);
      continue;
    }
    for (const char* page_keyword : kPageKeywords) {
      if (scanned.defaults.count(page_keyword) != 0) AddChange(scanned, page_keyword, value, &plan);
    }
  }
  return plan;
}

std::string QuoteOptionValue(std::string_view value) {
  const bool bare = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '+' || c == '-';
  });
  if (bare) return std::string(value);
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string PpdLines(const std::vector<Change>& changes) {
  // One line per change keeps every line far below the length cupsd reads at once.
  std::string lines;
  for (const Change& change : changes) {
    lines += "PPD: Default" + change.keyword + "=" + QuoteOptionValue(change.new_value) + "\n";
  }
  return lines;
}

std::string RewritePpd(std::string_view ppd, const std::vector<Change>& changes) {
  const Scanned scanned = Scan(ppd);
  std::vector<std::pair<ValueSpan, std::string>> edits;
  for (const Change& change : changes) {
    if (!IsToken(change.new_value)) continue;  // never written (PlanDefaults gives none)
    const auto spans = scanned.defaults.find(change.keyword);
    if (spans == scanned.defaults.end()) continue;
    for (const ValueSpan& span : spans->second) edits.emplace_back(span, change.new_value);
  }
  std::sort(edits.begin(), edits.end(),
            [](const auto& a, const auto& b) { return a.first.begin < b.first.begin; });
  std::string out;
  out.reserve(ppd.size() + 64);
  size_t at = 0;
  for (const auto& [span, value] : edits) {
    if (span.begin < at) continue;  // the same line twice: the first edit stands
    out.append(ppd.substr(at, span.begin - at));
    out += value;
    at = span.end;
  }
  out.append(ppd.substr(at));
  return out;
}

bool AddAutoConfigure(std::string_view ppd, std::string* out, bool* changed,
                      std::string* problem) {
  *changed = false;
  const size_t first_end = ppd.find('\n');
  if (ppd.rfind("*PPD-Adobe:", 0) != 0 || first_end == std::string_view::npos) {
    *problem = "not a PPD (no *PPD-Adobe first line)";
    return false;
  }
  const std::string eol = first_end > 0 && ppd[first_end - 1] == '\r' ? "\r\n" : "\n";

  bool has_filter = false, has_filter2 = false, has_ours = false;
  size_t commands_close = std::string_view::npos;  // offset of the closing quote
  bool has_commands = false, commands_has_auto = false;
  size_t start = 0;
  while (start < ppd.size()) {
    size_t end = ppd.find('\n', start);
    if (end == std::string_view::npos) end = ppd.size();
    const std::string_view line = ppd.substr(start, end - start);
    const size_t line_start = start;
    start = end + 1;
    if (line.rfind("*cupsFilter2:", 0) == 0) has_filter2 = true;
    if (line.rfind("*cupsFilter:", 0) == 0) has_filter = true;
    if ((line.rfind("*cupsFilter2:", 0) == 0 || line.rfind("*cupsFilter:", 0) == 0) &&
        line.find(std::string(" ") + kAutoConfigureFilter + "\"") != std::string_view::npos) {
      has_ours = true;
    }
    if (line.rfind("*cupsCommands:", 0) == 0 && !has_commands) {
      has_commands = true;
      const size_t open = line.find('"');
      const size_t close = open == std::string_view::npos ? open : line.find('"', open + 1);
      if (close == std::string_view::npos) {
        *problem = "the PPD's *cupsCommands value is not a quoted value on one line";
        return false;
      }
      const std::string_view words = line.substr(open + 1, close - open - 1);
      size_t at = 0;
      while (at < words.size()) {
        const size_t space = std::min(words.find_first_of(" \t", at), words.size());
        if (words.substr(at, space - at) == "AutoConfigure") commands_has_auto = true;
        at = space + 1;
      }
      commands_close = line_start + close;
    }
  }

  std::string added;
  if (!has_commands) added += std::string("*cupsCommands: \"AutoConfigure\"") + eol;
  if (!has_ours) {
    if (has_filter2 || !has_filter) {
      added += std::string("*cupsFilter2: \"application/vnd.cups-command application/postscript 0 ") +
               kAutoConfigureFilter + "\"" + eol;
      if (!has_filter2) {
        added += "*cupsFilter2: \"application/vnd.cups-postscript application/postscript 0 -\"" + eol;
      }
    } else {
      added += std::string("*cupsFilter: \"application/vnd.cups-command 0 ") +
               kAutoConfigureFilter + "\"" + eol;
    }
  }
  std::string result(ppd);
  // The later offset first, so that the earlier one stays valid.
  if (has_commands && !commands_has_auto) {
    result.insert(commands_close, " AutoConfigure");
    *changed = true;
  }
  if (!added.empty()) {
    result.insert(first_end + 1, added);
    *changed = true;
  }
  *out = std::move(result);
  return true;
}

}  // namespace bidicups
