/*
 * Checks whether the tag of an IPP value is one that the named attribute may carry. A sorted table
 * gives each known name a set of permitted syntaxes, held as bits in one number. The check finds
 * the name by binary search, turns the tag into its own bit and tests whether the two share a bit.
 * A name that the table lacks is accepted whatever its tag, so an attribute is constrained only
 * once it has a row. Nothing here changes after start-up, so calls may overlap on several threads.
 */
#include "controller/ipp/attribute_syntax.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace ipp {
namespace {

// Each syntax has its own bit, so a rule can permit several by OR and one AND tests them all. Zero
// is left free to mean "no syntax", which matches no rule. A new syntax needs an unused bit here
// and a case in SyntaxOf, or values of it are refused for every name in the table.
enum Syntax : unsigned {
  kInteger = 1u << 0,
  kBoolean = 1u << 1,
  kEnum = 1u << 2,
  kOctets = 1u << 3,
  kResolution = 1u << 4,
  kRange = 1u << 5,
  kCollection = 1u << 6,
  kText = 1u << 7,
  kName = 1u << 8,
  kKeyword = 1u << 9,
  kUri = 1u << 10,
  kUriScheme = 1u << 11,
  kCharset = 1u << 12,
  kLanguage = 1u << 13,
  kMimeType = 1u << 14,
};

// One row of the table. Its place matters: "-" sorts before letters, so "media-col-ready" comes
// before "media-color". A row out of order can be missed by the search, and its attribute would
// then pass with any tag.
struct Rule {
  const char* name;
  // The permitted Syntax bits joined by OR: kInteger | kRange is 1 + 32 = 33, so either a single
  // number or a range will do.
  unsigned syntaxes;
};

// Sorted by name (strcmp order) for the binary search below.
constexpr Rule kRules[] = {
    {"attributes-charset", kCharset},
    {"attributes-natural-language", kLanguage},
    {"charset-configured", kCharset},
    {"charset-supported", kCharset},
    {"color-supported", kBoolean},
    {"compression-supported", kKeyword},
    {"copies", kInteger},
    {"copies-default", kInteger},
    {"copies-supported", kRange},
    {"document-format-default", kMimeType},
    {"document-format-supported", kMimeType},
    {"finishing-template", kKeyword | kName},
    {"finishings", kEnum},
    {"finishings-col", kCollection},
    {"finishings-col-database", kCollection},
    {"finishings-col-default", kCollection},
    {"finishings-col-ready", kCollection},
    {"finishings-col-supported", kKeyword},
    {"finishings-default", kEnum},
    {"finishings-ready", kEnum},
    {"finishings-supported", kEnum},
    {"generated-natural-language-supported", kLanguage},
    {"ipp-features-supported", kKeyword},
    {"ipp-versions-supported", kKeyword},
    {"job-account-id-supported", kBoolean},
    {"job-accounting-user-id-supported", kBoolean},
    {"job-password-repertoire-configured", kKeyword},
    {"job-password-supported", kInteger},
    {"job-presets-supported", kCollection},
    {"media", kKeyword | kName},
    {"media-bottom-margin", kInteger},
    {"media-bottom-margin-supported", kInteger},
    {"media-col", kCollection},
    {"media-col-database", kCollection},
    {"media-col-default", kCollection},
    {"media-col-ready", kCollection},
    {"media-color", kKeyword | kName},
    {"media-default", kKeyword | kName},
    {"media-key", kKeyword | kName},
    {"media-left-margin", kInteger},
    {"media-left-margin-supported", kInteger},
    {"media-ready", kKeyword | kName},
    {"media-right-margin", kInteger},
    {"media-right-margin-supported", kInteger},
    {"media-size", kCollection},
    {"media-size-name", kKeyword | kName},
    {"media-size-supported", kCollection},
    {"media-source", kKeyword | kName},
    {"media-source-default", kKeyword | kName},
    {"media-source-supported", kKeyword | kName},
    {"media-supported", kKeyword | kName},
    {"media-top-margin", kInteger},
    {"media-top-margin-supported", kInteger},
    {"media-type", kKeyword | kName},
    {"media-type-default", kKeyword | kName},
    {"media-type-supported", kKeyword | kName},
    {"media-weight-metric", kInteger},
    {"natural-language-configured", kLanguage},
    // A URI scheme; some printers send the scheme names as keywords, which read the same.
    {"notify-schemes-supported", kUriScheme | kKeyword},
    {"operations-supported", kEnum},
    {"orientation-requested", kEnum},
    {"orientation-requested-default", kEnum},
    {"orientation-requested-supported", kEnum},
    {"output-bin", kKeyword | kName},
    {"output-bin-default", kKeyword | kName},
    {"output-bin-supported", kKeyword | kName},
    {"output-mode-default", kKeyword},
    {"output-mode-supported", kKeyword},
    {"page-ranges", kRange},
    {"pclm-source-resolution-default", kResolution},
    {"pclm-source-resolution-supported", kResolution},
    {"preset-name", kKeyword | kName},
    {"print-color-mode", kKeyword},
    {"print-color-mode-default", kKeyword},
    {"print-color-mode-supported", kKeyword},
    {"print-content-optimize", kKeyword},
    {"print-content-optimize-default", kKeyword},
    {"print-content-optimize-supported", kKeyword},
    {"print-quality", kEnum},
    {"print-quality-default", kEnum},
    {"print-quality-supported", kEnum},
    {"print-rendering-intent", kKeyword},
    {"print-rendering-intent-default", kKeyword},
    {"print-rendering-intent-supported", kKeyword},
    {"print-scaling", kKeyword},
    {"print-scaling-default", kKeyword},
    {"print-scaling-supported", kKeyword},
    {"printer-charge-info-uri", kUri},
    {"printer-device-id", kText},
    {"printer-info", kText},
    {"printer-input-tray", kOctets},
    {"printer-is-accepting-jobs", kBoolean},
    {"printer-location", kText},
    {"printer-make-and-model", kText},
    {"printer-more-info", kUri},
    {"printer-name", kName},
    {"printer-output-tray", kOctets},
    {"printer-resolution", kResolution},
    {"printer-resolution-default", kResolution},
    {"printer-resolution-supported", kResolution},
    {"printer-state", kEnum},
    {"printer-state-reasons", kKeyword},
    {"printer-up-time", kInteger},
    {"printer-uri-supported", kUri},
    {"printer-uuid", kUri},
    {"pwg-raster-document-resolution-supported", kResolution},
    {"pwg-raster-document-sheet-back", kKeyword},
    {"pwg-raster-document-type-supported", kKeyword},
    {"queued-job-count", kInteger},
    {"sides", kKeyword},
    {"sides-default", kKeyword},
    {"sides-supported", kKeyword},
    {"urf-supported", kKeyword},
    {"uri-authentication-supported", kKeyword},
    {"uri-security-supported", kKeyword},
    {"x-dimension", kInteger | kRange},
    {"y-dimension", kInteger | kRange},
};

// The syntax a value tag stands for; 0 for out-of-band values (unknown, no-value, ...)
// and tags IPP does not define.
unsigned SyntaxOf(ipp_tag_t tag) {
  switch (tag) {
    case IPP_TAG_INTEGER: return kInteger;
    case IPP_TAG_BOOLEAN: return kBoolean;
    case IPP_TAG_ENUM: return kEnum;
    // This tag is IPP's octetString, not readable text, so a text value sent for
    // "printer-input-tray" yields kText and is refused.
    case IPP_TAG_STRING: return kOctets;
    case IPP_TAG_RESOLUTION: return kResolution;
    case IPP_TAG_RANGE: return kRange;
    case IPP_TAG_BEGIN_COLLECTION: return kCollection;
    // The form that carries its own language counts as the same syntax as the plain one, here and
    // for names below.
    case IPP_TAG_TEXT: case IPP_TAG_TEXTLANG: return kText;
    case IPP_TAG_NAME: case IPP_TAG_NAMELANG: return kName;
    case IPP_TAG_KEYWORD: return kKeyword;
    case IPP_TAG_URI: return kUri;
    case IPP_TAG_URISCHEME: return kUriScheme;
    case IPP_TAG_CHARSET: return kCharset;
    case IPP_TAG_LANGUAGE: return kLanguage;
    case IPP_TAG_MIMETYPE: return kMimeType;
    // Zero shares no bit with any mask, so a listed attribute sent as no-value or unknown is
    // refused.
    default: return 0;
  }
}

}  // namespace

// Judges one tag at a time and does not descend into collections, so a caller has to ask again for
// each member, by the member's name.
bool SyntaxFits(const char* name, ipp_tag_t value_tag) {
  // libcups gives group separators no name. They pass here, before strcmp could be handed a null
  // pointer.
  if (name == nullptr) return true;
  const Rule* end = std::end(kRules);
  // Finds the first row that does not sort before name, which need not be a match: "media-xyz"
  // lands on "natural-language-configured". The comparison must use the same strcmp order as the
  // table.
  const Rule* rule = std::lower_bound(std::begin(kRules), end, name, [](const Rule& r, const char* n) {
    return std::strcmp(r.name, n) < 0;
  });
  // The end test comes first because there is no row to read there; a name such as "zoom" sorts
  // after them all.
  if (rule == end || std::strcmp(rule->name, name) != 0) return true;
  // For "x-dimension" the mask is 33: an integer gives 33 & 1 = 1 and passes, while a keyword
  // gives 33 & 512 = 0 and fails.
  return (rule->syntaxes & SyntaxOf(value_tag)) != 0;
}

}  // namespace ipp
