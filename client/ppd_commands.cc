// `bidi ppd check` and `bidi ppd show`: each file's configuration is acquired from the
// configuration manager exactly as the service acquires it, so the cache file beside the
// description is reused when it is current and written when it is not.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "client/ppd_model.h"
#include "client/tool.h"
#include "config/cfg_settings_manager.h"
#include "ppd/file_io_plugin.h"
#include "ppd/res_io_plugin.h"
#include "ppd/settings.h"
#include "support/path_helpers.h"

namespace client {
namespace {

using config::CfgSettings;
using config::CfgSettingsManager;

// Holds a configuration from the manager for the life of a scope.
class HeldConfiguration {
 public:
  explicit HeldConfiguration(const std::u16string& path)
      : path_(path), cfg_(CfgSettingsManager::AcquireConfiguration(path_.c_str())) {}
  ~HeldConfiguration() {
    if (cfg_ != nullptr) CfgSettingsManager::ReleaseConfiguration(path_.c_str(), cfg_);
  }
  HeldConfiguration(const HeldConfiguration&) = delete;
  HeldConfiguration& operator=(const HeldConfiguration&) = delete;

  CfgSettings* get() const { return cfg_; }

 private:
  std::u16string path_;
  CfgSettings* cfg_;
};

const char* StatusText(int32_t status) {
  switch (status) {
    case PPDParser::ST_DUPLICATE: return "duplicate";
    case PPDParser::ST_NO_OPTION: return "missing option keyword";
    case PPDParser::ST_TYPE_MISMATCH: return "wrong value form";
    default: return "invalid";
  }
}

const char* NoteText(int32_t kind) {
  switch (kind) {
    case PPDParser::RN_READ_AS_STRING: return "text after the closing quote; read as a string value";
    case PPDParser::RN_DROPPED: return "text after the closing quote; statement dropped";
    default: return "statement cannot be read; reading stopped here";
  }
}

// One finding of the lint, placed by its source and line.
struct Finding {
  int32_t sourceIndex;
  int32_t line;
  std::string text;
};

std::string Where(const std::u16string& keyword, const std::u16string& option) {
  std::string text = ToUtf8(keyword.c_str());
  if (!option.empty()) {
    text += ' ';
    text += ToUtf8(option.c_str());
  }
  return text;
}

// Whether the configuration passed over the file at path (a module it would not read).
bool PassedOver(const CfgSettings* cfg, const std::string& path) {
  if (cfg == nullptr) return false;
  for (const CfgSettings::SideFileNote& note : cfg->sideFileNotes()) {
    if (note.path == path) return true;
  }
  return false;
}

// Parses the description and its extension as a build does and lists, by file and line,
// the statements judged invalid, the statements the reader recovered or dropped, and the
// statement that stopped a source it could not read to its end. A query whose only fault
// is its value form is not listed: queries are never part of the model.
void Lint(const std::string& file, const CfgSettings* cfg, std::ostream& out) {
  const std::u16string path = FromUtf8(file);
  PPDParser::CFileIOPlugIn files;
  PPDParser::CPPDSettings settings(&files);
  settings.Parse(path.c_str());
  const size_t mainSources = settings.sources().size();
  char16_t modulePath[config::kMaxPath];
  std::string module;
  if (support::ReplaceExtension(modulePath, config::kMaxPath, path.c_str(), u".LAN") &&
      !PassedOver(cfg, ToUtf8(modulePath))) {
    module = ToUtf8(modulePath);
    PPDParser::CResIOPlugIn resources;
    resources.Init(modulePath, nullptr, u"PPD", nullptr, 0);
    settings.Parse(u"IDR_PPDEXTENSIONS", &resources);
  }

  std::vector<Finding> findings;
  for (const auto& statement : settings.statements()) {
    if (statement->status == PPDParser::ST_OK) continue;
    if (statement->leadKind == PPDParser::PK_QUERY &&
        statement->status == PPDParser::ST_TYPE_MISMATCH) {
      continue;
    }
    findings.push_back({statement->sourceIndex, statement->sourceLine,
                        Where(statement->keyword, statement->option) + ": " +
                            StatusText(statement->status)});
  }
  for (const PPDParser::CPPDSettings::SourceNote& note : settings.notes()) {
    findings.push_back({note.sourceIndex, note.note.line,
                        Where(note.note.keyword, note.note.option) + ": " + NoteText(note.note.kind)});
  }
  std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
    return a.sourceIndex != b.sourceIndex ? a.sourceIndex < b.sourceIndex : a.line < b.line;
  });
  for (const Finding& finding : findings) {
    const size_t index = static_cast<size_t>(finding.sourceIndex);
    const std::string source = ToUtf8(settings.sources()[index].c_str());
    const std::string name = index < mainSources ? source : module + "(" + source + ")";
    out << "  " << name << ":" << finding.line << ": " << finding.text << "\n";
  }
  // The files beside the description that the configuration passed over, and why.
  if (cfg != nullptr) {
    for (const CfgSettings::SideFileNote& note : cfg->sideFileNotes()) {
      out << "  " << note.path << ": " << note.reason << "\n";
    }
  }
}

}  // namespace

int PpdCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> options;
  std::vector<std::string> files;
  if (!SplitArguments(args, {"--lint"}, &options, &files, err)) return kExitUsage;
  if (files.empty()) {
    err << "bidi: ppd check needs at least one PPD file\n";
    return kExitUsage;
  }
  int status = kExitOk;
  for (const std::string& file : files) {
    if (!CheckReadable(file, err)) {
      status = kExitFailed;
      continue;
    }
    HeldConfiguration held(FromUtf8(file));
    CfgSettings* cfg = held.get();
    if (cfg != nullptr) TakeRuleBlocksFirst(*cfg, false);
    const config::CfgSettings::Counters before =
        cfg ? cfg->counters() : config::CfgSettings::Counters();
    if (cfg == nullptr || cfg->GetDefaults() == nullptr) {
      err << "bidi: " << file << ": cannot be built\n";
      status = kExitFailed;
      if (HasOption(options, "--lint")) Lint(file, cfg, out);
      continue;
    }
    const ModelCounts counts = CountModel(*cfg);
    const bool built = cfg->counters().builds > before.builds;
    const bool written = cfg->counters().cacheWrites > before.cacheWrites;
    out << file << ": " << counts.keys << " keys, " << counts.options << " options, "
        << counts.pageSizeExcludes << " constraints, "
        << (built ? (written ? "cache written" : "no cache") : "cache used") << "\n";
    if (HasOption(options, "--lint")) Lint(file, cfg, out);
  }
  return status;
}

int PpdShow(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::vector<std::string> options;
  std::vector<std::string> files;
  if (!SplitArguments(args, {"--json"}, &options, &files, err)) return kExitUsage;
  if (files.empty()) {
    err << "bidi: ppd show needs at least one PPD file\n";
    return kExitUsage;
  }
  const bool json = HasOption(options, "--json");
  int status = kExitOk;
  for (const std::string& file : files) {
    if (!CheckReadable(file, err)) {
      status = kExitFailed;
      continue;
    }
    HeldConfiguration held(FromUtf8(file));
    if (held.get() != nullptr) TakeRuleBlocksFirst(*held.get(), true);
    if (held.get() == nullptr || held.get()->GetDefaults() == nullptr) {
      err << "bidi: " << file << ": cannot be built\n";
      status = kExitFailed;
      continue;
    }
    const ModelText model = ReadModel(*held.get());
    if (json) {
      out << ModelJson(file, model).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          << "\n";
      continue;
    }
    out << file << "\n  language " << model.language << ", code page " << model.codePage
        << ", language id 0x" << std::hex << model.langId << std::dec << "\n";
    for (const KeyText& key : model.keys) {
      out << "  " << key.keyword << " \"" << key.translation << "\" " << key.className;
      if (key.value) out << " = " << *key.value;
      out << "\n";
      for (const OptionText& option : key.options) {
        out << "    " << option.keyword << " \"" << option.translation << "\"\n";
      }
    }
    for (const auto& [title, rules] : {std::pair{"page-size constraints (block 11)", &model.pageSize},
                                       std::pair{"print-size constraints (block 12)", &model.printSize}}) {
      out << "  " << title << ": " << rules->size() << "\n";
      for (const RuleText& rule : *rules) {
        out << "    " << rule.key << " " << rule.option.value_or("*") << " excludes";
        for (const auto& [key, option] : rule.excludes) out << " " << key << " " << option.value_or("*");
        out << "\n";
      }
    }
  }
  return status;
}

}  // namespace client
