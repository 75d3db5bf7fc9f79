// The last check of a generated PPD before it is handed over: every line must be a
// statement that the generator of driverless printing (or our InstallableOptions and BiDi
// groups) is known to write, well formed, so that no printer-chosen text can have become a
// statement of its own (a filter, a command line, an icon path, an option).
//
// Accepted: `*%` comments ("*%" followed by a blank or nothing), the exact lines of our
// BiDi group (the only "*%..." lines that the service's configuration reads as statements
// and libcups as comments), `*End`, empty lines, and statements
//   *MainKeyword[ Option[/Translation]]:[ Value]
// whose main keyword is on the allow-list (ppd_check.cc); a value is either one line
// without double quotes or a quoted string closed on its own line or a later one (only
// for the keywords the generator writes that way, whose inner lines hold no quote and, when
// they start with '*', are "*keyword choice" settings without a colon). `*cupsFilter2` lines are accepted only
// in the exact forms the generator writes; no other filter, pre-filter, command or icon
// keyword is. No control character but the line feed, and no carriage return, anywhere.
#pragma once

#include <string>
#include <string_view>

namespace ipp {

// True when text passes; else false with the first offending line in *problem.
bool CheckGeneratedPpd(std::string_view text, std::string* problem);

}  // namespace ipp
