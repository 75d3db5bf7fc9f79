/*
 * Browses DNS-SD service types by pumping an Avahi poll loop whose callbacks share one Browse
 * record. OnBrowsed starts a resolver for an announced service, and OnResolved turns the answer
 * into a map entry. Two counters, browsers finished and resolvers pending, let BrowsePrinters stop
 * before its deadline. DiscoveryText renders such a list as tab-separated lines.
 */
#include "controller/ipp/dnssd_browser.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <tuple>

namespace ipp {
namespace {

using Clock = std::chrono::steady_clock;

// One browse: its poll loop, client and browsers, and what was found. Every Avahi object
// lives on this thread only, and is freed before the poll loop.
struct Browse {
  AvahiSimplePoll* poll = nullptr;
  AvahiClient* client = nullptr;
  std::vector<AvahiServiceBrowser*> browsers;
  int browsersDone = 0;
  int resolving = 0;
  // Keyed by (name, type, domain), so a service seen on several interfaces counts once.
  std::map<std::tuple<std::string, std::string, std::string>, DiscoveredPrinter> found;

  // Runs on the early returns of BrowsePrinters too, hence the null checks. Browsers go before the
  // client, because freeing the client also frees what was created from it.
  ~Browse() {
    for (AvahiServiceBrowser* browser : browsers) avahi_service_browser_free(browser);
    if (client != nullptr) avahi_client_free(client);  // frees pending resolvers too
    if (poll != nullptr) avahi_simple_poll_free(poll);
  }
};

std::string Clean(const char* text) {
  std::string clean = text != nullptr ? text : "";
  // Tabs and line breaks delimit fields and records in DiscoveryText, so "Front\tDesk" must become
  // "Front Desk" to stay one field.
  std::replace_if(clean.begin(), clean.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return clean;
}

std::string ResourceOf(AvahiStringList* txt) {
  AvahiStringList* rp = avahi_string_list_find(txt, "rp");
  char* key = nullptr;
  char* value = nullptr;
  std::string resource = "ipp/print";
  if (rp != nullptr && avahi_string_list_get_pair(rp, &key, &value, nullptr) == 0) {
    // A bare "rp" entry without "=" yields a null value, which leaves the default in place.
    if (value != nullptr) resource = value;
    avahi_free(key);
    avahi_free(value);
  }
  while (!resource.empty() && resource.front() == '/') resource.erase(0, 1);
  // OnResolved adds the separating slash itself, so "/ipp/print" is returned as "ipp/print".
  return resource;
}

void OnResolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                AvahiResolverEvent event, const char* name, const char* type,
                const char* domain, const char* host, const AvahiAddress* address,
                uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* data) {
  auto* browse = static_cast<Browse*>(data);
  // Balances the increment in OnBrowsed for failures as well as answers; otherwise one failed
  // resolution would keep the loop running until the deadline.
  --browse->resolving;
  if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
    char text[AVAHI_ADDRESS_STR_MAX];
    avahi_address_snprint(text, sizeof(text), address);
    DiscoveredPrinter printer;
    printer.name = Clean(name);
    printer.type = Clean(type);
    printer.domain = Clean(domain);
    printer.host = Clean(host);
    printer.address = text;
    printer.port = port;
    const bool v6 = address->proto == AVAHI_PROTO_INET6;
    // The rfind at position 0 is a prefix test. Brackets keep the colons of an IPv6 address apart
    // from the one before the port.
    printer.uri = std::string(printer.type.rfind("_ipps.", 0) == 0 ? "ipps://" : "ipp://") +
                  (v6 ? "[" + printer.address + "]" : printer.address) + ":" +
                  std::to_string(port) + "/" + ResourceOf(txt);
    auto key = std::make_tuple(printer.name, printer.type, printer.domain);
    auto it = browse->found.find(key);
    // An IPv4 answer is preferred: its URI works without a scope.
    if (it == browse->found.end() || (!v6 && it->second.address.find(':') != std::string::npos)) {
      // Replaces the whole entry, so address and URI stay in step. An IPv4 entry is never
      // overwritten, whichever family answers first.
      browse->found[key] = printer;
    }
  }
  // The first event settles this resolver; a further callback would decrement the counter twice.
  avahi_service_resolver_free(resolver);
}

void OnBrowsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
               AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
               AvahiLookupResultFlags, void* data) {
  auto* browse = static_cast<Browse*>(data);
  if (event == AVAHI_BROWSER_NEW) {
    if (avahi_service_resolver_new(browse->client, interface, protocol, name, type, domain,
                                   AVAHI_PROTO_UNSPEC, static_cast<AvahiLookupFlags>(0),
                                   OnResolved, browse) != nullptr) {
      ++browse->resolving;
    }
  } else if (event == AVAHI_BROWSER_ALL_FOR_NOW || event == AVAHI_BROWSER_FAILURE) {
    // A failed browser counts as done too, so it cannot hold up the others.
    ++browse->browsersDone;
  }
}

void OnClientState(AvahiClient*, AvahiClientState, void*) {}

}  // namespace

std::vector<DiscoveredPrinter> BrowsePrinters(const std::vector<std::string>& types,
                                              int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Browse browse;
  browse.poll = avahi_simple_poll_new();
  if (browse.poll == nullptr) return {};
  int error = 0;
  // Without AVAHI_CLIENT_NO_FAIL the client fails at once when no daemon runs.
  browse.client = avahi_client_new(avahi_simple_poll_get(browse.poll),
                                   static_cast<AvahiClientFlags>(0), OnClientState, nullptr,
                                   &error);
  if (browse.client == nullptr) return {};
  for (const std::string& type : types) {
    AvahiServiceBrowser* browser = avahi_service_browser_new(
        browse.client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr,
        static_cast<AvahiLookupFlags>(0), OnBrowsed, &browse);
    if (browser == nullptr) return {};
    browse.browsers.push_back(browser);
  }
  // Both conditions matter: browsers may have listed everything while resolvers are still pending.
  // With no types, the loop is skipped.
  while (browse.browsersDone < static_cast<int>(browse.browsers.size()) ||
         browse.resolving > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Running out of time is not an error: services resolved so far are still returned.
    if (left <= 0) break;
    // Sleeps at most 100 ms per pass, less near the end: with 40 ms left, it waits no more than
    // 40.
    if (avahi_simple_poll_iterate(browse.poll, static_cast<int>(std::min<int64_t>(left, 100))) != 0) {
      break;  // the loop was quit or failed
    }
  }
  std::vector<DiscoveredPrinter> printers;
  // Map order sorts the result by name, then type, then domain. Moving is fine because browse is
  // about to be destroyed.
  for (auto& [key, printer] : browse.found) printers.push_back(std::move(printer));
  return printers;
}

std::string DiscoveryText(const std::vector<DiscoveredPrinter>& printers) {
  std::string text = "\xEF\xBB\xBF";
  for (const DiscoveredPrinter& p : printers) {
    text += p.name + "\t" + p.type + "\t" + p.domain + "\t" + p.host + "\t" + p.address + "\t" +
            std::to_string(p.port) + "\t" + p.uri + "\n";
  }
  return text;
}

}  // namespace ipp
