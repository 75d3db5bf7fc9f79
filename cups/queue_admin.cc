/*
 * Copies a queue's PPD from the local CUPS server into a scratch folder, looks up its device URI,
 * and uploads a replacement PPD. The IPP requests built here share one way of forming the
 * printer's URI, and failed server calls are worded through one helper. A fetched copy lives only
 * as long as its ScratchFolder, whose destructor deletes it, so that object must outlive every use
 * of the copy's path. An upload goes through its own temporary file, removed before the call
 * returns.
 */
#include "cups/queue_admin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <cups/cups.h>
#include <cups/ppd.h>

#include "cups/text_file.h"

namespace bidicups {
namespace {

constexpr size_t kMaxPpdBytes = 16 * 1024 * 1024;

// Encoding matters because IsQueueName admits bytes from 0x80 up: "Büro" in UTF-8 becomes
// "/printers/B%C3%BCro". Port 0 leaves the port out of the URI.
std::string PrinterUri(const std::string& queue) {
  char uri[1024];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                   "/printers/%s", queue.c_str());
  return uri;
}

// Reads libcups' record of the latest request, so call it before another request replaces that
// record. The status code's own text stands in when there is no message.
std::string CupsError() {
  const char* text = cupsLastErrorString();
  return text != nullptr && *text != '\0' ? text : ippErrorString(cupsLastError());
}

// A private scratch file for a PPD: created exclusively in $TMPDIR (else /tmp).
int ScratchFile(std::string* path, std::string* problem) {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/bidi-ppd-XXXXXX";
  // mkstemp fills in the X's inside name itself. On success the caller owns both the open
  // descriptor and the file.
  const int fd = mkstemp(name.data());
  if (fd < 0) {
    *problem = "cannot create a scratch file " + name + ": " + std::strerror(errno);
    return -1;
  }
  *path = name;
  return fd;
}

}  // namespace

bool IsQueueName(const std::string& queue) {
  if (queue.empty() || queue.size() > 127) return false;
  for (const char c : queue) {
    // Where char is signed, a byte such as 0xC3 would be negative and fail the 0x20 test; as
    // unsigned it is 195 and passes.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F || c == '/' || c == '#' || c == '\\' || c == '?' || c == '\'' ||
        c == '"') {
      return false;
    }
  }
  return true;
}

ScratchFolder::ScratchFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::string name = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/bidi-queue-XXXXXX";
  if (mkdtemp(name.data()) == nullptr) {
    problem_ = "cannot create a scratch folder " + name + ": " + std::strerror(errno);
    return;
  }
  path_ = name;
}

ScratchFolder::~ScratchFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);  // links inside are removed, not followed
}

bool FetchQueuePpd(const std::string& queue, const ScratchFolder& folder, std::string* ppd,
                   std::string* copy_path, std::string* problem) {
  if (folder.path().empty()) {
    *problem = folder.problem();
    return false;
  }
  // libcups writes the PPD here, or links to the server's own copy when it can read it.
  const std::string target = folder.path() + "/queue.ppd";
  char path[1024] = "";
  if (target.size() >= sizeof path) {
    *problem = "the scratch folder's path is too long: " + folder.path();
    return false;
  }
  std::memcpy(path, target.c_str(), target.size() + 1);
  // A zero time asks for the PPD unconditionally, and the non-empty path makes libcups use that
  // name instead of choosing a temporary file.
  time_t modified = 0;
  const http_status_t status =
      cupsGetPPD3(CUPS_HTTP_DEFAULT, queue.c_str(), &modified, path, sizeof path);
  if (status != HTTP_STATUS_OK) {
    *problem = "cannot get the PPD of queue " + queue + ": " + CupsError();
    return false;
  }
  *copy_path = path;
  return ReadTextFile(path, kMaxPpdBytes, ppd, problem);
}

bool FetchDeviceUri(const std::string& queue, std::string* uri, std::string* problem) {
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               PrinterUri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
               "device-uri");
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  // Success codes run from 0 to OK_CONFLICTING, so ignored or conflicting attributes still count
  // as an answer. cupsDoRequest has already freed the request, leaving only the response to
  // delete.
  if (response == nullptr || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    *problem = "cannot get the device URI of queue " + queue + ": " + CupsError();
    ippDelete(response);
    return false;
  }
  ipp_attribute_t* attribute = ippFindAttribute(response, "device-uri", IPP_TAG_URI);
  const char* value = attribute != nullptr ? ippGetString(attribute, 0, nullptr) : nullptr;
  if (value == nullptr) {
    *problem = "queue " + queue + " reports no device URI";
    ippDelete(response);
    return false;
  }
  *uri = value;
  // The value's text belongs to the response, hence the copy into *uri first.
  ippDelete(response);
  return true;
}

bool ReplaceQueuePpd(const std::string& queue, const std::string& ppd, std::string* problem) {
  std::string path;
  const int fd = ScratchFile(&path, problem);
  if (fd < 0) return false;
  size_t written = 0;
  // write may take only part of the data, so each round resumes after the bytes already accepted.
  while (written < ppd.size()) {
    const ssize_t put = write(fd, ppd.data() + written, ppd.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      *problem = "cannot write " + path + ": " + std::strerror(errno);
      close(fd);
      unlink(path.c_str());
      return false;
    }
    written += static_cast<size_t>(put);
  }
  close(fd);
  ipp_t* request = ippNewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
               PrinterUri(queue).c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ipp_t* response = cupsDoFileRequest(CUPS_HTTP_DEFAULT, request, "/admin/", path.c_str());
  // libcups opens the file by name during the request, so it can go only now.
  unlink(path.c_str());
  const bool ok = cupsLastError() <= IPP_STATUS_OK_CONFLICTING;
  if (!ok) *problem = "cannot replace the PPD of queue " + queue + ": " + CupsError();
  ippDelete(response);
  return ok;
}

}  // namespace bidicups
