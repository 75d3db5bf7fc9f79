#include "client/tool.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/codepage.h"
#include "platform/file.h"

namespace client {
namespace {

constexpr char kUsage[] =
    "usage: bidi ppd check [--lint] PPD...\n"
    "       bidi ppd show [--json] PPD...\n"
    "       bidi pbj show [--json] FILE\n"
    "       bidi query PPD ADDRESS PRINTER [--request BITS] [--library FILE] [--json]\n"
    "       bidi connected PPD ADDRESS [--to ADDRESS] [--library FILE] [--json]\n"
    "       bidi discover FIRST SECOND [VALUE] [--library FILE] [--json]\n"
    "       bidi fetch-ppd PPD ADDRESS TARGET [--library FILE] [--json]\n"
    "\n"
    "BITS: connect,features,email,defaults,vp1,vp2 or all (the default).\n"
    "FILE: the controller library, whose file name names the service; default\n"
    "$BIDI_LIBRARY, else libbidi-sim.so beside bidi. When no service of the library\n"
    "runs, the first command starts $BIDI_SERVICE, else bidi-service beside the client\n"
    "library; it stops by itself when idle.\n";

}  // namespace

std::u16string FromUtf8(const std::string& text) {
  std::u16string out(text.size(), u'\0');
  out.resize(platform::MultiByteToUtf16(platform::kCodePageUtf8, text.data(), text.size(), out.data(),
                                        out.size()));
  return out;
}

std::string ToUtf8(const char16_t* text) {
  return text == nullptr ? std::string() : platform::Utf8Path(text);
}

bool SplitArguments(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
                    std::vector<std::string>* options, std::vector<std::string>* files,
                    std::ostream& err) {
  for (const std::string& arg : args) {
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

bool CheckReadable(const std::string& path, std::ostream& err) {
  struct stat info;
  // Non-blocking: a FIFO given as a description must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const int error = errno;
  if (fd < 0) {
    err << "bidi: " << path << ": " << std::strerror(error) << "\n";
    return false;
  }
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  ::close(fd);
  if (!regular) err << "bidi: " << path << ": not a regular file\n";
  return regular;
}

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty()) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "query") return Query(rest, out, err);
    if (args[0] == "connected") return Connected(rest, out, err);
    if (args[0] == "discover") return Discover(rest, out, err);
    if (args[0] == "fetch-ppd") return FetchPpd(rest, out, err);
  }
  if (args.size() >= 2) {
    const std::vector<std::string> rest(args.begin() + 2, args.end());
    if (args[0] == "ppd" && args[1] == "check") return PpdCheck(rest, out, err);
    if (args[0] == "ppd" && args[1] == "show") return PpdShow(rest, out, err);
    if (args[0] == "pbj" && args[1] == "show") return PbjShow(rest, out, err);
  }
  err << kUsage;
  return kExitUsage;
}

}  // namespace client
