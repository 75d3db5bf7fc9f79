#include "cups/autoconfigure.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "client/bidi_client.h"
#include "client/client_session.h"
#include "cups/text_file.h"

namespace bidicups {
namespace {

// A command file is a few lines; a PPD a few megabytes at most.
constexpr size_t kMaxJobBytes = 64 * 1024;
constexpr size_t kMaxPpdBytes = 16 * 1024 * 1024;

constexpr char kFilterName[] = "bidi-autoconfigure";

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// A text as one printable line for a CUPS message: control characters become '?'.
std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

// A URI as messages show it: printable, and without the user name and password that a
// device URI may carry before its host ("ipp://user:secret@host/..." -> "ipp://host/...").
std::string ShownUri(std::string_view uri) {
  const size_t scheme = uri.find("://");
  if (scheme != std::string_view::npos) {
    const size_t host = scheme + 3;
    const size_t path = std::min(uri.find('/', host), uri.size());
    const size_t at = uri.substr(0, path).rfind('@');
    if (at != std::string_view::npos && at >= host) {
      return Printable(std::string(uri.substr(0, host)) + std::string(uri.substr(at + 1)));
    }
  }
  return Printable(uri);
}

std::string LastError(const char* fallback) {
  const char* text = BiDiClientLastErrorText();
  return text != nullptr && *text != '\0' ? std::string(text) : std::string(fallback);
}

}  // namespace

JobCommand ReadJobCommand(std::string_view job, std::string* other) {
  other->clear();
  size_t start = 0;
  bool first = true;
  JobCommand found = JobCommand::kNone;
  while (start < job.size()) {
    size_t end = job.find('\n', start);
    if (end == std::string_view::npos) end = job.size();
    const std::string_view line = Trim(job.substr(start, end - start));
    start = end + 1;
    if (first) {
      if (line != "#CUPS-COMMAND") return JobCommand::kNone;
      first = false;
      found = JobCommand::kOther;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::string_view word = line.substr(0, std::min(line.find_first_of(" \t"), line.size()));
    if (word == "AutoConfigure") return JobCommand::kAutoConfigure;
    if (other->empty()) *other = Printable(word);
  }
  return found;
}

bool AddressFromDeviceUri(std::string_view uri, bool ipp_only, std::string* address,
                          std::string* why) {
  address->clear();
  if (uri.empty()) {
    *why = "the queue has no device URI";
    return false;
  }
  for (const char c : uri) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) {
      *why = "the device URI holds a space or control character";
      return false;
    }
  }
  const std::string_view bare = uri.substr(0, std::min(uri.find_first_of("?#"), uri.size()));
  if (ipp_only && bare.rfind("ipp://", 0) != 0 && bare.rfind("ipps://", 0) != 0) {
    const size_t colon = bare.find(':');
    *why = "the device URI's scheme \"" +
           Printable(colon == std::string_view::npos ? bare : bare.substr(0, colon)) +
           "\" is not ipp or ipps";
    return false;
  }
  if (bare.find("://") == std::string_view::npos || bare.size() <= bare.find("://") + 3) {
    *why = "the device URI names no host";
    return false;
  }
  *address = std::string(bare);
  return true;
}

bool IsKnownLibrary(std::string_view name) { return name == "ipp" || name == "sim"; }

std::string LibraryFromPpd(std::string_view ppd, std::string* why) {
  why->clear();
  constexpr std::string_view kKeyword = "*bidiControllerLibrary:";
  size_t start = 0;
  while (start < ppd.size()) {
    size_t end = ppd.find('\n', start);
    if (end == std::string_view::npos) end = ppd.size();
    const std::string_view line = ppd.substr(start, end - start);
    start = end + 1;
    if (line.rfind(kKeyword, 0) != 0) continue;
    std::string_view value = Trim(line.substr(kKeyword.size()));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (IsKnownLibrary(value)) return std::string(value);
    *why = "the PPD's *bidiControllerLibrary \"" + Printable(value.substr(0, 64)) +
           "\" is not an installed controller (ipp, sim)";
    return "ipp";
  }
  return "ipp";
}

PrinterAnswers AskPrinter(const std::string& library, const std::string& ppd_path,
                          const std::string& address) {
  PrinterAnswers result;
  client::ScopedSession session(library, ppd_path, address);
  if (session.get() == nullptr) {
    result.failure = "cannot open a session of the bidi service: " + LastError("unknown reason");
    return result;
  }
  constexpr int32_t kMask = BIDI_REQUEST_FEATURES | BIDI_REQUEST_DEFAULTS;
  if (!BiDiClientRequest(session.get(), kMask)) {
    result.failure = "the request to the bidi service failed: " + LastError("unknown reason");
    return result;
  }
  size_t size = 0;
  char* data = nullptr;
  const bool delivered = BiDiClientGetDataU8(session.get(), kMask, &size, &data) != 0;
  if (delivered) {
    for (auto& [keyword, value] : client::DataPairs(data, size)) {
      result.answers.push_back({std::move(keyword), std::move(value)});
    }
    BiDiClientFree(data);
  } else if (BiDiClientLastError() != BIDI_CLIENT_OK) {
    result.failure = "the answers could not be fetched: " + LastError("unknown reason");
    return result;
  }
  BiDiClientRequestStatus status{};
  const bool told = BiDiClientGetStatus(session.get(), kMask, &status) != 0;
  if (!told && !delivered) {
    result.failure = "the bidi service could not say how the request went: " +
                     LastError("unknown reason");
    return result;
  }
  if (told && status.failed != 0) {
    if ((status.notConnected & status.failed) != 0) {
      result.failure = "cannot connect to the printer at " + ShownUri(address);
    } else if ((status.notRun & status.failed) != 0) {
      result.failure = "the bidi service could not run the request";
    } else {
      result.failure = "the printer's controller could not answer";
    }
    // The features are what the queue needs: without them nothing is applied.
    if ((status.failed & BIDI_REQUEST_FEATURES) != 0) return result;
  }
  result.ok = true;
  return result;
}

int RunAutoConfigureFilter(int argc, char** argv, std::FILE* err) {
  if (argc < 6 || argc > 7) {
    std::fprintf(err,
                 "usage: %s job-id user title copies options [file]\n"
                 "A CUPS filter: CUPS runs it for a command job of a queue whose PPD names it.\n",
                 kFilterName);
    return 1;
  }
  // Inside a job every outcome ends the job (exit 0): a filter that fails leaves the job
  // stopped for ever. What went wrong is said on the printer's message line.
  std::string job;
  std::string problem;
  if (argc == 7 ? !ReadTextFile(argv[6], kMaxJobBytes, &job, &problem)
                : !ReadTextDescriptor(STDIN_FILENO, kMaxJobBytes, &job, &problem)) {
    std::fprintf(err, "ERROR: %s: cannot read the command file: %s\n", kFilterName,
                 problem.c_str());
    return 0;
  }
  std::string other;
  switch (ReadJobCommand(job, &other)) {
    case JobCommand::kNone:
      std::fprintf(err, "DEBUG: %s: not a CUPS command file; nothing done\n", kFilterName);
      return 0;
    case JobCommand::kOther:
      std::fprintf(err, "DEBUG: %s: command \"%s\" is not AutoConfigure; ignored\n", kFilterName,
                   other.c_str());
      return 0;
    case JobCommand::kAutoConfigure:
      break;
  }

  const char* ppd_path = std::getenv("PPD");
  std::string ppd;
  if (ppd_path == nullptr || *ppd_path == '\0') {
    std::fprintf(err, "ERROR: %s: the queue has no PPD; default options left unchanged\n",
                 kFilterName);
    return 0;
  }
  if (!ReadTextFile(ppd_path, kMaxPpdBytes, &ppd, &problem)) {
    std::fprintf(err, "ERROR: %s: cannot read the queue's PPD: %s; default options left unchanged\n",
                 kFilterName, problem.c_str());
    return 0;
  }
  std::string why;
  const std::string library = LibraryFromPpd(ppd, &why);
  if (!why.empty()) std::fprintf(err, "DEBUG: %s: %s; using ipp\n", kFilterName, why.c_str());
  const char* uri = std::getenv("DEVICE_URI");
  std::string address;
  if (!AddressFromDeviceUri(uri == nullptr ? "" : uri, library == "ipp", &address, &why)) {
    std::fprintf(err, "ERROR: %s: %s; default options left unchanged\n", kFilterName,
                 why.c_str());
    return 0;
  }
  // A call that hangs must not hold the job for ever.
  setenv("BIDI_CALL_TIMEOUT_MS", "120000", 0);
  std::fprintf(err, "DEBUG: %s: asking %s through the %s controller\n", kFilterName,
               ShownUri(address).c_str(), library.c_str());
  const PrinterAnswers answers = AskPrinter(library, ppd_path, address);
  if (!answers.ok) {
    std::fprintf(err, "ERROR: Cannot ask the printer for its default options: %s; default options left unchanged\n",
                 answers.failure.c_str());
    return 0;
  }
  if (!answers.failure.empty()) {
    std::fprintf(err, "DEBUG: %s: %s (the features came)\n", kFilterName, answers.failure.c_str());
  }

  const Plan plan = PlanDefaults(ppd, answers.answers);
  for (const std::string& line : plan.problems) {
    std::fprintf(err, "DEBUG: %s: PPD %s\n", kFilterName, Printable(line).c_str());
  }
  for (const Skipped& skipped : plan.skipped) {
    std::fprintf(err, "DEBUG: %s: skipped %s=%s: %s\n", kFilterName,
                 Printable(skipped.keyword).c_str(), Printable(skipped.value).c_str(),
                 Printable(skipped.reason).c_str());
  }
  for (const Change& change : plan.changes) {
    std::fprintf(err, "DEBUG: %s: Default%s: %s -> %s\n", kFilterName, change.keyword.c_str(),
                 change.old_value.empty() ? "(none)" : Printable(change.old_value).c_str(),
                 change.new_value.c_str());
  }
  const std::string lines = PpdLines(plan.changes);
  if (answers.answers.empty()) {
    std::fprintf(err, "INFO: The printer reported no default options; nothing changed\n");
  } else if (lines.empty()) {
    std::fprintf(err, "INFO: Default options already match the printer\n");
  } else {
    std::fputs(lines.c_str(), err);
    std::fprintf(err, "INFO: %zu default option(s) set from the printer\n", plan.changes.size());
  }
  std::fflush(err);
  return 0;
}

}  // namespace bidicups
