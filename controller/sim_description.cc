/*
 * Reads the JSON description that tells the simulated controller what to answer, which calls to
 * delay or fail, and where to log them. ReadDescription loads the file and hands the JSON to
 * Parse, which checks each member and stores it in a Description. Any deviation from the expected
 * form throws, down to an unknown member name, so a misspelt key is reported instead of ignored.
 * ReadDescription catches the exception and turns it into an error text. DescriptionPath chooses
 * the file and is called before it.
 */
#include "controller/sim_description.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "controller/sim_text.h"
#include "session/controller_api.h"

namespace bidi_sim {
namespace {

using nlohmann::json;

// Thrown for a description that does not have the documented form.
struct Malformed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

void Require(bool condition, const std::string& what) {
  if (!condition) throw Malformed(what);
}

// Keeps the trailing slash so that Resolve can simply append; a path without a slash gives an
// empty folder, which leaves file names relative to the working directory.
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string Resolve(const std::string& folder, const std::string& file) {
  return file.empty() || file[0] == '/' ? file : folder + file;
}

// [["name", "value"], ...]
std::vector<Pair> ReadPairs(const json& value, const std::string& where) {
  Require(value.is_array(), where + " must be an array of [name, value] pairs");
  std::vector<Pair> pairs;
  for (const json& item : value) {
    Require(item.is_array() && item.size() == 2 && item[0].is_string() && item[1].is_string(),
            where + " must hold [name, value] pairs of strings");
    pairs.push_back({Utf16(item[0].get<std::string>()), Utf16(item[1].get<std::string>())});
  }
  return pairs;
}

// {"text": "...", "bom": true} | {"hex": "..."} | {"base64": "..."}
std::string ReadDiscovery(const json& value) {
  // The forms exclude each other. With text, the loop over the members refuses everything but bom;
  // without it, exactly one member is allowed, so bom beside hex or base64 is refused too.
  Require(value.is_object() && value.size() >= 1, "discovery must be an object");
  if (value.contains("text")) {
    Require(value["text"].is_string(), "discovery.text must be a string");
    bool bom = false;
    for (const auto& [key, item] : value.items()) {
      Require(key == "text" || key == "bom", "discovery: unknown member \"" + key + "\"");
      if (key == "bom") {
        Require(item.is_boolean(), "discovery.bom must be true or false");
        bom = item.get<bool>();
      }
    }
    // The mark is the three UTF-8 bytes of U+FEFF, so "<a/>" with bom true yields seven bytes.
    return (bom ? std::string("\xEF\xBB\xBF") : std::string()) + value["text"].get<std::string>();
  }
  Require(value.size() == 1, "discovery takes one of text, hex and base64");
  if (value.contains("hex")) {
    Require(value["hex"].is_string(), "discovery.hex must be a string");
    std::optional<std::string> bytes = FromHex(value["hex"].get<std::string>());
    Require(bytes.has_value(), "discovery.hex is not hexadecimal");
    return *bytes;
  }
  // Reached with a single member that is neither text nor hex; a lone bom ends here as an error.
  Require(value.contains("base64") && value["base64"].is_string(),
          "discovery takes one of text, hex and base64");
  std::optional<std::string> bytes = FromBase64(value["base64"].get<std::string>());
  Require(bytes.has_value(), "discovery.base64 is not base64");
  return *bytes;
}

bool IsEntryPoint(const std::string& name) {
  for (const char* entry : kControllerEntryPointNames) {
    if (name == entry) return true;
  }
  return false;
}

// The Get calls that append elements to the caller's lists.
bool IsListCall(const std::string& name) {
  // fail_after accepts just these names because the simulator looks up its limit only where it
  // fills lists.
  return name == "QDServerGetFeaturesList" || name == "QDServerGetInstallablesList" ||
         name == "QDServerGetMultipleDefaults" || name == "QDServerGetVPAttributes";
}

void Parse(const json& root, const std::string& folder, Description* out) {
  Require(root.is_object(), "the description must be a JSON object");
  for (const auto& [key, value] : root.items()) {
    if (key == "features") {
      out->features = ReadPairs(value, key);
    } else if (key == "installables") {
      out->installables = ReadPairs(value, key);
    } else if (key == "defaults") {
      out->defaults = ReadPairs(value, key);
    } else if (key == "virtual_printers") {
      Require(value.is_object(), "virtual_printers must map printer names to lists");
      for (const auto& [printer, lists] : value.items()) {
        const std::string where = "virtual_printers." + printer;
        Require(lists.is_object(), where + " must be an object with first and second");
        // Starts with both lists empty, so a printer may give first, second or neither.
        VirtualPrinter vp;
        for (const auto& [which, list] : lists.items()) {
          Require(which == "first" || which == "second", where + ": unknown member \"" + which + "\"");
          (which == "first" ? vp.first : vp.second) = ReadPairs(list, where + "." + which);
        }
        out->virtualPrinters[Utf16(printer)] = std::move(vp);
      }
    } else if (key == "email_ready") {
      Require(value.is_boolean(), "email_ready must be true or false");
      out->emailReady = value.get<bool>();
    } else if (key == "discovery") {
      out->discovery = ReadDiscovery(value);
    } else if (key == "ppd") {
      Require(value.is_string() && !value.get<std::string>().empty(), "ppd must be a file name");
      // Resolved against the description's folder, so the two files can be moved together. The
      // file is not opened here; QDServerGetPPD reads it, and a missing one shows up there.
      out->ppd = Resolve(folder, value.get<std::string>());
    } else if (key == "refuse_connect") {
      Require(value.is_array(), "refuse_connect must be an array of addresses");
      for (const json& address : value) {
        Require(address.is_string(), "refuse_connect must hold strings");
        // QDServerConnect looks up the address text exactly as its caller passed it, so another
        // spelling of the same printer is not refused.
        out->refusedAddresses.insert(Utf16(address.get<std::string>()));
      }
    } else if (key == "fail") {
      Require(value.is_array(), "fail must be an array of entry point names");
      for (const json& name : value) {
        Require(name.is_string() && IsEntryPoint(name.get<std::string>()),
                "fail: " + name.dump() + " is not an entry point");
        // State::Enter reports these calls as failing. The Free calls and QDServerTerminate still
        // release their memory before they return the failure.
        out->failingCalls.insert(name.get<std::string>());
      }
    } else if (key == "fail_after") {
      Require(value.is_object(), "fail_after must map Get entry point names to element counts");
      for (const auto& [name, count] : value.items()) {
        Require(IsListCall(name), "fail_after: \"" + name + "\" is not a Get call that fills lists");
        Require(count.is_number_unsigned(), "fail_after." + name + " must be a whole number");
        // A call named here fails whatever the count: with 3 and five pairs it stops after the
        // third, with 10 and five pairs it appends all five and fails then. Both ways the caller's
        // list is rolled back.
        out->failAfter[name] = count.get<uint32_t>();
      }
    } else if (key == "delay_ms") {
      Require(value.is_object(), "delay_ms must map entry point names to milliseconds");
      for (const auto& [name, ms] : value.items()) {
        Require(IsEntryPoint(name), "delay_ms: \"" + name + "\" is not an entry point");
        Require(ms.is_number_unsigned(), "delay_ms." + name + " must be a whole number");
        // State::Enter waits this long before it logs the call or decides on failure, so a failing
        // call is delayed too; 1500 becomes one second and 500000000 nanoseconds.
        out->delaysMs[name] = ms.get<uint32_t>();
      }
    } else if (key == "call_log") {
      // An empty name is refused because an empty callLog means that nothing is logged.
      Require(value.is_string() && !value.get<std::string>().empty(), "call_log must be a file name");
      out->callLog = Resolve(folder, value.get<std::string>());
    } else {
      throw Malformed("unknown member \"" + key + "\"");
    }
  }
}

}  // namespace

bool ReadDescription(const std::string& path, Description* description, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    *error = "cannot read the controller description \"" + path + "\"";
    return false;
  }
  std::stringstream text;
  text << file.rdbuf();
  try {
    // Parsed into a local object first, so a failure halfway leaves the caller's description
    // unchanged. Syntax errors from json::parse reach the same handler as Malformed, since both
    // derive from std::exception.
    Description parsed;
    Parse(json::parse(text.str()), Folder(path), &parsed);
    *description = std::move(parsed);
    return true;
  } catch (const std::exception& failure) {
    *error = "malformed controller description \"" + path + "\": " + failure.what();
    return false;
  }
}

std::string DescriptionPath(const std::string& libraryPath) {
  const char* configured = std::getenv("BIDI_SIM_CONTROLLER");
  // A variable set to the empty string counts as unset.
  if (configured != nullptr && configured[0] != '\0') return configured;
  const size_t slash = libraryPath.rfind('/');
  const size_t dot = libraryPath.rfind('.');
  // A dot counts only within the file name: "/opt/v1.2/sim" has no extension and gives
  // "/opt/v1.2/sim.json", while "/opt/sim.so" gives "/opt/sim.json". Only the last extension goes,
  // so "sim.so.1" gives "sim.so.json".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? libraryPath.substr(0, dot) : libraryPath) + ".json";
}

}  // namespace bidi_sim
