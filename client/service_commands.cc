// The commands that talk to the service through the client library: `bidi query`,
// `bidi connected`, `bidi discover` and `bidi fetch-ppd`. Each opens a session (the client
// library starts the service when needed), does its work and closes the session.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "client/bidi_client.h"
#include "client/client_session.h"
#include "client/tool.h"

namespace client {
namespace {

using nlohmann::json;

struct RequestBit {
  const char* name;
  int32_t bit;
};
constexpr RequestBit kRequestBits[] = {
    {"connect", BIDI_REQUEST_CONNECT}, {"features", BIDI_REQUEST_FEATURES},
    {"email", BIDI_REQUEST_EMAIL},     {"defaults", BIDI_REQUEST_DEFAULTS},
    {"vp1", BIDI_REQUEST_VP1},         {"vp2", BIDI_REQUEST_VP2},
};

// A command's words and options; options that take a value are given as "--name VALUE"
// or "--name=VALUE".
struct Arguments {
  std::vector<std::string> words;
  std::optional<std::string> library;
  std::optional<std::string> request;
  std::optional<std::string> to;
  bool json = false;
};

bool Parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed,
           Arguments* parsed, std::ostream& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.rfind("--", 0) != 0) {
      parsed->words.push_back(arg);
      continue;
    }
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    bool known = false;
    for (const std::string& option : allowed) known = known || option == name;
    if (!known) {
      err << "bidi: unknown option " << name << "\n";
      return false;
    }
    if (name == "--json") {
      if (equals != std::string::npos) {
        err << "bidi: --json takes no value\n";
        return false;
      }
      parsed->json = true;
      continue;
    }
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      err << "bidi: " << name << " needs a value\n";
      return false;
    }
    if (name == "--library") parsed->library = value;
    if (name == "--request") parsed->request = value;
    if (name == "--to") parsed->to = value;
  }
  return true;
}

// The controller library: --library, else $BIDI_LIBRARY, else the simulated controller
// (the client library finds "sim" in the build tree or the installation).
std::string LibraryOf(const Arguments& args) {
  if (args.library) return *args.library;
  if (const char* configured = std::getenv("BIDI_LIBRARY"); configured && *configured) {
    return configured;
  }
  return "sim";
}

// Paths go to the service, which may run in another folder.
std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

// Request bits by name ("features,vp1", "all"); false for an unknown name.
bool ParseBits(const std::string& text, int32_t* mask, std::vector<std::string>* names,
               std::ostream& err) {
  *mask = 0;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string name = text.substr(start, comma - start);
    start = comma + 1;
    if (name == "all") {
      *mask |= BIDI_REQUEST_ALL;
      continue;
    }
    bool known = false;
    for (const RequestBit& bit : kRequestBits) {
      if (name == bit.name) {
        *mask |= bit.bit;
        known = true;
      }
    }
    if (!known) {
      err << "bidi: unknown request \"" << name
          << "\" (connect, features, email, defaults, vp1, vp2 or all)\n";
      return false;
    }
  }
  for (const RequestBit& bit : kRequestBits) {
    if ((*mask & bit.bit) != 0) names->push_back(bit.name);
  }
  return true;
}

int Failed(const char* what, std::ostream& err) {
  const std::string reason = BiDiClientLastErrorText();
  err << "bidi: " << (reason.empty() ? std::string(what) : reason) << "\n";
  return kExitFailed;
}

std::string Dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

// What a request that failed is told by: the reason the service gives for its bit.
std::string FailureReason(int32_t bit, const BiDiClientRequestStatus& status,
                          const std::string& address) {
  if ((status.notConnected & bit) != 0) return "cannot connect to the controller at " + address;
  if ((status.notRun & bit) != 0) return "the service could not start a thread to run it";
  return "the controller's call failed";
}

// The failed requests of status, grouped by reason in request order, as one line:
// "the features, email requests failed: the controller's call failed"; only "cannot
// connect to the controller at ADDRESS" when no request got that far.
std::string FailureLine(const BiDiClientRequestStatus& status, const std::string& address,
                        json* failures) {
  std::vector<std::pair<std::string, std::vector<std::string>>> byReason;
  for (const RequestBit& bit : kRequestBits) {
    if ((status.failed & bit.bit) == 0) continue;
    const std::string reason = FailureReason(bit.bit, status, address);
    failures->push_back({{"request", bit.name}, {"reason", reason}});
    auto group = std::find_if(byReason.begin(), byReason.end(),
                              [&](const auto& entry) { return entry.first == reason; });
    if (group == byReason.end()) group = byReason.insert(byReason.end(), {reason, {}});
    group->second.push_back(bit.name);
  }
  // Every request failed for want of a connection: that one cause is the line.
  if (byReason.size() == 1 && status.done == 0 && status.notConnected == status.failed) {
    return byReason.front().first;
  }
  std::string line;
  for (const auto& [reason, names] : byReason) {
    if (!line.empty()) line += "; ";
    line += "the ";
    for (size_t i = 0; i < names.size(); ++i) line += (i > 0 ? ", " : "") + names[i];
    line += names.size() > 1 ? " requests failed: " : " request failed: ";
    line += reason;
  }
  return line;
}

// The pairs that the requests of mask delivered; false when the call failed on the way.
bool FetchPairs(BiDiClientSession* session, int32_t mask, bool* delivered,
                std::vector<std::pair<std::string, std::string>>* pairs) {
  size_t size = 0;
  char* data = nullptr;
  *delivered = BiDiClientGetDataU8(session, mask, &size, &data) != 0;
  if (*delivered) {
    *pairs = DataPairs(data, size);
    BiDiClientFree(data);
  }
  return *delivered || BiDiClientLastError() == BIDI_CLIENT_OK;
}

}  // namespace

int Query(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Arguments parsed;
  if (!Parse(args, {"--library", "--request", "--json"}, &parsed, err)) return kExitUsage;
  if (parsed.words.size() != 3) {
    err << "usage: bidi query PPD ADDRESS PRINTER [--request BITS] [--library FILE] [--json]\n";
    return kExitUsage;
  }
  int32_t mask = 0;
  std::vector<std::string> names;
  if (!ParseBits(parsed.request.value_or("all"), &mask, &names, err)) return kExitUsage;
  const std::string ppd = Absolute(parsed.words[0]);
  const std::string& address = parsed.words[1];
  if (!CheckReadable(ppd, err)) return kExitFailed;

  ScopedSession session(LibraryOf(parsed), ppd, address, parsed.words[2]);
  if (session.get() == nullptr) return Failed("cannot open a session", err);
  if (!BiDiClientRequest(session.get(), mask)) return Failed("the request failed", err);
  bool delivered = false;
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!FetchPairs(session.get(), mask, &delivered, &pairs)) {
    return Failed("the data could not be fetched", err);
  }
  // Nothing delivered: no keys, or a request failed. The service tells which (and the keys
  // of the requests that did succeed are shown all the same).
  std::string failure;
  json failures = json::array();
  BiDiClientRequestStatus status{};
  if (!delivered && BiDiClientGetStatus(session.get(), mask, &status)) {
    if (status.failed != 0) {
      failure = FailureLine(status, address, &failures);
      if (status.done != 0 && !FetchPairs(session.get(), status.done, &delivered, &pairs)) {
        return Failed("the data could not be fetched", err);
      }
    }
  } else if (!delivered && BiDiClientLastError() != BIDI_CLIENT_STATUS_UNKNOWN) {
    return Failed("the query failed", err);
  } else if (!delivered && !BiDiClientIsConnected(session.get())) {
    // A service that cannot tell how requests went: only a connection that fails shows.
    if (BiDiClientLastError() != BIDI_CLIENT_OK) return Failed("the query failed", err);
    err << "bidi: cannot connect to the controller at " << address << "\n";
    return kExitFailed;
  }

  if (parsed.json) {
    json keys = json::array();
    for (const auto& [keyword, value] : pairs) keys.push_back({{"keyword", keyword}, {"value", value}});
    json answer = {{"request", names}, {"keys", keys}};
    if (!failures.empty()) answer["failed"] = failures;
    out << Dump(answer);
  } else {
    for (const auto& [keyword, value] : pairs) out << keyword << '\t' << value << '\n';
  }
  if (!failure.empty()) {
    err << "bidi: " << failure << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

int Connected(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Arguments parsed;
  if (!Parse(args, {"--library", "--to", "--json"}, &parsed, err)) return kExitUsage;
  if (parsed.words.size() != 2) {
    err << "usage: bidi connected PPD ADDRESS [--to ADDRESS] [--library FILE] [--json]\n";
    return kExitUsage;
  }
  const std::string ppd = Absolute(parsed.words[0]);
  if (!CheckReadable(ppd, err)) return kExitFailed;
  ScopedSession session(LibraryOf(parsed), ppd, parsed.words[1], "");
  if (session.get() == nullptr) return Failed("cannot open a session", err);
  const int connected = parsed.to ? BiDiClientIsConnectedToU8(session.get(), parsed.to->c_str())
                                  : BiDiClientIsConnected(session.get());
  if (BiDiClientLastError() != BIDI_CLIENT_OK) return Failed("the query failed", err);
  if (parsed.json) {
    json answer = {{"connected", connected == 1}};
    if (parsed.to) answer["to"] = *parsed.to;
    out << Dump(answer);
  } else {
    out << (connected == 1 ? "connected" : "not connected");
    if (parsed.to) out << " to " << *parsed.to;
    out << "\n";
  }
  return kExitOk;
}

int Discover(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Arguments parsed;
  if (!Parse(args, {"--library", "--json"}, &parsed, err)) return kExitUsage;
  if (parsed.words.size() != 2 && parsed.words.size() != 3) {
    err << "usage: bidi discover FIRST SECOND [VALUE] [--library FILE] [--json]\n";
    return kExitUsage;
  }
  int32_t value = 0;
  if (parsed.words.size() == 3) {
    char* end = nullptr;
    const long number = std::strtol(parsed.words[2].c_str(), &end, 0);
    if (parsed.words[2].empty() || *end != '\0' || number < INT32_MIN || number > INT32_MAX) {
      err << "bidi: VALUE must be a 32-bit integer, not \"" << parsed.words[2] << "\"\n";
      return kExitUsage;
    }
    value = static_cast<int32_t>(number);
  }
  // Discovery is the service's, not a printer's: the session only carries the call.
  ScopedSession session(LibraryOf(parsed), "", "", "");
  if (session.get() == nullptr) return Failed("cannot open a session", err);
  size_t size = 0;
  char* data = nullptr;
  if (!BiDiClientDiscoverU8(session.get(), parsed.words[0].c_str(), parsed.words[1].c_str(),
                            value, &size, &data)) {
    return Failed("the discovery request failed", err);
  }
  std::string text(data, size);
  BiDiClientFree(data);
  // A text sent with the UTF-8 byte-order mark keeps it as its first character.
  constexpr char kMark[] = "\xEF\xBB\xBF";
  const bool mark = text.rfind(kMark, 0) == 0;
  if (mark) text.erase(0, 3);
  if (parsed.json) {
    out << Dump({{"text", text}, {"byte_order_mark", mark}});
  } else {
    out << text << "\n";
  }
  return kExitOk;
}

int FetchPpd(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Arguments parsed;
  if (!Parse(args, {"--library", "--json"}, &parsed, err)) return kExitUsage;
  // ADDRESS TARGET, or the older PPD ADDRESS TARGET: a fetch builds no configuration, so
  // the session's printer description is never read, and a first-time user needs none.
  // A PPD given is accepted and left alone.
  if (parsed.words.size() != 2 && parsed.words.size() != 3) {
    err << "usage: bidi fetch-ppd [PPD] ADDRESS TARGET [--library FILE] [--json]\n";
    return kExitUsage;
  }
  const size_t first = parsed.words.size() - 2;
  const std::string& address = parsed.words[first];
  const std::string target = Absolute(parsed.words[first + 1]);
  ScopedSession session(LibraryOf(parsed), "", address, "");
  if (session.get() == nullptr) return Failed("cannot open a session", err);
  if (!BiDiClientGetPPDU8(session.get(), target.c_str())) {
    if (BiDiClientLastError() != BIDI_CLIENT_OK) return Failed("the fetch failed", err);
    err << "bidi: the controller did not deliver the printer description into " << target
        << "\n";
    return kExitFailed;
  }
  if (parsed.json) {
    out << Dump({{"fetched", true}, {"target", target}});
  } else {
    out << "fetched " << target << "\n";
  }
  return kExitOk;
}

}  // namespace client
