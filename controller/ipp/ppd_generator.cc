#include "controller/ipp/ppd_generator.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

#include "controller/ipp/attribute_mapping.h"
#include "controller/ipp/ppd_check.h"
#include "controller/ipp/safe_file.h"

// libcupsfilters' generator. Debian's cupsfilters/ppdgenerator.h includes a <config.h>
// that the package does not ship, so the one function used is declared here as that
// header declares it.
extern "C" char* ppdCreateFromIPP(char* buffer, size_t bufsize, ipp_t* response,
                                  const char* make_model, const char* pdl, int color,
                                  int duplex);

namespace ipp {
namespace {

// The generator keeps its message and string catalogue in globals: one call at a time.
std::mutex& GeneratorLock() {
  static std::mutex lock;
  return lock;
}

// Runs the generator and returns its PPD text; empty on failure. The generator writes a
// temporary file of its own, which is removed here. printer-strings-uri is removed first
// (the generator would fetch the file it names).
std::string GeneratePpd(ipp_t* printer) {
  while (ipp_attribute_t* strings = ippFindAttribute(printer, "printer-strings-uri", IPP_TAG_ZERO)) {
    ippDeleteAttribute(printer, strings);
  }
  char path[1024] = "";
  {
    std::lock_guard<std::mutex> hold(GeneratorLock());
    if (ppdCreateFromIPP(path, sizeof(path), printer, nullptr, nullptr, 0, 0) == nullptr) {
      return std::string();
    }
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  unlink(path);
  return in ? text.str() : std::string();
}

}  // namespace

std::string GeneratedDefault(ipp_t* printer, const std::string& keyword) {
  const std::string ppd = GeneratePpd(printer);
  const std::string statement = "*Default" + keyword + ":";
  for (size_t start = 0; start < ppd.size();) {
    const size_t end = std::min(ppd.find('\n', start), ppd.size());
    const std::string_view line(ppd.data() + start, end - start);
    if (line.substr(0, statement.size()) == statement) {
      std::string_view value = line.substr(statement.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\r')) value.remove_suffix(1);
      return std::string(value);
    }
    start = end + 1;
  }
  return std::string();
}

std::string MakePrinterPpd(ipp_t* printer, std::string* problem) {
  std::string ppd = GeneratePpd(printer);
  if (ppd.empty()) {
    if (problem != nullptr) *problem = "the generator failed";
    return std::string();
  }
  if (ppd.back() != '\n') ppd += '\n';
  ppd += InstallableOptionsGroup(InstallablesOf(printer));
  ppd += BidiStatusGroup(EmailReady(printer));
  if (!CheckGeneratedPpd(ppd, problem)) return std::string();
  return ppd;
}

bool WritePrinterPpd(ipp_t* printer, const std::string& target) {
  if (target.empty() || target[0] != '/') return false;
  const std::string ppd = MakePrinterPpd(printer, nullptr);
  return !ppd.empty() && ReplaceFile(target, ppd);
}

}  // namespace ipp
