// The description that drives the simulated controller: every answer it gives, read once
// from a JSON file when the library is initialised (the form is documented in README.md).
// Immutable once read, so every call may consult it without a lock.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace bidi_sim {

struct Pair {
  std::u16string name;
  std::u16string value;
};

struct VirtualPrinter {
  std::vector<Pair> first;
  std::vector<Pair> second;
};

struct Description {
  std::vector<Pair> features;
  std::vector<Pair> installables;
  std::vector<Pair> defaults;
  std::map<std::u16string, VirtualPrinter> virtualPrinters;  // by printer name
  bool emailReady = false;
  std::string discovery;                      // the bytes QDServerDiscover hands out
  std::string ppd;                            // the file a fetch copies; empty: none
  std::set<std::u16string> refusedAddresses;  // QDServerConnect fails for these
  std::set<std::string> failingCalls;         // entry point names that return -1
  // Get calls that append this many elements (fewer when their lists hold fewer), then
  // fail as a call that runs out part-way does.
  std::map<std::string, uint32_t> failAfter;
  std::map<std::string, uint32_t> delaysMs;   // entry point name to its delay
  std::string callLog;                        // file that gets one line per call; empty: none
};

// Reads the description at path. Relative file names in it ("ppd", "call_log") are taken
// from the description's own folder. False with *error set when the file cannot be read
// or is not a valid description.
bool ReadDescription(const std::string& path, Description* description, std::string* error);

// Where the description lives: $BIDI_SIM_CONTROLLER when set and not empty, else
// libraryPath with its extension replaced by ".json".
std::string DescriptionPath(const std::string& libraryPath);

}  // namespace bidi_sim
