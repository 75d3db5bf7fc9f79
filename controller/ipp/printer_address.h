// PrinterAddress: where a printer answers. A session's address is a printer URI
// ("ipp://host[:port]/path", "ipps://host[:port]/path") or a bare "host[:port]", which
// means "ipp://host:port/ipp/print". A URI without a path also gets "/ipp/print", the
// resource of an IPP Everywhere printer; without a port, 631 is used for both schemes.
#pragma once

#include <optional>
#include <string>

namespace ipp {

struct PrinterAddress {
  bool secure = false;    // ipps: TLS from the start
  std::string host;       // as in the URI, without brackets for IPv6 literals
  int port = 631;
  std::string resource;   // path of the printer object, starting with "/"
  std::string uri;        // the printer-uri sent in requests

  // The same printer server with another resource path.
  PrinterAddress WithResource(const std::string& path) const;
};

// Nothing for an empty address, another scheme, a missing host or a port out of range.
std::optional<PrinterAddress> ParsePrinterAddress(const std::string& address);

}  // namespace ipp
