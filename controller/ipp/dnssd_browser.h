// Finding IPP printers with DNS-SD (the services "_ipp._tcp" and "_ipps._tcp") through the
// Avahi daemon, within a time limit.
//
// The discovery text (UTF-8 with a byte-order mark) is one line per printer service, in
// the order of instance name, then service type:
//
//   <instance name> TAB <service type> TAB <domain> TAB <host name> TAB <address>
//     TAB <port> TAB <printer URI> LF
//
// The printer URI is "ipp://" or "ipps://" with the resolved address, the port and the
// service's "rp" TXT record (default "ipp/print"), ready to be given to QDServerConnect.
// Tabs and line breaks in a name become spaces. With no printer found, or no DNS-SD daemon
// running, the text is the byte-order mark alone.
#pragma once

#include <string>
#include <vector>

namespace ipp {

struct DiscoveredPrinter {
  std::string name;
  std::string type;  // "_ipp._tcp" or "_ipps._tcp"
  std::string domain;
  std::string host;
  std::string address;
  int port = 0;
  std::string uri;
};

// Browses types for up to timeoutMs milliseconds and returns the services resolved by
// then, each once. Ends early once the daemon reports its cache exhausted and every
// resolution has finished. Empty when no daemon answers.
std::vector<DiscoveredPrinter> BrowsePrinters(const std::vector<std::string>& types,
                                              int timeoutMs);

std::string DiscoveryText(const std::vector<DiscoveredPrinter>& printers);

}  // namespace ipp
