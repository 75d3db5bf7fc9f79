// Asking a printer for its answers through the client library, and the pieces of the
// AutoConfigure filter (bidi-autoconfigure) that read what CUPS hands it.
//
// Everything CUPS hands over is outside input: the device URI and the PPD may come from
// anyone who can add a queue. Neither reaches a shell or names a file; the controller
// library a PPD names is one of the installed ones only.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cups/ppd_defaults.h"

namespace bidicups {

// What a CUPS command file asks for.
enum class JobCommand {
  kNone,           // not a command file (no "#CUPS-COMMAND" first line)
  kAutoConfigure,  // an AutoConfigure line
  kOther,          // commands, none of them AutoConfigure (*other names the first)
};
JobCommand ReadJobCommand(std::string_view job, std::string* other);

// The controller address of a device URI: the URI without its query ("?snmp=false") and
// fragment. Only ipp and ipps URIs are taken when ipp_only is set (the IPP controller);
// false with *why otherwise, or for a URI with control characters or none at all.
bool AddressFromDeviceUri(std::string_view uri, bool ipp_only, std::string* address,
                          std::string* why);

// The controller library a PPD names with `*bidiControllerLibrary: "NAME"`: "ipp" when it
// names none. Only the installed controllers "ipp" and "sim" are taken; any other value
// gives "ipp" and *why says it was refused.
std::string LibraryFromPpd(std::string_view ppd, std::string* why);
// True for the library names LibraryFromPpd and `bidi cups --library` take.
bool IsKnownLibrary(std::string_view name);

// The answers of the printer: its features with the installable options, and its
// defaults. ok false with *failure saying what failed (the service, the connection to the
// printer, the call).
struct PrinterAnswers {
  bool ok = false;
  std::string failure;
  std::vector<Answer> answers;
};
PrinterAnswers AskPrinter(const std::string& library, const std::string& ppd_path,
                          const std::string& address);

// The filter: arguments as CUPS gives them (job-id user title copies options [file]) and
// its environment (DEVICE_URI, PPD); messages for CUPS on err. Returns the exit status.
int RunAutoConfigureFilter(int argc, char** argv, std::FILE* err);

}  // namespace bidicups
