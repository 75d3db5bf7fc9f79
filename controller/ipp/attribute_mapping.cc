/*
 * Translates a printer's IPP attributes into lists of names and values, and writes two groups of
 * PPD text. The list builders read one parsed message; small helpers look up a single default and
 * return an empty string for a missing or unmapped value, which AddIf then leaves out.
 * InstallablesOf yields the keys and values that InstallableOptionsGroup can print, while
 * DescriptionOf and BidiStatusGroup share the names in DescriptionNames. Lookups and loops move
 * the iteration position that libcups keeps in the message, so two threads must not use one
 * message at once.
 */
#include "controller/ipp/attribute_mapping.h"

#include <cctype>
#include <cstring>
#include <set>

#include "controller/ipp/ppd_generator.h"

namespace ipp {
namespace {

// The job-template defaults that the features list reports; OtherDefaultsOf leaves them out.
const std::set<std::string> kFeatureDefaults = {
    "media-default",       "media-col-default",          "sides-default",
    "print-color-mode-default", "output-bin-default",    "print-quality-default",
    "printer-resolution-default", "finishings-col-default", "media-source-default",
    "media-type-default",
};

// The most characters a free-text key of the BiDi group keeps (a list value holds at most
// 259 UTF-16 units).
constexpr int kDescriptionTextLength = 255;

// Finisher families, told apart by the start of the finishings keyword.
const char* const kFinisherFamilies[] = {
    "saddle-stitch", "edge-stitch", "booklet-maker", "jog-offset", "staple", "punch", "fold",
    "trim", "bind", "cover", "bale", "laminate", "coat",
};

// Null when the attribute is missing or does not hold strings. The pointer belongs to the message,
// so it must be copied before the message is changed or freed.
const char* StringOf(ipp_t* printer, const char* name) {
  ipp_attribute_t* attr = ippFindAttribute(printer, name, IPP_TAG_ZERO);
  return attr != nullptr ? ippGetString(attr, 0, nullptr) : nullptr;
}

// A member of the collection attribute name (its first value).
const char* MemberString(ipp_t* printer, const char* name, const char* member) {
  ipp_attribute_t* attr = ippFindAttribute(printer, name, IPP_TAG_BEGIN_COLLECTION);
  ipp_t* collection = attr != nullptr ? ippGetCollection(attr, 0) : nullptr;
  return collection != nullptr ? StringOf(collection, member) : nullptr;
}

std::string ResolutionText(ipp_attribute_t* attr, int index) {
  ipp_res_t units;
  int y = 0;
  int x = ippGetResolution(attr, index, &y, &units);
  if (units == IPP_RES_PER_CM) {  // PPD resolutions are per inch
    // Adding 0.5 before the cut to int rounds to the nearest whole number: 118 per cm gives 299.72
    // and so 300.
    x = static_cast<int>(x * 2.54 + 0.5);
    y = static_cast<int>(y * 2.54 + 0.5);
  }
  // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on literal + string.
  std::string text = std::to_string(x);
  if (x != y) {
    text += 'x';
    text += std::to_string(y);
  }
  text += "dpi";
  return text;
}

// One value of an attribute as text; empty for collections and out-of-band values.
std::string ValueText(ipp_attribute_t* attr, int index, const std::string& base) {
  switch (ippGetValueTag(attr)) {
    case IPP_TAG_INTEGER:
      return std::to_string(ippGetInteger(attr, index));
    case IPP_TAG_ENUM:
      // libcups picks its table of enum names by base, so base must come without -default: value 3
      // under orientation-requested is portrait.
      return ippEnumString(base.c_str(), ippGetInteger(attr, index));
    case IPP_TAG_BOOLEAN:
      return ippGetBoolean(attr, index) ? "True" : "False";
    case IPP_TAG_RESOLUTION:
      return ResolutionText(attr, index);
    case IPP_TAG_RANGE: {
      int upper = 0;
      const int lower = ippGetRange(attr, index, &upper);
      return std::to_string(lower) + "-" + std::to_string(upper);
    }
    case IPP_TAG_TEXT: case IPP_TAG_NAME: case IPP_TAG_KEYWORD: case IPP_TAG_URI:
    case IPP_TAG_URISCHEME: case IPP_TAG_CHARSET: case IPP_TAG_LANGUAGE:
    case IPP_TAG_MIMETYPE: case IPP_TAG_TEXTLANG: case IPP_TAG_NAMELANG: {
      const char* text = ippGetString(attr, index, nullptr);
      return text != nullptr ? text : "";
    }
    default:
      return std::string();
  }
}

// Every value of an attribute, joined with commas; empty when one has no text form.
std::string AttributeText(ipp_attribute_t* attr, const std::string& base) {
  std::string text;
  for (int i = 0; i < ippGetCount(attr); ++i) {
    const std::string value = ValueText(attr, i, base);
    // An empty text or name is a real value and keeps its place between the commas. In the other
    // syntaxes empty means no text form, and the whole attribute then gives nothing rather than a
    // partial list.
    if (value.empty() && ippGetValueTag(attr) != IPP_TAG_TEXT &&
        ippGetValueTag(attr) != IPP_TAG_NAME) {
      return std::string();
    }
    if (i > 0) text += ",";
    text += value;
  }
  return text;
}

void AddIf(NameValues& list, const char* name, const std::string& value) {
  if (!value.empty()) list.emplace_back(name, value);
}

// The collection is consulted only when media-default is missing; a media-default that libcups
// cannot resolve as a PWG name ends the lookup with no page size. iso_a4_210x297mm gives A4.
std::string PageSizeOf(ipp_t* printer) {
  const char* media = StringOf(printer, "media-default");
  if (media == nullptr) media = MemberString(printer, "media-col-default", "media-size-name");
  if (media == nullptr) return std::string();
  // The generator names a size after its PPD name, else after its PWG self-describing name.
  pwg_media_t* pwg = pwgMediaForPWG(media);
  if (pwg == nullptr) return std::string();
  return pwg->ppd != nullptr ? pwg->ppd : pwg->pwg;
}

std::string DuplexOf(ipp_t* printer) {
  const char* sides = StringOf(printer, "sides-default");
  if (sides == nullptr) return std::string();
  if (strcmp(sides, "one-sided") == 0) return "None";
  if (strcmp(sides, "two-sided-long-edge") == 0) return "DuplexNoTumble";
  if (strcmp(sides, "two-sided-short-edge") == 0) return "DuplexTumble";
  return std::string();
}

std::string ColorModelOf(ipp_t* printer) {
  const char* mode = StringOf(printer, "print-color-mode-default");
  if (mode == nullptr) return std::string();
  if (strcmp(mode, "color") == 0) return "RGB";
  if (strcmp(mode, "monochrome") == 0 || strcmp(mode, "process-monochrome") == 0) return "Gray";
  if (strcmp(mode, "bi-level") == 0 || strcmp(mode, "process-bi-level") == 0) return "FastGray";
  // "auto" leaves the choice to the printer: the key stays at the default colour model of
  // the PPD generated for this printer, whichever the generator picked.
  if (strcmp(mode, "auto") == 0) return GeneratedDefault(printer, "ColorModel");
  return std::string();
}

// The collection wins over the plain default here, the reverse of PageSizeOf. A collection that
// lacks the member also falls through to plainDefault, because MemberString gives null in both
// cases.
std::string KeywordOf(ipp_t* printer, const char* collectionMember, const char* plainDefault) {
  const char* value = MemberString(printer, "media-col-default", collectionMember);
  if (value == nullptr) value = StringOf(printer, plainDefault);
  return value != nullptr ? PpdKeyword(value) : std::string();
}

std::string QualityOf(ipp_t* printer) {
  ipp_attribute_t* attr = ippFindAttribute(printer, "print-quality-default", IPP_TAG_ENUM);
  if (attr == nullptr) return std::string();
  switch (ippGetInteger(attr, 0)) {
    case IPP_QUALITY_DRAFT: return "Draft";
    case IPP_QUALITY_NORMAL: return "Normal";
    case IPP_QUALITY_HIGH: return "High";
    default: return std::string();
  }
}

// A family must match up to a hyphen or the end of the keyword: edge-stitch-left gives
// edge-stitch, which a cut at the first hyphen would shorten to edge. A keyword outside the table
// falls back to that cut, and one without a hyphen is returned whole because find gives npos.
std::string FinisherFamily(const std::string& keyword) {
  for (const char* family : kFinisherFamilies) {
    const size_t length = strlen(family);
    if (keyword.compare(0, length, family) == 0 &&
        (keyword.size() == length || keyword[length] == '-')) {
      return family;
    }
  }
  return keyword.substr(0, keyword.find('-'));
}

}  // namespace

// Drops each hyphen and raises the letter after it, as well as the first letter:
// photographic-high-gloss becomes PhotographicHighGloss. Different inputs can give the same name
// (tray-1 and tray1 both give Tray1), and input with no usable character gives an empty string.
std::string PpdKeyword(const std::string& ipp) {
  std::string name;
  bool upper = true;
  for (char c : ipp) {
    const bool alnum = std::isalnum(static_cast<unsigned char>(c)) != 0;
    // A hyphen met while upper is already set, at the start or after another hyphen, is dropped by
    // the test below instead.
    if (c == '-' && !upper) {
      upper = true;
      continue;
    }
    if (!alnum && c != '_' && c != '.') continue;  // not allowed in an option keyword
    name += upper && alnum ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

NameValues FeaturesOf(ipp_t* printer) {
  NameValues list;
  AddIf(list, "PageSize", PageSizeOf(printer));
  AddIf(list, "Duplex", DuplexOf(printer));
  AddIf(list, "ColorModel", ColorModelOf(printer));
  AddIf(list, "InputSlot", KeywordOf(printer, "media-source", "media-source-default"));
  AddIf(list, "MediaType", KeywordOf(printer, "media-type", "media-type-default"));
  const char* bin = StringOf(printer, "output-bin-default");
  AddIf(list, "OutputBin", bin != nullptr ? PpdKeyword(bin) : std::string());
  AddIf(list, "cupsPrintQuality", QualityOf(printer));
  ipp_attribute_t* resolution =
      ippFindAttribute(printer, "printer-resolution-default", IPP_TAG_RESOLUTION);
  AddIf(list, "Resolution", resolution != nullptr ? ResolutionText(resolution, 0) : "");
  const char* preset = MemberString(printer, "finishings-col-default", "finishing-template");
  AddIf(list, "cupsFinishingTemplate", preset != nullptr ? preset : "");
  return list;
}

NameValues InstallablesOf(ipp_t* printer) {
  NameValues list;
  // Input trays: every source the printer supports or has media ready in, but "auto",
  // which is a choice of the printer and no tray.
  std::vector<std::string> trays;
  // Duplicates are judged by the finished key, not the IPP keyword, because
  // InstallableOptionsGroup uses the key as an option name. A source that is both supported and
  // ready is thus listed once, in the place it was first seen.
  auto addTray = [&trays](const char* source) {
    if (source == nullptr || strcmp(source, "auto") == 0) return;
    const std::string key = "OptionTray" + PpdKeyword(source);
    for (const std::string& tray : trays) {
      if (tray == key) return;
    }
    trays.push_back(key);
  };
  if (ipp_attribute_t* sources = ippFindAttribute(printer, "media-source-supported", IPP_TAG_ZERO)) {
    for (int i = 0; i < ippGetCount(sources); ++i) addTray(ippGetString(sources, i, nullptr));
  }
  if (ipp_attribute_t* ready = ippFindAttribute(printer, "media-col-ready", IPP_TAG_BEGIN_COLLECTION)) {
    for (int i = 0; i < ippGetCount(ready); ++i) {
      if (ipp_t* media = ippGetCollection(ready, i)) addTray(StringOf(media, "media-source"));
    }
  }
  for (const std::string& tray : trays) list.emplace_back(tray, "True");

  // Without sides-supported nothing is said about duplexing. False is reported only when the
  // attribute is there and no value starts with the nine characters of two-sided.
  if (ipp_attribute_t* sides = ippFindAttribute(printer, "sides-supported", IPP_TAG_ZERO)) {
    bool duplex = false;
    for (int i = 0; i < ippGetCount(sides); ++i) {
      const char* side = ippGetString(sides, i, nullptr);
      duplex = duplex || (side != nullptr && strncmp(side, "two-sided", 9) == 0);
    }
    list.emplace_back("OptionDuplex", duplex ? "True" : "False");
  }

  if (ipp_attribute_t* finishings = ippFindAttribute(printer, "finishings-supported", IPP_TAG_ENUM)) {
    std::vector<std::string> families;
    for (int i = 0; i < ippGetCount(finishings); ++i) {
      const std::string keyword = ippEnumString("finishings", ippGetInteger(finishings, i));
      // libcups names an enum value it does not know by its number, so a keyword that does not
      // start with a letter has no family and is skipped.
      if (keyword == "none" || !std::isalpha(static_cast<unsigned char>(keyword[0]))) continue;
      // staple-top-left and staple-bottom-right both come down to OptionFinisherStaple, which is
      // kept once.
      const std::string key = "OptionFinisher" + PpdKeyword(FinisherFamily(keyword));
      bool known = false;
      for (const std::string& family : families) known = known || family == key;
      if (!known) families.push_back(key);
    }
    for (const std::string& family : families) list.emplace_back(family, "True");
  }
  return list;
}

NameValues OtherDefaultsOf(ipp_t* printer) {
  NameValues list;
  // Nothing in this loop may call ippFindAttribute on printer: it would move the position that
  // ippNextAttribute continues from.
  for (ipp_attribute_t* attr = ippFirstAttribute(printer); attr != nullptr;
       attr = ippNextAttribute(printer)) {
    const char* name = ippGetName(attr);
    if (name == nullptr || ippGetGroupTag(attr) != IPP_TAG_PRINTER) continue;
    const std::string full = name;
    constexpr std::string_view kSuffix = "-default";
    // The length test leaves out a name that is nothing but the suffix, and keeps the subtraction
    // in the compare below from wrapping around on shorter names.
    if (full.size() <= kSuffix.size() ||
        full.compare(full.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0 ||
        kFeatureDefaults.count(full) != 0) {
      continue;
    }
    const std::string base = full.substr(0, full.size() - kSuffix.size());
    const std::string value = AttributeText(attr, base);
    if (!value.empty()) list.emplace_back(base, value);
  }
  return list;
}

// Built on the first call, which the language makes safe across threads; the reference stays valid
// afterwards. A name added here also adds a line to the PPD text of BidiStatusGroup.
const std::vector<std::string>& DescriptionNames() {
  static const std::vector<std::string> names = {
      "printer-name",  "printer-info",        "printer-location",        "printer-make-and-model",
      "printer-state", "printer-state-reasons", "printer-is-accepting-jobs", "queued-job-count",
      "printer-uuid",
  };
  return names;
}

// An attribute that is present is listed even when its text is empty, unlike in FeaturesOf; only a
// missing one is left out. A printer-state of 3 comes out as idle.
NameValues DescriptionOf(ipp_t* printer) {
  NameValues list;
  for (const std::string& name : DescriptionNames()) {
    ipp_attribute_t* attr = ippFindAttribute(printer, name.c_str(), IPP_TAG_ZERO);
    if (attr == nullptr) continue;
    // printer-state is an enum; ippEnumString names it under its own attribute name.
    list.emplace_back(name, AttributeText(attr, name));
  }
  return list;
}

bool EmailReady(ipp_t* printer) {
  ipp_attribute_t* schemes = ippFindAttribute(printer, "notify-schemes-supported", IPP_TAG_ZERO);
  return schemes != nullptr && ippContainsString(schemes, "mailto") != 0;
}

// The value is written as the default choice, so it has to be True or False, the two choices
// printed for each key; InstallablesOf gives no others. An empty list gives no group at all.
std::string InstallableOptionsGroup(const NameValues& installables) {
  if (installables.empty()) return std::string();
  std::string group = "*OpenGroup: InstallableOptions/Installed Options\n";
  for (const auto& [key, value] : installables) {
    group += "*OpenUI *" + key + ": Boolean\n";
    group += "*Default" + key + ": " + value + "\n";
    group += "*" + key + " True/Installed: \"\"\n";
    group += "*" + key + " False/Not Installed: \"\"\n";
    group += "*CloseUI: *" + key + "\n";
  }
  group += "*CloseGroup: InstallableOptions\n";
  return group;
}

// Each line starts with *%, which an ordinary PPD reader skips as a comment. Only emailReady
// varies between printers: the description names are written with their length limit, not with the
// values that DescriptionOf collects.
std::string BidiStatusGroup(bool emailReady) {
  std::string group =
      "*%KVRUI_OpenGroup: BiDi/Printer Status\n"
      "*%KVRUI_OpenUI *BIDI_EmailReady/E-mail Notification: PickOne\n";
  group += std::string("*%KVRUI_DefaultBIDI_EmailReady: ") + (emailReady ? "Yes" : "No") + "\n";
  group +=
      "*%KVRUI_BIDI_EmailReady Yes/Available: \"\"\n"
      "*%KVRUI_BIDI_EmailReady No/Not Available: \"\"\n"
      "*%KVRUI_CloseUI: *BIDI_EmailReady\n";
  for (const std::string& name : DescriptionNames()) {
    group += "*%KVRUI_KVRJobNote *" + name + "/" + name + ": " +
             std::to_string(kDescriptionTextLength) + ":\n";
  }
  group += "*%KVRUI_CloseGroup: BiDi\n";
  return group;
}

}  // namespace ipp
