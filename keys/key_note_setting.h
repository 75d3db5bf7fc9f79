// CKeyNoteSetting: the setting of a free-text key (key records of type 3), such as a user
// name, a computer name or a print size. It holds the text, of limited length, and two
// templates from the key record: one for its feature code, which receives the text
// escaped for a PostScript string, and one for its job comment line. Keys flagged for
// secure printing write fixed comment lines instead (SecurePrintComment), and keys
// flagged as passwords or print-time settings write no feature code (SuppressingFlags).
//
// CKeyCustPrintSz, CKeyHuewellBiDi, CKeyPasswordStr and CKeyWatermarkStr derive from it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "keys/key_base_setting.h"
#include "model/well_known_keys.h"

namespace model {
class CBaseSoup;
}

namespace keys {

// Flag words (well-known ids) that suppress a note's feature code, in the order tested.
inline constexpr int kSuppressingFlags[] = {model::kWkEncrypt, model::kWkAesEncrypt,
                                            model::kWkMember, model::kWkResume,
                                            model::kWkTimeToPrint};

// Flag words that replace a note's comment template with a fixed line, in the order
// tested; the first word the key carries decides. The format (printf-style) receives the
// keyword, so "<%s>" becomes the key's placeholder. With onlyWithText the line is
// written only for a non-empty text.
struct SecurePrintComment {
  int flagId;
  const char16_t* format;
  bool onlyWithText;
};
inline constexpr SecurePrintComment kSecurePrintComments[] = {
    {model::kWkSecPrint, u"%%%% @@DEV=SECUREPRINT", true},
    {model::kWkMember, u"%%%%DeptPassword: <%s>", false},
    {model::kWkResume, u"%%%%PersPassword: <%s>", false},
    {model::kWkTimeToPrint, u"%%%%KVRPrintTime: <%s>", false},
};

class CKeyNoteSetting : public CKeyBaseSetting {
 public:
  CKeyNoteSetting(model::SoupSlotID key_slot, std::u16string text,
                  model::SoupSlotID feature_slot, model::SoupSlotID comment_slot,
                  int32_t max_length);
  ~CKeyNoteSetting() override = default;

  // The setting of a note record (type 3): its templates (offsets 10 and 12), maximum
  // length (16) and, as text, the pool's text of the default (14), empty when it has none.
  // Null for any other record.
  static std::unique_ptr<CKeyNoteSetting> FromRecord(model::CBaseSoup* pool,
                                                     const PPDParser::KeyRecord& record);
  // FromRecord for the key factory.
  static std::unique_ptr<CKeyBaseSetting> Create(model::CBaseSoup* pool,
                                                 const PPDParser::KeyRecord& record) {
    return FromRecord(pool, record);
  }

  std::unique_ptr<model::CKeySetting> Clone() const override;
  // Same class and slots and the same text, unit by unit.
  bool IsEqual(const model::CKeySetting* other) const override;
  // With a pool, 4 bytes: the text's slot in that pool (interned; -1 when none). Without,
  // 2 * maximum length bytes: the text's first maximum-length UTF-16LE units, the rest
  // zero. Written when out holds the form; the form's length in every case.
  uint32_t GetBinary(model::CBaseSoup* pool, void* out, uint32_t size) const override;
  // Takes the form of GetBinary (0 for a null or shorter input, else its length). With a
  // pool the slot is remembered and, whenever a pool with strings is given, the text
  // becomes the pool's text of the remembered slot (empty when the pool has no such
  // string), even when nothing was taken. Without a pool the text is read up to its first
  // NUL.
  uint32_t SetBinary(model::CBaseSoup* pool, const void* in, uint32_t size) override;
  uint32_t GetText(model::CBaseSoup* pool, char16_t* out, uint32_t count) const override;
  // Keeps the first maximum length + 1 characters of text. False without a pool or text.
  bool SetText(model::CBaseSoup* pool, model::OptionForest* forest, const char16_t* name,
               const char16_t* text) override;
  // The feature template's text, or null.
  const char16_t* GetInvocation(model::CfgView* cfg) const override;
  // The job comment line: the comment template (or the secure-print line) with the text
  // in place of the placeholder, no line break; its size with the NUL, 0 for none.
  uint32_t GetCommentW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetCommentA(model::CfgView* cfg, char* out, uint32_t size) const override;
  // A feature block with the text escaped into the feature template.
  uint32_t GetFeatureW(model::CfgView* cfg, char16_t* out, uint32_t count) const override;
  uint32_t GetFeatureA(model::CfgView* cfg, char* out, uint32_t size) const override;
  bool LoadOptions(const PPDParser::KeyRecord* record, std::vector<model::COptData>* out,
                   int32_t extra) const override;

  using CKeySetting::operator==;
  using CKeySetting::operator!=;
  virtual bool operator==(const CKeyNoteSetting& other) const { return IsEqual(&other); }
  virtual bool operator!=(const CKeyNoteSetting& other) const { return !(*this == other); }

  const std::u16string& text() const { return text_; }
  model::SoupSlotID textSlot() const { return textSlot_; }
  model::SoupSlotID featureSlot() const { return featureSlot_; }
  model::SoupSlotID commentSlot() const { return commentSlot_; }
  int32_t maxLength() const { return maxLength_; }

 protected:
  CKeyNoteSetting(const CKeyNoteSetting&) = default;
  CKeyNoteSetting& operator=(const CKeyNoteSetting&) = default;

  // The code page of the note's 8-bit text and templates: UTF-8 when the configuration's
  // "*QDUTF8_Version" is 3 or more and the key carries "UTF8" in "*PPXFlags" (or, with
  // pc_name_rule, the version is 4 or more and the key is "*QDPCName"); otherwise the
  // configuration's output code page.
  int32_t NoteCodePage(model::CfgView* cfg, bool pc_name_rule) const;

  // The plain note feature code of keyword and text (both already in the form's code
  // page): nothing for a key with a suppressing flag or "NoSetupTxt", nothing for a
  // template with an empty text, else the block with the text escaped into the template.
  template <typename Char>
  uint32_t NoteFeature(model::CfgView* cfg, const std::basic_string<Char>& keyword,
                       const std::basic_string<Char>& text,
                       const std::basic_string<Char>* templ, Char* out, uint32_t size) const;

  // Replaces the text with its first maximum length + 1 characters.
  void StoreText(const char16_t* text);
  void SetMaxLength(int32_t max_length) { maxLength_ = max_length; }

  std::u16string text_;

 private:
  template <typename Char>
  uint32_t Feature(model::CfgView* cfg, Char* out, uint32_t size) const;
  template <typename Char>
  uint32_t Comment(model::CfgView* cfg, Char* out, uint32_t size) const;

  uint32_t Limit() const { return maxLength_ > 0 ? static_cast<uint32_t>(maxLength_) : 0; }

  model::SoupSlotID textSlot_;
  model::SoupSlotID featureSlot_;
  model::SoupSlotID commentSlot_;
  int32_t maxLength_;
};

}  // namespace keys
