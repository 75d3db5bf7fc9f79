// Bringing a printer's answers into a CUPS queue's PPD: which `*Default` lines change.
//
// The answers are keyword/value pairs as the controller delivers them (`PageSize A4`,
// `OptionDuplex True`). A pair lands only where the PPD has the keyword as an option
// (`*OpenUI *Keyword`, installable options included) with the value as one of its choices
// and a `*DefaultKeyword:` line; a page size lands as every one of `DefaultPageSize`,
// `DefaultPageRegion`, `DefaultImageableArea` and `DefaultPaperDimension` that the PPD has,
// and only when each of them has that size. Everything else is skipped with a reason. A
// value equal to the present default is no change.
//
// The PPD is outside input: a malformed statement is skipped and reported, never trusted.
// Keywords and choices that reach a change are plain PPD tokens (printable ASCII, no
// quote, colon, slash or backslash), so neither the `PPD:` lines nor the rewritten file
// can carry anything but a default's new choice.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bidicups {

// One keyword/value answer of the printer.
struct Answer {
  std::string keyword;
  std::string value;
};

// One `*Default` line to change: keyword without `*` and without "Default".
struct Change {
  std::string keyword;    // e.g. "PageSize", "PageRegion", "OptionDuplex"
  std::string old_value;  // the present default (empty when the line has none)
  std::string new_value;
};

// An answer that does not land, and why.
struct Skipped {
  std::string keyword;
  std::string value;
  std::string reason;
};

struct Plan {
  std::vector<Change> changes;
  std::vector<Skipped> skipped;
  std::vector<std::string> problems;  // malformed PPD statements ("line N: ...")
};

// Which defaults of ppd the answers change (a leading `*` on a keyword, as the service
// writes keywords, is dropped). A later answer for the same keyword wins.
Plan PlanDefaults(std::string_view ppd, const std::vector<Answer>& answers);

// The changes as CUPS filter lines, one per change: "PPD: DefaultPageSize=A4\n"
// (empty when there is no change). Values are quoted as cupsParseOptions reads them.
std::string PpdLines(const std::vector<Change>& changes);

// A value as cupsParseOptions reads it back unchanged: bare when it is made of letters,
// digits and ._+-, else in double quotes with `"` and `\` escaped.
std::string QuoteOptionValue(std::string_view value);

// ppd with the `*Default` lines of changes set to their new values; every other byte
// (line ends, comments, spacing around the value) stays as it was.
std::string RewritePpd(std::string_view ppd, const std::vector<Change>& changes);

// The filter that answers AutoConfigure, as the queue's PPD names it.
inline constexpr char kAutoConfigureFilter[] = "bidi-autoconfigure";

// ppd with what CUPS needs to run AutoConfigure through our filter: `AutoConfigure` among
// `*cupsCommands`, and a filter line for application/vnd.cups-command (a `*cupsFilter2`
// line when the PPD has such lines or none at all, else a `*cupsFilter` line, since CUPS
// reads only one of the two kinds; a PPD without filters also gets the pass-through line
// for PostScript that CUPS would otherwise have assumed). New lines follow the first line
// and take its line end. *changed says whether anything was added; false with *problem
// for a PPD whose `*cupsCommands` value cannot be extended.
bool AddAutoConfigure(std::string_view ppd, std::string* out, bool* changed,
                      std::string* problem);

}  // namespace bidicups
