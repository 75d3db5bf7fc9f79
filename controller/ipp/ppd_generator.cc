#include "controller/ipp/ppd_generator.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "controller/ipp/attribute_mapping.h"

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
// temporary file of its own, which is removed here.
std::string GeneratePpd(ipp_t* printer) {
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

bool WritePrinterPpd(ipp_t* printer, const std::string& target) {
  std::string ppd = GeneratePpd(printer);
  if (ppd.empty()) return false;
  if (ppd.back() != '\n') ppd += '\n';
  ppd += InstallableOptionsGroup(InstallablesOf(printer));

  static std::atomic<unsigned> serial{0};
  const std::string temporary =
      target + ".part" + std::to_string(getpid()) + "-" + std::to_string(++serial);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << ppd;
    out.close();
    if (!out) {
      unlink(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace ipp
