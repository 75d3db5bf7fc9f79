/*
 * Holds one free text and renders it in four forms: a binary value, a keyword and text pair, a
 * feature code block and a job comment line. The text comes in through the record's default,
 * SetText or SetBinary, and the renderers read it from text_. In the binary form a pool replaces
 * the characters by a 4-byte slot, which SetBinary remembers in textSlot_. Feature and Comment
 * convert keyword, text and template to one character type, with NoteCodePage choosing the code
 * page, before they join them. The templates are held as slots and looked up at each call, so they
 * only mean something in a pool numbered like the record's.
 */
#include "keys/key_note_setting.h"

#include <algorithm>
#include <new>
#include <optional>

#include "keys/feature_code.h"
#include "keys/feature_text.h"
#include "model/base_soup.h"
#include "model/cfg_view.h"
#include "model/well_known_keys.h"
#include "platform/codepage.h"
#include "ppd/key_list_view.h"
#include "support/byte_reader.h"
#include "support/byte_writer.h"
#include "support/format.h"

namespace keys {
namespace {

constexpr char16_t kPCNameKeyword[] = u"*QDPCName";

// Tests for null first, as a slot without a string gives a null keyword and a string_view cannot
// be built from one. The comparison is exact, including case.
bool IsKeyword(const char16_t* keyword, const char16_t* expected) {
  return keyword != nullptr && std::u16string_view(keyword) == expected;
}

// A secure-print line for keyword: the format applied to it. The 8-bit form takes the
// format in the thread's ANSI code page. Nothing when formatting fails.
std::optional<std::u16string> FormatLine(const char16_t* format, const std::u16string& keyword) {
  // The formatter hands over an array that the unique_ptr frees after the copy. In the formats
  // "%%%%" yields "%%", so "%%%%DeptPassword: <%s>" with keyword "*Key" becomes "%%DeptPassword:
  // <*Key>".
  std::unique_ptr<char16_t[]> line(support::FormatAlloc(format, keyword.c_str()));
  if (!line) return std::nullopt;
  return std::u16string(line.get());
}

std::optional<std::string> FormatLine(const char16_t* format, const std::string& keyword) {
  const std::string narrow_format = InCodePage<char>(format, platform::kCodePageAnsi);
  std::unique_ptr<char[]> line(support::FormatAlloc(narrow_format.c_str(), keyword.c_str()));
  if (!line) return std::nullopt;
  return std::string(line.get());
}

}  // namespace

// Takes the text at full length; the limit is applied later, by StoreText and by the binary form
// without a pool.
CKeyNoteSetting::CKeyNoteSetting(model::SoupSlotID key_slot, std::u16string text,
                                 model::SoupSlotID feature_slot, model::SoupSlotID comment_slot,
                                 int32_t max_length)
    : CKeyBaseSetting(key_slot, model::SoupSlotID()),
      text_(std::move(text)),
      featureSlot_(feature_slot),
      commentSlot_(comment_slot),
      maxLength_(max_length) {}

std::unique_ptr<CKeyNoteSetting> CKeyNoteSetting::FromRecord(model::CBaseSoup* pool,
                                                             const PPDParser::KeyRecord& record) {
  // The nothrow new covers just the object itself. Building the text can still throw, and this
  // wrapper turns that into null too.
  return UnlessOutOfMemory<std::unique_ptr<CKeyNoteSetting>>(nullptr, [&] {
    std::optional<PPDParser::NoteFields> fields = record.AsNote();
    if (!fields) return std::unique_ptr<CKeyNoteSetting>();
    const char16_t* text =
        pool != nullptr ? pool->GetString(model::SoupSlotID(fields->defaultId)) : nullptr;
    return std::unique_ptr<CKeyNoteSetting>(new (std::nothrow) CKeyNoteSetting(
        model::SoupSlotID(record.nameId()), text != nullptr ? text : u"",
        model::SoupSlotID(fields->featureId), model::SoupSlotID(fields->commentId),
        fields->maxLength));
  });
}

std::unique_ptr<model::CKeySetting> CKeyNoteSetting::Clone() const {
  return UnlessOutOfMemory<std::unique_ptr<model::CKeySetting>>(nullptr, [&] {
    return std::unique_ptr<model::CKeySetting>(new (std::nothrow) CKeyNoteSetting(*this));
  });
}

// The cast gives null both for a null other and for a setting of another class, so either compares
// unequal. The maximum length and the remembered text slot are not compared here.
bool CKeyNoteSetting::IsEqual(const model::CKeySetting* other) const {
  const auto* note = dynamic_cast<const CKeyNoteSetting*>(other);
  return note != nullptr && CKeyBaseSetting::IsEqual(other) && note->text_ == text_;
}

uint32_t CKeyNoteSetting::GetBinary(model::CBaseSoup* pool, void* out, uint32_t size) const {
  support::ByteWriter writer(static_cast<uint8_t*>(out), size);
  if (pool != nullptr) {
    // The text is interned only when the slot is really written, so asking for the size leaves the
    // pool unchanged.
    if (out != nullptr && size >= 4) {
      const model::SoupSlotID slot = pool->Intern(text_.c_str());
      writer.PutI32(slot.valid() ? slot.value() : -1);
    }
    return 4;
  }
  // Computed in 64 bits because doubling may pass the signed range: the largest limit, 2147483647,
  // gives 4294967294. A zero or negative maximum length gives a form of 0 bytes.
  const uint64_t length = 2 * uint64_t{Limit()};
  if (length > UINT32_MAX) return 0;
  if (out != nullptr && size >= length) {
    // StoreText may keep one character more than the limit, which is cut here. With a limit of 8,
    // "Anna" gives 8 bytes of text and 8 zero bytes, while a text of 8 or more characters fills
    // the form and has no NUL.
    const size_t units = std::min<size_t>(text_.size(), Limit());
    for (size_t i = 0; i < units; ++i) writer.PutU16(text_[i]);
    writer.PutZeros(static_cast<size_t>(length) - 2 * units);
  }
  return static_cast<uint32_t>(length);
}

uint32_t CKeyNoteSetting::SetBinary(model::CBaseSoup* pool, const void* in, uint32_t size) {
  const support::ByteReader reader(static_cast<const uint8_t*>(in), size);
  const uint64_t length = pool != nullptr ? 4 : 2 * uint64_t{Limit()};
  uint32_t result = 0;
  // Input is taken whole or not at all: a short one leaves slot and text as they were at this
  // step.
  if (in != nullptr && size >= length && length <= UINT32_MAX) {
    result = static_cast<uint32_t>(length);
    if (pool != nullptr) {
      textSlot_ = model::SoupSlotID(reader.I32(0));
    } else {
      std::u16string text;
      // Stops at the limit as well as at a NUL, since a text that fills the form has no
      // terminator.
      for (size_t i = 0; i < Limit(); ++i) {
        const char16_t unit = reader.U16(2 * uint64_t{i});
        if (unit == u'\0') break;
        text.push_back(unit);
      }
      text_ = std::move(text);
    }
  }
  // A pool always refreshes the text from the remembered slot, also when nothing was
  // taken: the slot is what the binary form stands for.
  if (pool != nullptr && pool->GetCount() > 0 && textSlot_.valid()) {
    const char16_t* text = pool->GetString(textSlot_);
    text_ = text != nullptr ? text : u"";
  }
  return result;
}

uint32_t CKeyNoteSetting::GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const {
  if (pool == nullptr) return 0;
  return WriteTextPair(pool->GetString(keySlot_), text_.c_str(), out, count);
}

void CKeyNoteSetting::StoreText(const char16_t* text) {
  const size_t length = std::char_traits<char16_t>::length(text);
  // One character beyond the limit is kept: a limit of 8 cuts a text of 10 characters to 9, and a
  // limit of 0 still keeps 1. The text must not be null.
  text_.assign(text, std::min<size_t>(length, size_t{Limit()} + 1));
}

bool CKeyNoteSetting::SetText(model::CBaseSoup* pool, model::OptionForest*, const char16_t*,
                              const char16_t* text) {
  // The pool is only tested for presence; nothing is interned here, and textSlot_ keeps its
  // earlier value.
  if (pool == nullptr || text == nullptr) return false;
  return UnlessOutOfMemory(false, [&] {
    StoreText(text);
    return true;
  });
}

const char16_t* CKeyNoteSetting::GetInvocation(model::CfgView* cfg) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  // Null also tells Feature that there is no template, which leads to a block with empty code
  // rather than to no block.
  if (pool == nullptr || !featureSlot_.valid()) return nullptr;
  return pool->GetString(featureSlot_);
}

// Needs a cfg with a pool, which Feature and Comment check first. For "*QDPCName" without the UTF8
// flag, version 3 gives the output code page and version 4 gives UTF-8, but only under
// pc_name_rule; Comment passes false, so there the flag alone decides.
int32_t CKeyNoteSetting::NoteCodePage(model::CfgView* cfg, bool pc_name_rule) const {
  const int32_t output = cfg->GetOutputCodePage();
  const char16_t* version_text = WellKnownOptionValue(cfg, model::kWkSpecialOption, model::kWkUtf8Version);
  if (version_text == nullptr) return output;
  const int32_t version = ReadDecimalInt(version_text);
  if (version < 3) return output;
  if (pc_name_rule && version >= 4 && IsKeyword(cfg->GetPool()->GetString(keySlot_), kPCNameKeyword)) {
    return platform::kCodePageUtf8;
  }
  if (KeyHasFlag(cfg, keySlot_, model::kWkPPXFlags, model::kWkUtf8)) return platform::kCodePageUtf8;
  return output;
}

template <typename Char>
uint32_t CKeyNoteSetting::NoteFeature(model::CfgView* cfg, const std::basic_string<Char>& keyword,
                                      const std::basic_string<Char>& text,
                                      const std::basic_string<Char>* templ, Char* out,
                                      uint32_t size) const {
  for (int flag : kSuppressingFlags) {
    if (KeyHasFlag(cfg, keySlot_, -1, flag)) return 0;
  }
  if (KeyHasFlag(cfg, keySlot_, model::kWkPPXFlags, model::kWkNoSetupTxt)) return 0;
  // Only a template needs a text. Without a template an empty text still goes on to WriteFeature.
  if (templ != nullptr && text.empty()) return 0;

  std::basic_string<Char> code;
  // The null test must come first, as the template is dereferenced next. When the substitution
  // fails, the template is used unchanged as the code.
  if (templ == nullptr || !Substitute(keyword, text, *templ, /*escape=*/true, code)) {
    code = templ != nullptr ? *templ : std::basic_string<Char>();
  }
  return WriteFeature(keyword, text, code, out, size);
}

// The template's body is in this source file, so both character types are instantiated here for
// derived classes compiled elsewhere to link against.
template uint32_t CKeyNoteSetting::NoteFeature<char>(model::CfgView*, const std::string&,
                                                     const std::string&, const std::string*,
                                                     char*, uint32_t) const;
template uint32_t CKeyNoteSetting::NoteFeature<char16_t>(model::CfgView*, const std::u16string&,
                                                         const std::u16string&,
                                                         const std::u16string*, char16_t*,
                                                         uint32_t) const;

template <typename Char>
uint32_t CKeyNoteSetting::Feature(model::CfgView* cfg, Char* out, uint32_t size) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return 0;
  const char16_t* keyword = pool->GetString(keySlot_);
  if (keyword == nullptr) return 0;

  const int32_t code_page = NoteCodePage(cfg, /*pc_name_rule=*/true);
  // The keyword stays in the output code page even when text and template are in UTF-8.
  const std::basic_string<Char> keyword_text = InCodePage<Char>(keyword, cfg->GetOutputCodePage());
  const std::basic_string<Char> text = InCodePage<Char>(text_.c_str(), code_page);
  const char16_t* templ = GetInvocation(cfg);
  const std::basic_string<Char> template_text = InCodePage<Char>(templ, code_page);
  // A pointer keeps a missing template apart from an empty one, which the converted string alone
  // could not.
  return NoteFeature(cfg, keyword_text, text, templ != nullptr ? &template_text : nullptr, out,
                     size);
}

uint32_t CKeyNoteSetting::GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const {
  return Feature(cfg, out, count);
}

uint32_t CKeyNoteSetting::GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const {
  return Feature(cfg, out, size);
}

template <typename Char>
uint32_t CKeyNoteSetting::Comment(model::CfgView* cfg, Char* out, uint32_t size) const {
  model::CBaseSoup* pool = cfg != nullptr ? cfg->GetPool() : nullptr;
  if (pool == nullptr) return 0;
  const char16_t* keyword = pool->GetString(keySlot_);
  if (keyword == nullptr || *keyword == u'\0') return 0;

  // "*QDFor" names the job's owner, which the printer always reads as UTF-8.
  const int32_t code_page = keySlot_ == pool->GetWellKnownSlot(model::kWkFor, 1)
                                ? platform::kCodePageUtf8
                                : NoteCodePage(cfg, /*pc_name_rule=*/false);
  // Keyword and text go into a comment line: neither may start a line of its own.
  std::basic_string<Char> keyword_text = InCodePage<Char>(keyword, cfg->GetOutputCodePage());
  std::basic_string<Char> text = InCodePage<Char>(text_.c_str(), code_page);
  // Done on the local copies before substitution, so text_ keeps its line ends and those of the
  // template are not touched.
  BlankLineEnds(keyword_text.data(), keyword_text.size());
  BlankLineEnds(text.data(), text.size());
  const char16_t* templ = commentSlot_.valid() ? pool->GetString(commentSlot_) : nullptr;
  std::optional<std::basic_string<Char>> template_text;
  if (templ != nullptr) template_text = InCodePage<Char>(templ, code_page);

  bool only_with_text = false;
  // The first flagged row ends the search even if its line cannot be formatted; the key's own
  // comment template, if it has one, then stays in use.
  for (const SecurePrintComment& row : kSecurePrintComments) {
    if (!KeyHasFlag(cfg, keySlot_, -1, row.flagId)) continue;
    if (auto line = FormatLine(row.format, keyword_text)) {
      template_text = std::move(line);
      only_with_text = row.onlyWithText;
    }
    break;
  }
  // With an empty text a kWkSecPrint key writes nothing, while a kWkMember key still writes its
  // line.
  if (!template_text || (text.empty() && only_with_text)) return 0;
  return SubstituteValue(keyword_text.c_str(), text.c_str(), template_text->c_str(), out, size,
                         /*escape=*/false);
}

uint32_t CKeyNoteSetting::GetCommentW(model::CfgView* cfg, char16_t* out, uint32_t count) const {
  return Comment(cfg, out, count);
}

uint32_t CKeyNoteSetting::GetCommentA(model::CfgView* cfg, char* out, uint32_t size) const {
  return Comment(cfg, out, size);
}

bool CKeyNoteSetting::LoadOptions(const PPDParser::KeyRecord* record,
                                  std::vector<model::COptData>*, int32_t) const {
  // A note has no list of options, so nothing is added to the vector and the result only tells
  // whether there was a record.
  return record != nullptr;
}

}  // namespace keys
