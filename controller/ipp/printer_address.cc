/*
 * Splits an address into TLS flag, host, port and resource with CUPS's URI functions, then
 * rebuilds the URI from those parts. The uri field is derived from the others, so code that
 * changes one of them must assemble it again, as WithResource does. User information in the
 * address is parsed but not carried over.
 */
#include "controller/ipp/printer_address.h"

#include <cups/cups.h>

#include <strings.h>

namespace ipp {
namespace {

constexpr char kDefaultResource[] = "/ipp/print";

// Empty when CUPS reports an error, for example a URI that does not fit into the 1024 bytes.
std::string AssembleUri(const PrinterAddress& address) {
  char uri[1024];
  if (httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof(uri), address.secure ? "ipps" : "ipp",
                      nullptr, address.host.c_str(), address.port,
                      address.resource.c_str()) < HTTP_URI_STATUS_OK) {
    return std::string();
  }
  return uri;
}

}  // namespace

PrinterAddress PrinterAddress::WithResource(const std::string& path) const {
  PrinterAddress other = *this;
  other.resource = path;
  other.uri = AssembleUri(other);
  return other;
}

std::optional<PrinterAddress> ParsePrinterAddress(const std::string& address) {
  if (address.empty() || address.find_first_of(" \t\r\n") != std::string::npos) return {};
  std::string uri = address;
  if (address.find("://") == std::string::npos) uri = "ipp://" + address;

  char scheme[32], user[256], host[256], resource[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof(scheme), user,
                      sizeof(user), host, sizeof(host), &port, resource,
                      sizeof(resource)) < HTTP_URI_STATUS_OK) {
    return {};
  }
  PrinterAddress result;
  if (strcasecmp(scheme, "ipps") == 0) {
    result.secure = true;
  } else if (strcasecmp(scheme, "ipp") != 0) {
    return {};
  }
  if (host[0] == '\0' || port <= 0 || port > 65535) return {};
  result.host = host;
  result.port = port;
  result.resource = (resource[0] == '\0' || std::string(resource) == "/") ? kDefaultResource
                                                                           : resource;
  result.uri = AssembleUri(result);
  if (result.uri.empty()) return {};
  return result;
}

}  // namespace ipp
