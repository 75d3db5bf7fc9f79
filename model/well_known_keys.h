// The well-known key table: fixed keywords that the code names by number instead of by
// text. Id 5000 + n is row n; the table is constant and shared by every pool and thread.
#pragma once

namespace model {

inline constexpr int kFirstWellKnownKey = 5000;
inline constexpr int kWellKnownKeyCount = 160;

// The ids that the code names. Each names the keyword its name says, which the table's
// source checks when it compiles.
inline constexpr int kWkBookMargin = 5002;
inline constexpr int kWkScale = 5004;
inline constexpr int kWkBookSpine = 5006;
inline constexpr int kWkWatermarkStr = 5008;
inline constexpr int kWkSpecialOption = 5011;
inline constexpr int kWkCustomPrintSize = 5021;
inline constexpr int kWkSimulation = 5022;
inline constexpr int kWkRGBOverride = 5023;
inline constexpr int kWkColorRendDict = 5024;
inline constexpr int kWkOutProfile = 5025;
inline constexpr int kWkNone = 5036;
inline constexpr int kWkMember = 5037;
inline constexpr int kWkResume = 5038;
inline constexpr int kWkTimeToPrint = 5039;
inline constexpr int kWkEncrypt = 5040;
inline constexpr int kWkOff = 5041;
inline constexpr int kWkFalse = 5057;
inline constexpr int kWkNoUnits = 5058;
inline constexpr int kWkMM = 5059;
inline constexpr int kWkInches = 5060;
inline constexpr int kWkPoints = 5061;
inline constexpr int kWkDeciPoints = 5062;
inline constexpr int kWkCentiPoints = 5063;
inline constexpr int kWkSecPrint = 5065;
inline constexpr int kWkQDNumCopies = 5066;
inline constexpr int kWkNoMin = 5077;
inline constexpr int kWkPPXFlags = 5079;
inline constexpr int kWkNoSetupTxt = 5080;
inline constexpr int kWkLdapServer = 5081;
inline constexpr int kWkLdapPort = 5082;
inline constexpr int kWkLdapEnable = 5083;
inline constexpr int kWkUserAuthPwd = 5084;
inline constexpr int kWkUserAuthName = 5085;
inline constexpr int kWkFor = 5090;
inline constexpr int kWkPageSize = 5095;
inline constexpr int kWkPrintSize = 5096;
inline constexpr int kWkNumCopies = 5132;
inline constexpr int kWkUtf8 = 5134;
inline constexpr int kWkUtf8Version = 5141;
inline constexpr int kWkAesEncrypt = 5150;

struct WellKnownKey {
  int id;                   // 5000 + row index
  const char16_t* keyword;  // the text interned for the id, exactly as written
  const char* symbol;       // the id's symbolic name
};

// The row of id, or null for an id outside 5000 to 5159.
const WellKnownKey* FindWellKnownKey(int id);

}  // namespace model
