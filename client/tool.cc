/*
 * Turns the words after the program name into one command run: help is settled first, then the
 * first one or two words pick a command function, which gets the remaining words and returns the
 * exit status. The cups commands differ, since another program replaces this process to run them.
 * The remaining functions are helpers the commands share for splitting words, testing a file and
 * converting text. Requested help goes to out, while usage errors and failures go to err.
 */
#include "client/tool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/codepage.h"
#include "platform/file.h"

namespace client {
namespace {

// Printed on out for a help request that fits no single command, and on err after an unknown
// option or when no command matches.
constexpr char kUsage[] =
    "usage: bidi ppd check [--lint] PPD...\n"
    "       bidi ppd show [--json] PPD...\n"
    "       bidi pbj show [--json] FILE\n"
    "       bidi query PPD ADDRESS PRINTER [--request BITS] [--library FILE] [--json]\n"
    "       bidi connected PPD ADDRESS [--to ADDRESS] [--library FILE] [--json]\n"
    "       bidi discover FIRST SECOND [VALUE] [--library FILE] [--json]\n"
    "       bidi fetch-ppd [PPD] ADDRESS TARGET [--library FILE] [--json]\n"
    "       bidi cups apply QUEUE [--dry-run] [--library FILE]\n"
    "       bidi cups setup QUEUE [--dry-run]\n"
    "       bidi [COMMAND] --help\n"
    "\n"
    "BITS: connect,features,email,defaults,vp1,vp2 or all (the default).\n"
    "FILE: the controller library, whose file name names the service; \"sim\" and \"ipp\"\n"
    "name the installed ones. Default: $BIDI_LIBRARY, else sim. When no service of the\n"
    "library runs, the first command starts $BIDI_SERVICE, else the installed\n"
    "bidi-service; it stops by itself when idle. See bidi(1).\n";

// What --help prints for each command: its usage line and what it does.
struct CommandHelp {
  const char* first;
  const char* second;  // the second command word, or null
  const char* text;
};

// Printed after the help of the one-word commands, which take both options; the two-word commands
// describe their options in their own text.
constexpr char kLibraryHelp[] =
    "  --library FILE  the controller library: a path, or \"sim\" or \"ipp\" for an\n"
    "                  installed one (default: $BIDI_LIBRARY, else sim)\n"
    "  --json          print the answer as JSON\n";

// HelpOf matches an entry on its first word and, where one is set, its second. Entries with a null
// second word get kLibraryHelp appended by RunTool, so their option lists leave out --library and
// --json.
constexpr CommandHelp kCommandHelp[] = {
    {"ppd", "check",
     "usage: bidi ppd check [--lint] PPD...\n"
     "Builds each printer description's configuration, or reuses its cache file (the .PBJ\n"
     "beside it), as the service does; one line per file.\n"
     "  --lint  also list, by file and line, the statements judged invalid, recovered or\n"
     "          dropped\n"},
    {"ppd", "show",
     "usage: bidi ppd show [--json] PPD...\n"
     "Prints the configuration model of each description: language, keys, options and\n"
     "page-size constraints.\n"
     "  --json  print the model as JSON\n"},
    {"pbj", "show",
     "usage: bidi pbj show [--json] FILE\n"
     "Prints a cache file's header, block table and decoded blocks.\n"
     "  --json  print them as JSON\n"},
    {"query", nullptr,
     "usage: bidi query PPD ADDRESS PRINTER [--request BITS] [--library FILE] [--json]\n"
     "Opens a session for the printer description PPD, the controller at ADDRESS and the\n"
     "virtual printer PRINTER (may be empty), makes the request and prints the answer's\n"
     "keyword<TAB>value pairs.\n"
     "  --request BITS  connect,features,email,defaults,vp1,vp2 (comma-separated) or all\n"
     "                  (the default)\n"},
    {"connected", nullptr,
     "usage: bidi connected PPD ADDRESS [--to ADDRESS] [--library FILE] [--json]\n"
     "Prints whether a session for PPD and ADDRESS connects to its controller.\n"
     "  --to ADDRESS    ask whether it is connected to this address instead\n"},
    {"discover", nullptr,
     "usage: bidi discover FIRST SECOND [VALUE] [--library FILE] [--json]\n"
     "Prints the controller's discovery text for the request FIRST, SECOND and the 32-bit\n"
     "integer VALUE (default 0).\n"},
    {"fetch-ppd", nullptr,
     "usage: bidi fetch-ppd [PPD] ADDRESS TARGET [--library FILE] [--json]\n"
     "Opens a session for the controller at ADDRESS and has the controller write its\n"
     "printer description into the file TARGET. No printer description is needed or\n"
     "read: a PPD given before ADDRESS (the older form) is accepted and ignored.\n"},
    {"cups", "apply",
     "usage: bidi cups apply QUEUE [--dry-run] [--library FILE]\n"
     "Asks the printer of the CUPS queue QUEUE (its device URI) for its features,\n"
     "installable options and defaults, and sets the queue's PPD defaults to them, as\n"
     "lpadmin -o does; prints each change as \"Keyword: old -> new\". Only options and\n"
     "choices the PPD has change; a page size sets PageSize, PageRegion, ImageableArea and\n"
     "PaperDimension. Needs CUPS administration rights (root).\n"
     "  --dry-run       print the changes, change nothing\n"
     "  --library FILE  the controller library (default: the PPD's\n"
     "                  *bidiControllerLibrary, ipp or sim, else ipp)\n"},
    {"cups", "setup",
     "usage: bidi cups setup QUEUE [--dry-run]\n"
     "Adds *cupsCommands: \"AutoConfigure\" and the bidi-autoconfigure filter line to the\n"
     "PPD of the CUPS queue QUEUE, so that CUPS's own AutoConfigure command (lp -d QUEUE\n"
     "-o document-format=application/vnd.cups-command FILE, or the web interface's \"Query\n"
     "Printer for Default Options\") sets the queue's defaults from the printer. Needs\n"
     "CUPS administration rights (root).\n"
     "  --dry-run  say what would be added, change nothing\n"},
};

// Must match the whole word. Note that -h counts as help here, although SplitArguments would take
// it for a file name.
bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

// The help asked for by args (a command's, or the whole tool's); null when none is asked.
const CommandHelp* HelpOf(const std::vector<std::string>& args, bool* asked) {
  *asked = false;
  // The help word counts wherever it stands, so "query a.ppd --help" shows help and runs nothing.
  for (const std::string& arg : args) *asked = *asked || IsHelp(arg);
  if (!*asked) return nullptr;
  for (const CommandHelp& help : kCommandHelp) {
    if (args.empty() || args[0] != help.first) continue;
    if (help.second == nullptr) return &help;
    if (args.size() >= 2 && args[1] == help.second) return &help;
  }
  // Help was asked for but no entry fits, as with "ppd --help" or "--help query". *asked stays
  // true, which tells the caller to print the general usage.
  return nullptr;
}

// The program that runs the `bidi cups` commands: beside this program (the build tree),
// else in the folder BIDI_CUPS_FROM_BINDIR names relative to it (installed). Empty when
// neither is there.
std::string CupsProgram() {
  std::error_code error;
  // This link names the running binary, so the search does not depend on PATH, argv[0] or the
  // working directory.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  for (const std::filesystem::path& folder :
       {self.parent_path(), self.parent_path() / BIDI_CUPS_FROM_BINDIR}) {
    const std::filesystem::path program = folder / "bidi-cups";
    // A file that exists but may not be executed is passed over, and the next folder gets its
    // turn.
    if (::access(program.c_str(), X_OK) == 0) return program.string();
  }
  return {};
}

// Hands `bidi cups ...` (args from "cups" on) over to the program that runs it, which
// replaces this one; returns only when that cannot be done.
int RunCupsProgram(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Has to live until execv, because argv points into this string and into args rather than
  // holding copies.
  const std::string program = CupsProgram();
  if (program.empty()) {
    err << "bidi: the cups commands need the program bidi-cups, which is not installed beside "
           "this bidi\n";
    return kExitFailed;
  }
  std::vector<char*> argv;
  // The program's path takes the place of the word "cups" as argv[0], and the loop starts at 1 to
  // match: "cups apply Q" becomes {path, "apply", "Q"}.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  // execv finds the end of the list by this null pointer.
  argv.push_back(nullptr);
  // A successful execv discards this process's memory along with any text still buffered in the
  // streams, so that text must be written out first.
  out.flush();
  err.flush();
  ::execv(program.c_str(), argv.data());
  // Reached on failure alone, as a successful execv does not return.
  err << "bidi: cannot run " << program << ": " << std::strerror(errno) << "\n";
  return kExitFailed;
}

}  // namespace

std::u16string FromUtf8(const std::string& text) {
  // The byte count is room enough for the UTF-16: a one-byte character gives one unit and a
  // four-byte one gives two. The resize then trims the rest, so a two-byte "é" ends with length 1.
  std::u16string out(text.size(), u'\0');
  out.resize(platform::MultiByteToUtf16(platform::kCodePageUtf8, text.data(), text.size(), out.data(),
                                        out.size()));
  return out;
}

// A null pointer gives an empty string and is not passed on to Utf8Path.
std::string ToUtf8(const char16_t* text) {
  return text == nullptr ? std::string() : platform::Utf8Path(text);
}

// Appends in command-line order and keeps duplicates. Options match as whole words, so "--json=1"
// is unknown, and a word following an option is not tied to it but lands in files. On failure both
// lists hold what came before the unknown option.
bool SplitArguments(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                    std::vector<std::string>* options, std::vector<std::string>* files,
                    std::ostream& err) {
  for (const std::string& arg : args) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test. A word with a single dash, such as "-x", counts as a file.
    if (arg.rfind("--", 0) != 0) {
      files->push_back(arg);
      continue;
    }
    bool known = false;
    for (const std::string& option : allowed) known = known || option == arg;
    if (!known) {
      err << "bidi: unknown option " << arg << "\n" << kUsage;
      return false;
    }
    options->push_back(arg);
  }
  return true;
}

bool HasOption(const std::vector<std::string>& options, const std::string& option) {
  for (const std::string& given : options) {
    if (given == option) return true;
  }
  return false;
}

// Judges the file by opening it and then examining the open descriptor, so both answers concern
// the same file even if the path is replaced in between.
bool CheckReadable(const std::string& path, std::ostream& err) {
  struct stat info;
  // Non-blocking: a FIFO given as a description must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  // Saved at once, since later calls may change errno.
  const int error = errno;
  if (fd < 0) {
    err << "bidi: " << path << ": " << std::strerror(error) << "\n";
    return false;
  }
  // A directory can be opened read-only without error, so it is turned away here. A symbolic link
  // to a regular file passes, because open followed it. A failed fstat is reported as not regular
  // too.
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) err << "bidi: " << path << ": not a regular file\n";
  return regular;
}

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  bool help_asked = false;
  // A null result means either that no help was asked for or that no entry fits; help_asked tells
  // the two apart below.
  if (const CommandHelp* help = HelpOf(args, &help_asked); help != nullptr) {
    out << help->text;
    if (help->second == nullptr) out << kLibraryHelp;
    return kExitOk;
  }
  if (help_asked) {
    out << kUsage;
    return kExitOk;
  }
  // The one-word commands get everything after args[0], so a bare "query" still reaches Query,
  // with an empty list.
  if (!args.empty()) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "query") return Query(rest, out, err);
    if (args[0] == "connected") return Connected(rest, out, err);
    if (args[0] == "discover") return Discover(rest, out, err);
    if (args[0] == "fetch-ppd") return FetchPpd(rest, out, err);
  }
  // A lone "ppd", "pbj" or "cups" skips this block and ends at the usage message.
  if (args.size() >= 2) {
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    if (args[0] == "ppd" && args[1] == "check") return PpdCheck(rest, out, err);
    // args goes over whole because RunCupsProgram drops the first word itself. The second word is
    // not checked here, so the other program receives it whatever it is.
    if (args[0] == "cups") return RunCupsProgram(args, out, err);
    if (args[0] == "ppd" && args[1] == "show") return PpdShow(rest, out, err);
    if (args[0] == "pbj" && args[1] == "show") return PbjShow(rest, out, err);
  }
  // An unknown or incomplete command ends here with status 2, whereas usage that was asked for
  // returns 0.
  err << kUsage;
  return kExitUsage;
}

}  // namespace client
