#include "ppd/statement.h"

#include <algorithm>
#include <new>
#include <string>

#include "platform/codepage.h"

namespace PPDParser {

// A "...Default" lead-in that follows its shorter form never matches first; the shorter
// one rewrites its lines to the same text.
constexpr ExtLeadIn ExtLeadIns[kExtLeadInCount] = {
    {u"*%PS_Default", u"*Default", 4},
    {u"*%PS_", u"*", 4},
    {u"*%DM_Default", u"*Default", 4},
    {u"*%DM_", u"*", 4},
    {u"*%KVRUI_", u"*", 6},
    {u"*%KVRUI_Default", u"*Default", 6},
    {u"*%KVRNONUI_", u"*", 7},
    {u"*%KVRNONUI_Default", u"*Default", 7},
    {u"*%Range", u"*Range", 0},
    {u"*%UnitRange", u"*UnitRange", 0},
    {u"*%FloatRange", u"*FloatRange", 0},
    {u"*%JobNote", u"*JobNote", 0},
    {u"*%MixedMedia", u"*MixedMedia", 0},
};

// The reader rewrites a lead-in inside the line buffer it was read into.
static_assert([] {
  for (const ExtLeadIn& lead : ExtLeadIns) {
    if (lead.rewrittenTo.size() > lead.leadIn.size()) return false;
  }
  return true;
}(), "a lead-in is never rewritten to a longer text");

namespace {

struct Lead {
  std::u16string_view text;
  int32_t kind;
};

// Compared case-sensitively, in this order.
constexpr Lead kLeads[] = {
    {u"*?", PK_QUERY},
    {u"*Default", PK_DEFAULT},
    {u"*Param", PK_PARAM},
};

// Whether a keyword whose first two units are "*" and `second` may start with a lead.
constexpr bool MayHaveLead(char16_t second) { return second == u'?' || second == u'D' || second == u'P'; }

static_assert([] {
  for (const Lead& lead : kLeads) {
    if (lead.text.size() < 2 || lead.text[0] != u'*' || !MayHaveLead(lead.text[1])) return false;
  }
  return true;
}(), "every lead is told by its first two units");

// The first lead that keyword starts with, or null.
const Lead* FindLead(std::u16string_view keyword) {
  // Most keywords are told by their first two units.
  if (keyword.size() < 2 || keyword[0] != u'*' || !MayHaveLead(keyword[1])) return nullptr;
  for (const Lead& lead : kLeads) {
    if (keyword.starts_with(lead.text)) return &lead;
  }
  return nullptr;
}

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

void AppendConverted(const std::string& bytes, int codePage, std::u16string& out) {
  if (bytes.empty()) return;
  size_t need = platform::MultiByteToUtf16(codePage, bytes.data(), bytes.size(), nullptr, 0);
  if (need == 0) return;
  size_t at = out.size();
  out.resize(at + need);
  size_t got = platform::MultiByteToUtf16(codePage, bytes.data(), bytes.size(), out.data() + at, need);
  out.resize(at + got);
}

}  // namespace

void StartStatement(std::u16string_view keyword, int32_t sourceOffset, StatementHead& head,
                    StatementTextWriter& texts) {
  head.sourceOffset = sourceOffset;
  head.info = CPPDStmtInfo().Lookup(keyword);
  head.listIndex = head.info ? head.info->list : 0;
  const Lead* lead = FindLead(keyword);
  head.leadKind = lead ? lead->kind : PK_NONE;
  texts.Set(SF_KEYWORD, keyword);
  if (lead != nullptr) {
    // The base keyword: the lead made "*".
    texts.Set(SF_LEAD_BASE, u"*");
    texts.Append(SF_LEAD_BASE, keyword.substr(lead->text.size()));
  }
}

std::unique_ptr<PPDStatement> MakeStatement(std::u16string_view keyword, int32_t sourceOffset) {
  try {
    StatementHead head;
    StatementTextWriter texts;
    StartStatement(keyword, sourceOffset, head, texts);
    return texts.Finish(head);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int32_t LeadKindOf(std::u16string_view keyword) {
  const Lead* lead = FindLead(keyword);
  return lead ? lead->kind : PK_NONE;
}

std::u16string BaseKeyword(std::u16string_view keyword, int32_t* leadKind) {
  const Lead* lead = FindLead(keyword);
  if (leadKind) *leadKind = lead ? lead->kind : PK_NONE;
  if (lead == nullptr) return std::u16string(keyword);
  const std::u16string_view rest = keyword.substr(lead->text.size());
  std::u16string base;
  base.reserve(rest.size() + 1);
  base.push_back(u'*');
  base.append(rest);
  return base;
}

std::u16string DecodeHexRuns(std::u16string_view text, int codePage) {
  // Most option keywords and translations hold no run at all.
  if (text.find(u'<') == std::u16string_view::npos) return std::u16string(text);
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t open = std::min(text.find(u'<', i), text.size());
    out.append(text.substr(i, open - i));
    if (open == text.size()) break;
    i = open + 1;  // past "<"
    std::string bytes;
    int high = -1;
    bool ended = false;  // a zero byte ends the run's text, not the run
    for (; i < text.size() && text[i] != u'>'; ++i) {
      int nibble = HexDigit(text[i]);
      if (nibble < 0) continue;
      if (high < 0) {
        high = nibble;
        continue;
      }
      char byte = static_cast<char>((high << 4) | nibble);
      high = -1;
      if (byte == 0) ended = true;
      if (!ended) bytes.push_back(byte);
    }
    if (i < text.size()) ++i;  // past ">"
    AppendConverted(bytes, codePage, out);
  }
  return out;
}

}  // namespace PPDParser
