#include "cups/cups_command.h"

#include <cstdlib>
#include <optional>

#include "cups/autoconfigure.h"
#include "cups/ppd_defaults.h"
#include "cups/queue_admin.h"

namespace bidicups {
namespace {

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

struct Arguments {
  std::string verb;
  std::vector<std::string> words;
  std::optional<std::string> library;
  bool dry_run = false;
};

bool Parse(const std::vector<std::string>& args, Arguments* parsed, std::ostream& err) {
  if (args.empty()) {
    err << kCupsUsage;
    return false;
  }
  parsed->verb = args[0];
  if (parsed->verb != "apply" && parsed->verb != "setup") {
    err << "bidi: unknown cups command \"" << parsed->verb << "\"\n" << kCupsUsage;
    return false;
  }
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--dry-run") {
      parsed->dry_run = true;
    } else if (parsed->verb == "apply" && (arg == "--library" || arg.rfind("--library=", 0) == 0)) {
      if (arg != "--library") {
        parsed->library = arg.substr(10);
      } else if (i + 1 < args.size()) {
        parsed->library = args[++i];
      } else {
        err << "bidi: --library needs a value\n";
        return false;
      }
    } else if (arg.rfind("--", 0) == 0) {
      err << "bidi: unknown option " << arg << "\n" << kCupsUsage;
      return false;
    } else {
      parsed->words.push_back(arg);
    }
  }
  if (parsed->words.size() != 1) {
    err << kCupsUsage;
    return false;
  }
  if (!IsQueueName(parsed->words[0])) {
    err << "bidi: \"" << parsed->words[0] << "\" is not a CUPS queue name\n";
    return false;
  }
  return true;
}

int Setup(const Arguments& args, std::ostream& out, std::ostream& err) {
  const std::string& queue = args.words[0];
  std::string ppd, copy_path, problem;
  const ScratchFolder folder;
  if (!FetchQueuePpd(queue, folder, &ppd, &copy_path, &problem)) {
    err << "bidi: " << problem << "\n";
    return kFailed;
  }
  std::string updated;
  bool changed = false;
  if (!AddAutoConfigure(ppd, &updated, &changed, &problem)) {
    err << "bidi: queue " << queue << ": " << problem << "\n";
    return kFailed;
  }
  if (!changed) {
    out << queue << ": already set up for AutoConfigure\n";
    return kOk;
  }
  if (!args.dry_run && !ReplaceQueuePpd(queue, updated, &problem)) {
    err << "bidi: " << problem << "\n";
    return kFailed;
  }
  out << queue << ": " << (args.dry_run ? "would set up" : "set up")
      << " AutoConfigure through " << kAutoConfigureFilter << "\n";
  return kOk;
}

int Apply(const Arguments& args, std::ostream& out, std::ostream& err) {
  const std::string& queue = args.words[0];
  std::string ppd, copy_path, problem;
  const ScratchFolder folder;
  if (!FetchQueuePpd(queue, folder, &ppd, &copy_path, &problem)) {
    err << "bidi: " << problem << "\n";
    return kFailed;
  }
  // The library: --library, else the PPD's own (an installed one), else ipp.
  std::string library;
  if (args.library) {
    library = *args.library;
  } else {
    std::string why;
    library = LibraryFromPpd(ppd, &why);
    if (!why.empty()) err << "bidi: " << why << "; using ipp\n";
  }
  std::string uri;
  if (!FetchDeviceUri(queue, &uri, &problem)) {
    err << "bidi: " << problem << "\n";
    return kFailed;
  }
  std::string address;
  if (!AddressFromDeviceUri(uri, library == "ipp", &address, &problem)) {
    err << "bidi: queue " << queue << ": " << problem << "\n";
    return kFailed;
  }
  const PrinterAnswers answers = AskPrinter(library, copy_path, address);
  if (!answers.ok) {
    err << "bidi: " << answers.failure << "; queue " << queue << " left unchanged\n";
    return kFailed;
  }
  if (!answers.failure.empty()) err << "bidi: " << answers.failure << " (the features came)\n";
  const Plan plan = PlanDefaults(ppd, answers.answers);
  for (const std::string& line : plan.problems) err << "bidi: queue " << queue << " PPD " << line << "\n";
  for (const Skipped& skipped : plan.skipped) {
    err << "bidi: skipped " << skipped.keyword << "=" << skipped.value << ": " << skipped.reason
        << "\n";
  }
  for (const Change& change : plan.changes) {
    out << change.keyword << ": " << (change.old_value.empty() ? "(none)" : change.old_value)
        << " -> " << change.new_value << "\n";
  }
  if (plan.changes.empty()) {
    out << queue << ": the defaults already match the printer\n";
    return kOk;
  }
  if (args.dry_run) {
    out << queue << ": not changed (--dry-run)\n";
    return kOk;
  }
  if (!ReplaceQueuePpd(queue, RewritePpd(ppd, plan.changes), &problem)) {
    err << "bidi: " << problem << "\n";
    return kFailed;
  }
  out << queue << ": " << plan.changes.size() << " default(s) updated\n";
  return kOk;
}

}  // namespace

int RunCupsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Arguments parsed;
  if (!Parse(args, &parsed, err)) return kUsage;
  return parsed.verb == "setup" ? Setup(parsed, out, err) : Apply(parsed, out, err);
}

}  // namespace bidicups
