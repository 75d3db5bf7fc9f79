/*
 * Finds the constant row that describes a keyword, whatever the ASCII case of its letters. The
 * first lookup of a non-empty keyword files the rows into a fixed hash index with linear probing;
 * each lookup then hashes its keyword, starts at the slot the hash names and walks on until a
 * keyword matches or a free slot ends the search. Hashing and comparison must fold letters alike,
 * since a keyword that compares equal but hashes differently would be missed. Both exist in a
 * vector version and a plain one, chosen at compile time, and the index is built and searched with
 * the same one.
 */
#include "ppd/keyword_table.h"

#include <algorithm>
#include <array>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "ppd/statement.h"

namespace PPDParser {
namespace {

// Rows by code; rows that share a code (the ranges and notes, whose extension form files
// them into list 6) stand together. Columns: keyword, code, category, expected type,
// takes option, list.
constexpr KeywordInfo kTable[kKeywordTableRows] = {
    {u"*PPD-Adobe", 1, 2, 3, 0, 0},
    {u"*OpenUI", 2, 1, 2, 1, 5},
    {u"*CloseUI", 3, 1, 2, 0, 0},
    {u"*OpenGroup", 4, 1, 2, 0, 0},
    {u"*CloseGroup", 5, 1, 2, 0, 0},
    {u"*OpenSubGroup", 6, 1, 2, 0, 0},
    {u"*CloseSubGroup", 7, 1, 2, 0, 0},
    {u"*OrderDependency", 8, 1, 2, 0, 0},
    {u"*NonUIOrderDependency", 9, 1, 2, 0, 0},
    {u"*QueryOrderDependency", 10, 1, 2, 0, 0},
    {u"*UIConstraints", 11, 1, 2, 0, 0},
    {u"*NonUIConstraints", 12, 1, 2, 0, 0},
    {u"*Include", 13, 1, 3, 0, 0},
    {u"*End", 14, 1, 1, 0, 0},
    {u"*FileVersion", 15, 2, 3, 0, 0},
    {u"*FormatVersion", 16, 2, 3, 0, 0},
    {u"*LanguageEncoding", 17, 2, 2, 0, 0},
    {u"*LanguageVersion", 18, 2, 2, 0, 0},
    {u"*Manufacturer", 19, 2, 3, 0, 0},
    {u"*ModelName", 20, 2, 3, 0, 0},
    {u"*NickName", 21, 2, 3, 0, 0},
    {u"*PCFileName", 22, 2, 3, 0, 0},
    {u"*Product", 23, 2, 3, 0, 0},
    {u"*PSVersion", 24, 2, 3, 0, 0},
    {u"*ShortNickName", 25, 2, 3, 0, 0},
    {u"*ColorDevice", 26, 0, 2, 0, 0},
    {u"*DefaultColorSpace", 27, 0, 2, 0, 0},
    {u"*Extensions", 28, 0, 2, 0, 0},
    {u"*FaxSupport", 29, 0, 2, 0, 0},
    {u"*FileSystem", 30, 0, 2, 0, 0},
    {u"*?FileSystem", 31, 0, 3, 0, 0},
    {u"*LanguageLevel", 32, 0, 3, 0, 0},
    {u"*Throughput", 33, 0, 3, 0, 0},
    {u"*TTRasterizer", 34, 0, 2, 0, 0},
    {u"*?TTRasterizer", 35, 0, 3, 0, 0},
    {u"*1284Modes", 36, 0, 2, 0, 0},
    {u"*1284DeviceID", 37, 0, 3, 0, 0},
    {u"*PatchFile", 38, 0, 3, 0, 0},
    {u"*?PatchFile", 39, 0, 3, 0, 0},
    {u"*JobPatchFile", 40, 0, 5, 1, 0},
    {u"*FreeVM", 41, 0, 3, 0, 0},
    {u"*VMOption", 42, 0, 5, 1, 0},
    {u"*InstalledMemory", 43, 0, 5, 1, 2},
    {u"*DefaultInstalledMemory", 44, 0, 2, 0, 2},
    {u"*?InstalledMemory", 45, 0, 3, 0, 2},
    {u"*Reset", 46, 0, 3, 0, 0},
    {u"*Password", 47, 0, 3, 0, 0},
    {u"*ExitJamRecovery", 48, 0, 5, 1, 0},
    {u"*DefaultExitJamRecovery", 49, 0, 2, 0, 0},
    {u"*?ExitJamRecovery", 50, 0, 3, 0, 0},
    {u"*ExitServer", 51, 0, 3, 0, 0},
    {u"*SuggestedJobTimeout", 52, 0, 3, 0, 0},
    {u"*SuggestedManualFeedTimeout", 53, 0, 3, 0, 0},
    {u"*SuggestedWaitTimeout", 54, 0, 3, 0, 0},
    {u"*PrintPSErrors", 55, 0, 2, 0, 0},
    {u"*DeviceAdjustMatrix", 56, 0, 3, 0, 0},
    {u"*Protocols", 57, 0, 2, 0, 0},
    {u"*Emulators", 58, 0, 2, 0, 0},
    {u"*StartEmulator_emulatorOption", 59, 0, 2, 0, 0},
    {u"*StopEmulator_emulatorOption", 60, 0, 2, 0, 0},
    {u"*JCLBegin", 61, 0, 3, 0, 0},
    {u"*JCLToPSInterpreter", 62, 0, 3, 0, 0},
    {u"*JCLEnd", 63, 0, 3, 0, 0},
    {u"*JCLOpenUI", 64, 0, 2, 0, 0},
    {u"*JCLCloseUI", 65, 0, 2, 0, 0},
    {u"*JCLFrameBufferSize", 66, 0, 5, 1, 0},
    {u"*DefaultJCLFrameBufferSize", 67, 0, 2, 0, 0},
    {u"*?JCLFrameBufferSize", 68, 0, 3, 0, 0},
    {u"*JCLResolution", 69, 0, 3, 0, 0},
    {u"*DefaultJCLResolution", 70, 0, 2, 0, 0},
    {u"*?JCLResolution", 71, 0, 3, 0, 0},
    {u"*DefaultResolution", 72, 0, 2, 0, 5},
    {u"*Resolution", 73, 0, 5, 1, 5},
    {u"*SetResolution", 74, 0, 5, 1, 0},
    {u"*?Resolution", 75, 0, 3, 0, 5},
    {u"*Smoothing", 76, 0, 5, 1, 0},
    {u"*DefaultSmoothing", 77, 0, 2, 0, 0},
    {u"*?Smoothing", 78, 0, 3, 0, 0},
    {u"*BitsPerPixel", 79, 0, 5, 1, 0},
    {u"*DefaultBitsPerPixel", 80, 0, 2, 0, 0},
    {u"*?BitsPerPixel", 81, 0, 3, 0, 0},
    {u"*AccurateScreensSupport", 82, 0, 2, 0, 0},
    {u"*ContoneOnly", 83, 0, 2, 0, 0},
    {u"*DefaultHalftoneType", 84, 0, 2, 0, 0},
    {u"*ScreenAngle", 85, 0, 3, 0, 0},
    {u"*ScreenFreq", 86, 0, 3, 0, 0},
    {u"*DefaultScreenProc", 87, 0, 2, 0, 0},
    {u"*ResScreenFreq", 88, 0, 5, 1, 0},
    {u"*ResScreenAngle", 89, 0, 5, 1, 0},
    {u"*ScreenProc", 90, 0, 5, 1, 0},
    {u"*Transfer", 91, 0, 5, 1, 0},
    {u"*DefaultTransfer", 92, 0, 2, 0, 0},
    {u"*BlackSubstitution", 93, 0, 5, 1, 0},
    {u"*DefaultBlackSubstitution", 94, 0, 2, 0, 0},
    {u"*?BlackSubstitution", 95, 0, 3, 0, 0},
    {u"*ColorModel", 96, 0, 5, 1, 0},
    {u"*DefaultColorModel", 97, 0, 2, 0, 0},
    {u"*?ColorModel", 98, 0, 3, 0, 0},
    {u"*ColorRenderDict", 99, 0, 5, 1, 0},
    {u"*RenderingIntent", 100, 0, 2, 0, 0},
    {u"*PageDeviceName", 101, 0, 2, 0, 0},
    {u"*HalftoneName", 102, 0, 2, 0, 0},
    {u"*InputSlot", 103, 0, 5, 1, 5},
    {u"*DefaultInputSlot", 104, 0, 2, 0, 5},
    {u"*?InputSlot", 105, 0, 3, 0, 5},
    {u"*ManualFeed", 106, 0, 5, 1, 0},
    {u"*DefaultManualFeed", 107, 0, 2, 0, 0},
    {u"*?ManualFeed", 108, 0, 3, 0, 0},
    {u"*PageSize", 109, 2, 5, 1, 0},
    {u"*DefaultPageSize", 110, 2, 2, 0, 0},
    {u"*?PageSize", 111, 0, 3, 0, 0},
    {u"*PageRegion", 112, 2, 5, 1, 0},
    {u"*DefaultPageRegion", 113, 2, 2, 0, 0},
    {u"*MediaType", 114, 0, 5, 1, 5},
    {u"*DefaultMediaType", 115, 0, 2, 0, 5},
    {u"*?MediaType", 116, 0, 3, 0, 5},
    {u"*MediaColor", 117, 0, 5, 1, 0},
    {u"*DefaultMediaColor", 118, 0, 2, 0, 0},
    {u"*?MediaColor", 119, 0, 3, 0, 0},
    {u"*MediaWeight", 120, 0, 5, 1, 0},
    {u"*DefaultMediaWeight", 121, 0, 2, 0, 0},
    {u"*?MediaWeight", 122, 0, 3, 0, 0},
    {u"*ImageableArea", 123, 2, 5, 1, 0},
    {u"*DefaultImageableArea", 124, 2, 2, 0, 0},
    {u"*?ImageableArea", 125, 0, 3, 0, 0},
    {u"*PaperDimension", 126, 2, 5, 1, 0},
    {u"*DefaultPaperDimension", 127, 2, 2, 0, 0},
    {u"*RequiresPageRegion", 128, 0, 2, 1, 0},
    {u"*LandscapeOrientation", 129, 0, 2, 0, 0},
    {u"*CustomPageSize", 130, 0, 5, 1, 0},
    {u"*ParamCustomPageSize", 131, 0, 2, 1, 0},
    {u"*MaxMediaWidth", 132, 0, 3, 0, 0},
    {u"*MaxMediaHeight", 133, 0, 3, 0, 0},
    {u"*?CurrentMediaWidth", 134, 0, 3, 0, 0},
    {u"*?CurrentMediaHeight", 135, 0, 3, 0, 0},
    {u"*CenterRegistered", 136, 0, 2, 1, 0},
    {u"*LeadingEdge", 137, 0, 5, 1, 5},
    {u"*DefaultLeadingEdge", 138, 0, 2, 0, 5},
    {u"*HWMargins", 139, 0, 2, 0, 0},
    {u"*UseHWMargins", 140, 0, 5, 1, 5},
    {u"*DefaultUseHWMargins", 141, 0, 2, 0, 5},
    {u"*OutputBin", 142, 0, 5, 1, 5},
    {u"*DefaultOutputBin", 143, 0, 2, 0, 5},
    {u"*?OutputBin", 144, 0, 3, 0, 5},
    {u"*OutputOrder", 145, 0, 5, 1, 0},
    {u"*DefaultOutputOrder", 146, 0, 2, 0, 0},
    {u"*?OutputOrder", 147, 0, 3, 0, 0},
    {u"*PageStackOrder", 148, 0, 2, 1, 0},
    {u"*TraySwitch", 149, 0, 5, 1, 0},
    {u"*DefaultTraySwitch", 150, 0, 2, 0, 0},
    {u"*?TraySwitch", 151, 0, 3, 0, 0},
    {u"*Signature", 152, 0, 5, 1, 0},
    {u"*DefaultSignature", 153, 0, 2, 0, 0},
    {u"*?Signature", 154, 0, 3, 0, 0},
    {u"*Duplex", 155, 0, 5, 1, 5},
    {u"*DefaultDuplex", 156, 0, 2, 0, 5},
    {u"*?Duplex", 157, 0, 3, 0, 5},
    {u"*OutputMode", 158, 0, 5, 1, 0},
    {u"*DefaultOutputMode", 159, 0, 2, 0, 0},
    {u"*?OutputMode", 160, 0, 3, 0, 0},
    {u"*Collate", 161, 0, 5, 1, 5},
    {u"*DefaultCollate", 162, 0, 2, 0, 5},
    {u"*?Collate", 163, 0, 3, 0, 5},
    {u"*FoldType", 164, 0, 5, 1, 0},
    {u"*DefaultFoldType", 165, 0, 2, 0, 0},
    {u"*?FoldType", 166, 0, 3, 0, 0},
    {u"*FoldWhen", 167, 0, 5, 1, 0},
    {u"*DefaultFoldWhen", 168, 0, 2, 0, 0},
    {u"*?FoldWhen", 169, 0, 3, 0, 0},
    {u"*Sorter", 170, 0, 5, 1, 0},
    {u"*DefaultSorter", 171, 0, 2, 0, 0},
    {u"*?Sorter", 172, 0, 3, 0, 0},
    {u"*StapleLocation", 173, 0, 5, 1, 0},
    {u"*DefaultStapleLocation", 174, 0, 2, 0, 0},
    {u"*?StapleLocation", 175, 0, 3, 0, 0},
    {u"*StapleX", 176, 0, 5, 1, 0},
    {u"*DefaultStapleX", 177, 0, 2, 0, 0},
    {u"*?StapleX", 178, 0, 3, 0, 0},
    {u"*StapleY", 179, 0, 5, 1, 0},
    {u"*DefaultStapleY", 180, 0, 2, 0, 0},
    {u"*?StapleY", 181, 0, 3, 0, 0},
    {u"*StapleWhen", 182, 0, 5, 1, 0},
    {u"*DefaultStapleWhen", 183, 0, 2, 0, 0},
    {u"*?StapleWhen", 184, 0, 3, 0, 0},
    {u"*StapleOrientation", 185, 0, 5, 1, 0},
    {u"*DefaultStapleOrientation", 186, 0, 2, 0, 0},
    {u"*?StapleOrientation", 187, 0, 3, 0, 0},
    {u"*BindEdge", 188, 0, 5, 1, 0},
    {u"*DefaultBindEdge", 189, 0, 2, 0, 0},
    {u"*?BindEdge", 190, 0, 3, 0, 0},
    {u"*BindType", 191, 0, 5, 1, 0},
    {u"*DefaultBindType", 192, 0, 2, 0, 0},
    {u"*?BindType", 193, 0, 3, 0, 0},
    {u"*BindColor", 194, 0, 5, 1, 0},
    {u"*DefaultBindColor", 195, 0, 2, 0, 0},
    {u"*?BindColor", 196, 0, 3, 0, 0},
    {u"*BindWhen", 197, 0, 5, 1, 0},
    {u"*DefaultBindWhen", 198, 0, 2, 0, 0},
    {u"*?BindWhen", 199, 0, 3, 0, 0},
    {u"*Booklet", 200, 0, 5, 1, 0},
    {u"*DefaultBooklet", 201, 0, 2, 0, 0},
    {u"*?Booklet", 202, 0, 3, 0, 0},
    {u"*Slipsheet", 203, 0, 5, 1, 0},
    {u"*DefaultSlipsheet", 204, 0, 2, 0, 0},
    {u"*?Slipsheet", 205, 0, 3, 0, 0},
    {u"*InsertSheet", 206, 0, 5, 1, 0},
    {u"*DefaultInsertSheet", 207, 0, 2, 0, 0},
    {u"*?InsertSheet", 208, 0, 3, 0, 0},
    {u"*Jog", 209, 0, 5, 1, 0},
    {u"*DefaultJog", 210, 0, 2, 0, 0},
    {u"*?Jog", 211, 0, 3, 0, 0},
    {u"*MirrorPrint", 212, 0, 5, 1, 0},
    {u"*DefaultMirrorPrint", 213, 0, 2, 0, 0},
    {u"*?MirrorPrint", 214, 0, 3, 0, 0},
    {u"*NegativePrint", 215, 0, 5, 1, 0},
    {u"*DefaultNegativePrint", 216, 0, 2, 0, 0},
    {u"*?NegativePrint", 217, 0, 3, 0, 0},
    {u"*AdvanceMedia", 218, 0, 5, 1, 0},
    {u"*DefaultAdvanceMedia", 219, 0, 2, 0, 0},
    {u"*?AdvanceMedia", 220, 0, 3, 0, 0},
    {u"*CutMedia", 221, 0, 5, 1, 0},
    {u"*DefaultCutMedia", 222, 0, 2, 0, 0},
    {u"*?CutMedia", 223, 0, 3, 0, 0},
    {u"*ReferencePunch", 224, 0, 2, 1, 0},
    {u"*FDirSize", 225, 0, 2, 0, 0},
    {u"*FCacheSize", 226, 0, 2, 1, 0},
    {u"*Font", 227, 0, 2, 1, 0},
    {u"*DefaultFont", 228, 0, 2, 0, 0},
    {u"*?FontList", 229, 0, 3, 0, 0},
    {u"*?FontQuery", 230, 0, 3, 0, 0},
    {u"*PrinterError", 231, 0, 3, 0, 0},
    {u"*Status", 232, 0, 3, 0, 0},
    {u"*Source", 233, 0, 3, 0, 0},
    {u"*Message", 234, 0, 3, 0, 0},
    {u"*DefaultColorSep", 235, 0, 2, 0, 0},
    {u"*ColorSepScreenFreq", 236, 0, 5, 1, 0},
    {u"*ColorSepScreenAngle", 237, 0, 5, 1, 0},
    {u"*ColorSepScreenProc", 238, 0, 5, 1, 0},
    {u"*ColorSepTransfer", 239, 0, 5, 1, 0},
    {u"*CustomCMYK", 240, 0, 5, 1, 0},
    {u"*InkName", 241, 0, 2, 0, 0},
    {u"*Separations", 242, 0, 5, 1, 0},
    {u"*DefaultSeparations", 243, 0, 2, 0, 0},
    {u"*?Separations", 244, 0, 3, 0, 0},
    {u"*SymbolLength", 245, 1, 2, 1, 0},
    {u"*SymbolValue", 246, 1, 5, 1, 0},
    {u"*SymbolEnd", 247, 1, 2, 0, 0},
    {u"*KVRKey", 248, 1, 6, 0, 0},
    {u"*KVRKeyAttribute", 249, 1, 6, 0, 0},
    {u"*KVRValue", 250, 1, 6, 0, 0},
    {u"*KVRLocal", 251, 1, 6, 0, 0},
    {u"*KVREScope", 252, 1, 6, 0, 0},
    {u"*KVRFlags", 253, 1, 6, 0, 7},
    {u"*KVRGroup", 254, 1, 6, 0, 7},
    {u"*QDShortcut", 257, 1, 6, 0, 0},
    {u"*KVRRange", 258, 1, 7, 1, 6},
    {u"*Range", 258, 1, 7, 1, 0},
    {u"*KVRUnitRange", 259, 1, 7, 1, 6},
    {u"*UnitRange", 259, 1, 7, 1, 0},
    {u"*KVRFloatRange", 260, 1, 7, 1, 6},
    {u"*FloatRange", 260, 1, 7, 1, 0},
    {u"*JobNote", 261, 1, 2, 1, 0},
    {u"*KVRJobNote", 261, 1, 2, 1, 6},
    {u"*StringSoup", 266, 1, 2, 1, 0},
    {u"*MixedMedia", 267, 1, 2, 1, 0},
    {u"", 0, 0, 0, 0, 0},
    {u"", 0, 0, 0, 0, 0},
    {u"", 0, 0, 0, 0, 0},
};

// Only the 26 ASCII capitals move, each up by 32: "A" (65) becomes "a" (97). The "*" and "?" that
// lead keywords, digits, and letters outside ASCII pass through unchanged, so no locale can affect
// a lookup.
constexpr char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + (u'a' - u'A') : c; }

// Every statement of a description is looked up here, so the lookup is a hash of the
// case-folded keyword into an open-addressed table. Built
// once: a function-local static is initialised exactly once even when several threads
// arrive together.
constexpr size_t kIndexSlots = 1024;  // a power of two, about four slots per keyword
// Both the building loop and the lookup loop stop only at a free slot or a match, so a full index
// would make them run forever. With 265 keywords stored in 1024 slots, 759 stay free. Raise
// kIndexSlots to another power of two if the table grows a lot, because long runs of taken slots
// slow every miss.
static_assert(kKeywordTableRows < kIndexSlots, "a probe always reaches a free slot");

#if defined(__SSE2__)
// Eight units folded as FoldAscii folds each. Signed, the units from 0x8000 on are below
// "A" and stay as they are.
__m128i FoldAscii8(__m128i units) {
  // Each lane becomes all ones where the unit lies strictly between 0x40 and 0x5B, that is from
  // "A" to "Z", and zero elsewhere. SSE2 compares 16-bit lanes as signed numbers, so 0xFF21 counts
  // as -223 and fails the first test.
  const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(units, _mm_set1_epi16(u'A' - 1)),
                                      _mm_cmplt_epi16(units, _mm_set1_epi16(u'Z' + 1)));
  // The mask turns the added 32 into 0 for lanes that hold no capital: "D" (0x44) becomes 0x64,
  // while "*" (0x2A) gets 0 added and stays.
  return _mm_add_epi16(units, _mm_and_si128(upper, _mm_set1_epi16(u'a' - u'A')));
}

// Hashes the length and the last eight units only (the first ones, zero-padded, when
// there are fewer): keywords of one length mostly differ at their end (many share a
// lead such as "*Default"), and the few that collide are told apart by the comparison.
uint32_t HashNoCase(std::u16string_view keyword) {
  constexpr size_t kHashedUnits = 8;
  // The zeros matter for short keywords: "*End" fills four units and the other four must be the
  // same at every call, or its hash would vary.
  char16_t last[kHashedUnits] = {};
  const size_t count = std::min(keyword.size(), kHashedUnits);
  // For "*DefaultPageSize" this copies "PageSize". When the keyword has fewer than eight units,
  // count is its length and the copy starts at its first unit, so nothing before the view is read.
  std::copy_n(keyword.end() - count, count, last);
  // Folding comes before hashing so that "*PAGESIZE" and "*PageSize" start at the same slot. The
  // load is the unaligned form because the array of 16-bit units need not sit on a 16-byte
  // boundary.
  const __m128i folded = FoldAscii8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(last)));
  const uint64_t low = static_cast<uint64_t>(_mm_cvtsi128_si64(folded));
  // The upper four units are first moved into the lower half, the only half that the 64-bit
  // extraction reads.
  const uint64_t high = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(folded, folded)));
  // Different multipliers keep the two halves from being interchangeable. The length separates
  // keywords with the same ending: "*PageSize" (9 units) and "*DefaultPageSize" (16) share their
  // last eight, but 9 and 16 differ in the low bits, so they start at different slots. The
  // products are unsigned and wrap by definition.
  uint64_t hash = (low * 0x9E3779B97F4A7C15u) ^ (high * 0xC2B2AE3D27D4EB4Fu) ^ keyword.size();
  // The low bits of a product depend only on the low bits of its factors, and the caller keeps
  // just the low ten bits of the result. This shift and the next bring the upper bits down, so
  // that all eight units influence the slot.
  hash ^= hash >> 29;
  return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// Whether the eight units from `at` on are the same in a and b once folded.
bool EqualNoCase8(const char16_t* a, const char16_t* b, size_t at) {
  // Sixteen bytes are read from each text, so both must have at least at + 8 units; EqualNoCase
  // sees to that.
  const __m128i x = FoldAscii8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)));
  const __m128i y = FoldAscii8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
  // The byte mask has two bits per unit. It is 0xFFFF only if all eight units are equal; one
  // differing unit clears at least one of them.
  return _mm_movemask_epi8(_mm_cmpeq_epi16(x, y)) == 0xFFFF;
}

// Compares eight units at a time once the lengths are known to match. The length test must come
// first, because everything after it indexes both texts by the size of a.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  const size_t size = a.size();
  // A vector load would read past the end of so short a text, and size - 8 below would wrap
  // around, so these are compared unit by unit.
  if (size < 8) {
    for (size_t i = 0; i < size; ++i) {
      if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
  }
  // Covers the whole blocks of eight. With 12 units it compares 0 to 7 and the final call compares
  // 4 to 11; with 16 it compares both blocks and the final call merely repeats the second.
  for (size_t i = 0; i + 8 <= size; i += 8) {
    if (!EqualNoCase8(a.data(), b.data(), i)) return false;
  }
  // The last eight units, which may overlap the ones compared already.
  return EqualNoCase8(a.data(), b.data(), size - 8);
}
#else
// Hashes the length and the last eight units only: keywords of one length mostly differ
// at their end (many share a lead such as "*Default"), and the few that collide are told
// apart by the comparison.
uint32_t HashNoCase(std::u16string_view keyword) {
  constexpr size_t kHashedUnits = 8;
  // The length goes in before the units, so keywords that end alike but differ in length start
  // from different values. The 32-bit arithmetic wraps by definition.
  uint32_t hash = (2166136261u ^ static_cast<uint32_t>(keyword.size())) * 16777619u;
  // The test keeps the subtraction from wrapping for keywords shorter than eight units, which are
  // hashed whole.
  const size_t from = keyword.size() > kHashedUnits ? keyword.size() - kHashedUnits : 0;
  for (char16_t c : keyword.substr(from)) hash = (hash ^ FoldAscii(c)) * 16777619u;
  return hash;
}

// Gives the same answers as the vector version for every pair of texts; only the speed differs.
bool EqualNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}
#endif

// One place in the index. Whether it is taken is decided by row alone. The view stores the
// keyword's length, so a probe need not measure the text again, and it points at a string literal,
// which lives as long as the program.
struct Slot {
  std::u16string_view keyword;  // empty for a free slot
  const KeywordInfo* row = nullptr;
};

using Index = std::array<Slot, kIndexSlots>;

// Builds the index on the first call and returns the same object ever after. Nothing is removed or
// changed later, which is why a free slot proves that a keyword is absent.
const Index& KeywordIndex() {
  static const Index index = [] {
    Index built;
    for (const KeywordInfo& row : kTable) {
      const std::u16string_view keyword(row.keyword);
      // The empty rows at the end of the table are left out, so no lookup can return one.
      if (keyword.empty()) continue;
      // Masking with 1023 takes the hash modulo the slot count, which works only for a power of
      // two. A taken slot sends the row on to the next one, and after slot 1023 the walk goes on
      // at 0. Were two rows to have the same folded keyword, the earlier would be found, since the
      // later one lands further along.
      size_t at = HashNoCase(keyword) & (kIndexSlots - 1);
      while (built[at].row != nullptr) at = (at + 1) & (kIndexSlots - 1);
      built[at] = Slot{keyword, &row};
    }
    return built;
  }();
  return index;
}

}  // namespace

// The pointer carries no length: callers must stop at kKeywordTableRows and be ready for the empty
// rows.
const KeywordInfo* KeywordTable() { return kTable; }

// Orders by the first differing unit after folding. Since capitals fold to small letters, "B"
// (0x62 once folded) comes after "_" (0x5F), although its own code is lower. It returns 0 for
// exactly the pairs that EqualNoCase accepts.
int CompareKeywordsNoCase(std::u16string_view a, std::u16string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t x = FoldAscii(a[i]);
    char16_t y = FoldAscii(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  // One text is the start of the other here, and the shorter goes first: "*Font" comes before
  // "*FontSize".
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

const KeywordInfo* CPPDStmtInfo::Lookup(std::u16string_view keyword) const {
  // Answered before the index is touched, so an empty keyword does not cause it to be built.
  if (keyword.empty()) return nullptr;
  const Index& index = KeywordIndex();
  // The walk must start and step exactly as the building loop does, or stored rows would become
  // unreachable. The keyword needs its leading "*": "PageSize" finds nothing, while "*pagesize"
  // finds the row of "*PageSize".
  for (size_t at = HashNoCase(keyword) & (kIndexSlots - 1); index[at].row != nullptr;
       at = (at + 1) & (kIndexSlots - 1)) {
    // Equal hashes prove nothing, and a slot may hold a row that was pushed on from an earlier
    // one, so each slot passed is compared in full.
    if (EqualNoCase(index[at].keyword, keyword)) return index[at].row;
  }
  return nullptr;
}

const KeywordInfo* CPPDStmtInfo::Lookup(const PPDStatement& statement) const {
  return Lookup(statement.keyword);
}

}  // namespace PPDParser
