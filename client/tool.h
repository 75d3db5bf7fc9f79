// The bidi command-line tool's commands, apart from its main() so that tests can run them:
//
//   bidi ppd check [--lint] PPD...   build or reuse each description's configuration (and
//                                    its cache file) as the service does; one line each
//   bidi ppd show [--json] PPD...    the model of each description
//   bidi pbj show [--json] FILE      a cache file's header, block table and blocks
//
// and, through the client library and the service (started when none runs):
//
//   bidi query PPD ADDRESS PRINTER [--request BITS]   a session's keyword/value pairs
//   bidi connected PPD ADDRESS [--to ADDRESS]         whether a session connects
//   bidi discover FIRST SECOND [VALUE]                the controller's discovery text
//   bidi fetch-ppd [PPD] ADDRESS TARGET               the controller's printer description
//   bidi cups apply|setup QUEUE                       a CUPS queue's defaults from its printer,
//                                                     or its PPD set up for AutoConfigure
//                                                     (the program bidi-cups,
//                                                     cups/cups_command.h)
//
// each with --library FILE and --json. Errors are one line on err each; the status is 0
// when every file was handled or the service answered, 1 when one could not be read or
// built or the service could not do the work, 2 for a usage error.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace client {

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The commands, with the arguments after their two command words.
int PpdCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int PpdShow(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int PbjShow(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int Query(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int Connected(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int Discover(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int FetchPpd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Shared by the commands.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Splits args into options (words starting with "--", which must be among allowed) and
// files. False, with a message on err, for an unknown option.
bool SplitArguments(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                    std::vector<std::string>* options, std::vector<std::string>* files,
                    std::ostream& err);
bool HasOption(const std::vector<std::string>& options, const std::string& option);
// True when path names a readable regular file; otherwise writes "bidi: PATH: reason".
bool CheckReadable(const std::string& path, std::ostream& err);
// UTF-16 from the UTF-8 of a command line, and back; invalid input becomes U+FFFD.
std::u16string FromUtf8(const std::string& text);
std::string ToUtf8(const char16_t* text);

}  // namespace client
