/*
 * Maps a fixed range of numeric ids to keyword rows by plain indexing, so a lookup takes two
 * comparisons and a subtraction instead of a search. That works only while a row's position and
 * the id written in it agree, so compile-time checks guard the table: one walks the rows and
 * compares each id with its index, the other ties the header's named constants to the texts they
 * stand for. Both are settled before the program runs, which lets FindWellKnownKey index without
 * looking at the stored id. Nothing here is written at run time, so calls need no order and no
 * lock.
 */
#include "model/well_known_keys.h"

#include <array>
#include <string_view>

namespace model {
namespace {

// A new row goes at the end with the next id, and kWellKnownKeyCount rises with it. Too many rows
// do not compile; with too few, the array fills its tail with rows of id 0 and null texts, which
// RowsInIdOrder rejects. Case and prefix matter in keywords: "Yes" (5026) and "YES" (5098) are
// separate rows, as are "LDAP_server" (5028) and "*LDAP_server" (5081). A symbol cannot be derived
// from its keyword, as "*QDFor" with QD_PROP_LDAPNAME shows, so both are spelled out.
constexpr std::array<WellKnownKey, kWellKnownKeyCount> kTable = {{
    {5000, u"*QD_TRUE_TYPE_SETTING", "QD_PROP_TRUE_TYPE_SETTING"},
    {5001, u"*QD_TRUE_TYPE_DOWNLOAD", "QD_PROP_TRUE_TYPE_DOWNLOAD"},
    {5002, u"*QDBookMargin", "QD_PROP_BOOKLET_MARGIN"},
    {5003, u"*QDBookMarginFloatPoints", "QD_PROP_BOOKLET_MARGIN_FLOAT"},
    {5004, u"*QDScale", "QD_LOCAL_PROP_SCALE"},
    {5005, u"*QDSpineUnit", "QD_LOCAL_PROP_SPINE_UNIT"},
    {5006, u"*QDBookSpine", "QD_LOCAL_PROP_SPINE"},
    {5007, u"*QD_WATERMARK", "QD_PROP_WATERMARK"},
    {5008, u"*QD_WatermarkStr", "QD_PROP_WATERMARKSTR"},
    {5009, u"*QDMixedMedia", "QD_PROP_QDMIXEDMEDIA"},
    {5010, u"*%OutputFormat", "QD_PROP_PSOUTPUTFORMAT"},
    {5011, u"*KVRSpecialOption", "QD_PROP_SPECIALOPTION"},
    {5012, u"*%PSErrorHandler", "QD_PROP_PSERRORHANDLER"},
    {5013, u"*%OutputPSLevel", "QD_PROP_PSLANGLEVEL"},
    {5014, u"*%TTDownloadFormat", "QD_PROP_PSSENDTTAS"},
    {5015, u"*!dmTTOption", "QD_PROP_PSTTFONTSETTING"},
    {5016, u"*TwoWayComm", "QD_PROP_TWOWAYCOMM"},
    {5017, u"*UpdateTarn", "QD_PROP_UPDATETARN"},
    {5018, u"*EnableEmail", "QD_PROP_ENABLEEMAIL"},
    {5019, u"*KVREmailAddress", "QD_PROP_EMAILADDR"},
    {5020, u"*KVRIPAddress", "QD_PROP_IDADDR"},
    {5021, u"*CustomPrintSize", "QD_PROP_UICUSTOMPRINTSIZE"},
    {5022, u"*~QDSimulation", "QD_PROP_BIDI_QDSimulation"},
    {5023, u"*~QDRGBOverride", "QD_PROP_BIDI_QDRGBOverride"},
    {5024, u"*~QDColorRendDict", "QD_PROP_BIDI_QDColorRendDict"},
    {5025, u"*~QDOutProfile", "QD_PROP_BIDI_QDOutProfile"},
    {5026, u"Yes", "QD_PROP_YES"},
    {5027, u"*BIDI_EmailReady", "QD_PROP_BIDI_EMAILREADY"},
    {5028, u"LDAP_server", "QD_PROP_LDAP_SERVER"},
    {5029, u"LDAP_port", "QD_PROP_LDAP_PORT"},
    {5030, u"LDAP_enable", "QD_PROP_LDAP_ENABLE"},
    {5031, u"EPS", "QD_PROP_EPS"},
    {5032, u"DMTT_BITMAP", "QD_PROP_DMTT_BITMAP"},
    {5033, u"DMTT_DOWNLOAD", "QD_PROP_DMTT_DOWNLOAD"},
    {5034, u"DMTT_DOWNLOAD_OUTLINE", "QD_PROP_DMTT_DOWNLOAD_OUTLINE"},
    {5035, u"DMTT_SUBDEV", "QD_PROP_DMTT_SUBDEV"},
    {5036, u"None", "QD_PROP_NONE"},
    {5037, u"Member", "QD_PROP_MEMBERFLAG"},
    {5038, u"Resume", "QD_PROP_RESUMEFLAG"},
    {5039, u"TimeToPrint", "QD_PROP_TIMETOPRINT"},
    {5040, u"Encrypt", "QD_PROP_ENCRYPTFLAG"},
    {5041, u"Off", "QD_PROP_OFF"},
    {5042, u"TwoUp", "QD_RIP_SADDLELEFT"},
    {5043, u"TwoUpRight", "QD_RIP_SADDLERIGHT"},
    {5044, u"TwoUpTop", "QD_RIP_SADDLETOP"},
    {5045, u"NestSaddleL", "QD_RIP_NESTEDLEFT"},
    {5046, u"NestSaddleT", "QD_RIP_NESTEDTOP"},
    {5047, u"NestSaddleR", "QD_RIP_NESTEDRIGHT"},
    {5048, u"Perfect", "QD_RIP_PERFECTLEFT"},
    {5049, u"PerfectRight", "QD_RIP_PERFECTRIGHT"},
    {5050, u"PerfectTop", "QD_RIP_PERFECTTOP"},
    {5051, u"WrapCoverBookL", "QD_RIP_WRAPCOVERLEFT"},
    {5052, u"WrapCoverBookR", "QD_RIP_WRAPCOVERRIGHT"},
    {5053, u"WrapCoverBookT", "QD_RIP_WRAPCOVERTOP"},
    {5054, u"Speed", "QD_RIP_SPEED"},
    {5055, u"Double", "QD_RIP_DOUBLE"},
    {5056, u"True", "QD_PROP_TRUE"},
    {5057, u"False", "QD_PROP_FALSE"},
    {5058, u"No Units", "QD_PROP_NOUNITS"},
    {5059, u"MM", "QD_PROP_MMS"},
    {5060, u"Inches", "QD_PROP_INCHES"},
    {5061, u"Points", "QD_PROP_POINTS"},
    {5062, u"DeciPoints", "QD_PROP_DECIPOINTS"},
    {5063, u"CentiPoints", "QD_PROP_CENTIPOINTS"},
    {5064, u"No", "QD_PROP_NO"},
    {5065, u"SecPrint", "QD_PROP_SECPRINTFLAG"},
    {5066, u"*QD_NUMCOPIES", "QD_NUMCOPIES"},
    {5067, u"*!dmOrientation", "QD_PROP_DMORIENTATION"},
    {5068, u"Portrait", "QD_PROP_PORT"},
    {5069, u"Landscape", "QD_PROP_LAND"},
    {5070, u"*LandscapeOrientation", "QD_PROP_LANDSCAPEORIENTATION"},
    {5071, u"Plus90", "QD_PROP_PLUS90"},
    {5072, u"Minus90", "QD_PROP_MINUS90"},
    {5073, u"*KVRPropPage", "QD_PROP_KVRPROPPAGE"},
    {5074, u"QDPPPostscript", "QD_PROP_QDPPPOSTSCRIPT"},
    {5075, u"QDPPInstallableOptions", "QD_PROP_QDPPINSTALLABLEOPTIONS"},
    {5076, u"QDPPTarnPrint", "QD_PROP_QDPPTARNPRINT"},
    {5077, u"NoMin", "QD_PROP_NOMIN"},
    {5078, u"*KVRFlags", "QD_PROP_KVRFLAGS"},
    {5079, u"*PPXFlags", "QD_PROP_PPXFLAGS"},
    {5080, u"NoSetupTxt", "QD_PROP_NOSETUPTXT"},
    {5081, u"*LDAP_server", "QD_PROP_LDAPSERVER"},
    {5082, u"*LDAP_port", "QD_PROP_LDAPPORT"},
    {5083, u"*LDAP_enable", "QD_PROP_LDAPENABLE"},
    {5084, u"*QDUserAuthPwd", "QD_PROP_QDUSERAUTHPWD"},
    {5085, u"*QDUserAuthName", "QD_PROP_QDUSERAUTHNAME"},
    {5086, u"*JPUserAuthWindows", "QD_PROP_JPUSERAUTHWINDOWS"},
    {5087, u"*JPUserAuthGuest", "QD_PROP_JPUSERAUTHGUEST"},
    {5088, u"*KVRAuthenticateWithLDAP", "QD_PROP_SPECIAL_OPN_LDAP"},
    {5089, u"*QDUserAuthTag", "QD_PROP_QDUserAuthTag"},
    {5090, u"*QDFor", "QD_PROP_LDAPNAME"},
    {5091, u"*JPUserAuthSave", "QD_PROP_JPUSERAUTHSAVE"},
    {5092, u"*LDAPSaveUName", "QD_PROP_LDAPSAVEUNAME"},
    {5093, u"*QDOrientation", "QD_PROP_QDORIENTATION"},
    {5094, u"QDPPDocSettings", "QD_PROP_QDPPDOCSETTINGS"},
    {5095, u"*PageSize", "QD_PROP_PAGESIZE"},
    {5096, u"*QDPrintSize", "QD_PROP_QDPRINTSIZE"},
    {5097, u"SameAsPageSize", "QD_PROP_SAMEASPAGESIZE"},
    {5098, u"YES", "QD_PROP_LDAPYES"},
    {5099, u"NO", "QD_PROP_LDAPNO"},
    {5100, u"*UseSpecialAlgorithm", "QD_PROP_USESPECIALALGORITHM"},
    {5101, u"2", "QD_PROP_TWO"},
    {5102, u"*QDUserName", "QD_PROP_QDCOPIERAUTHNAME"},
    {5103, u"*QDUserAccessCode", "QD_PROP_QDCOPIERAUTHPASSWD"},
    {5104, u"*CopierUserAuth", "QD_PROP_COPIERUSERAUTH"},
    {5105, u"*KVRDomainTag", "QD_PROP_KVRDOMAINTAG"},
    {5106, u"*QDJobMonitor", "QD_PROP_QDJOBMONITOR"},
    {5107, u"*UpdatedProps", "QD_PROP_UPDATEDPROPS"},
    {5108, u"*email", "QD_PROP_QDPSREMAILADDR"},
    {5109, u"*QDUseDefaultSettings", "QD_PROP_QDUSEDEFAULTSETTINGS"},
    {5110, u"*QDMMInUse", "QD_PROP_QDMMINUSE"},
    {5111, u"QDPPAbout", "QD_PROP_QDPPABOUT"},
    {5112, u"*QDVersion", "QD_PROP_VERSION"},
    {5113, u"*QDDRVServerName", "QD_PROP_QDDRVSERVERNAME"},
    {5114, u"*QDDRVServerVersion", "QD_PROP_QDDRVSERVERVERSION"},
    {5115, u"*productfamily", "QD_PROP_PRODUCTFAMILY"},
    {5116, u"*operatingsystem", "QD_PROP_OPERATINGSYSTEM"},
    {5117, u"*pclsupport", "QD_PROP_PCLSUPPORT"},
    {5118, u"*postscriptsupport", "QD_PROP_POSTSCRIPTSUPPORT"},
    {5119, u"*Huewell", "QD_PROP_HUEWELL"},
    {5120, u"*QDDRVDiskSpace", "QD_PROP_QDDRVDISKSPACE"},
    {5121, u"*QDDRVMemory", "QD_PROP_QDDRVMEMORY"},
    {5122, u"*QDServerInfo", "QD_PROP_QDSERVERINFO"},
    {5123, u"*QDAboutURL", "QD_PROP_QDABOUTURL"},
    {5124, u"*%Mirroring", "QD_PROP_MIRRORING"},
    {5125, u"*%Negative", "QD_PROP_NEGATIVE"},
    {5126, u"NotAvailable", "QD_PROP_NOTAVAILABLE"},
    {5127, u"*QD_WATERMARK_FIRSTPAGEONLY", "QD_PROP_WATERMARK_FIRSTPAGEONLY"},
    {5128, u"Dynamic", "QD_PROP_DYNAMICFLAG"},
    {5129, u"*%CustomPageSize", "QD_PROP_PSCUSTOMPAGESIZE"},
    {5130, u"**CustomPageSize", "QD_PROP_KVRCUSTOMPAGESIZE"},
    {5131, u"CustomPageSize", "QD_PROP_CUSTOMPAGESIZE"},
    {5132, u"*num copies", "QD_PROP_JPNUMCOPIES"},
    {5133, u"*QDUserRotate180", "QD_PROP_QDUSERROTATE180"},
    {5134, u"UTF8", "QD_PROP_UTF8"},
    {5135, u"*QDBillingCode", "QD_PROP_BILLING_CODE"},
    {5136, u"*QDClientJobID", "QD_PROP_CLIENT_JOBID"},
    {5137, u"*QDShowJobMonitor", "QD_PROP_SHOW_QDJOBMONITOR"},
    {5138, u"*PresetName", "QD_PROP_PRESETNAME"},
    {5139, u"*PresetTimestampModified", "QD_PROP_PRESETMODIFYTIME"},
    {5140, u"*PresetType", "QD_PROP_PRESETTYPE"},
    {5141, u"*QDUTF8_Version", "QD_PROP_UTF8_VERSION"},
    {5142, u"3", "QD_PROP_VERSION_THREE"},
    {5143, u"1", "QD_PROP_VERSION_ONE"},
    {5144, u"*QDDrvOrientation", "QD_PROP_DRV_ORIENTATION"},
    {5145, u"*QDDrvMirror", "QD_PROP_DRV_MIRROR"},
    {5146, u"*QDDrvNegative", "QD_PROP_DRV_NEGATIVE"},
    {5147, u"*QDRemoveInstOptionsPopup", "QD_PROP_REMOVE_INST_OPTIONS_POPUP"},
    {5148, u"*QDShowDocumentSizeUI", "QD_PROP_REMOVE_DRVDOCSETTINGS_TAB"},
    {5149, u"*QDDefaultBiDiStateOff", "QD_PROP_DEFAULT_BIDI_STATE_OFF"},
    {5150, u"AESEncrypt", "QD_PROP_AESENCRYPTFLAG"},
    {5151, u"*!dmDuplex", "QD_PROP_DMDUPLEX"},
    {5152, u"*QDDuplex", "QD_PROP_DUPLEX"},
    {5153, u"TopTop", "QD_PROP_TOPTOP"},
    {5154, u"TopBottom", "QD_PROP_TOPBOTTOM"},
    {5155, u"*QDColorMode", "QD_PROP_COLORMODE"},
    {5156, u"Grayscale", "QD_PROP_GRAYSCALE"},
    {5157, u"CMYK", "QD_PROP_CMYK"},
    {5158, u"*Duplex", "QD_PROP_CORE_DUPLEX"},
    {5159, u"4", "QD_PROP_VERSION_FOUR"},
}};

// The lookup trusts row n to hold id 5000 + n; check that once, at compile time.
constexpr bool RowsInIdOrder() {
  // The bound is the declared count, not the number of rows written out, so rows left off the end
  // are visited too. They hold id 0, which matches no index, since the smallest id expected is
  // 5000.
  for (int row = 0; row < kWellKnownKeyCount; ++row) {
    // One misplaced row is enough to fail. If the row of 5003 were deleted, index 3 would hold
    // 5004 where 5003 is expected; swapping the two rows is caught at the same index. Without this
    // test, lookups behind such a gap would return the next row's keyword.
    if (kTable[row].id != kFirstWellKnownKey + row) return false;
  }
  // Reaching this point means that index 0 holds 5000 and index 159 holds 5159, with no gap or
  // duplicate between them: the same span that FindWellKnownKey accepts.
  return true;
}
// This proves the ids only. Two keywords exchanged between rows whose ids stay put would still
// pass here; the assertion on Names catches that, for the rows that have a named constant.
static_assert(RowsInIdOrder());

// Each named id stands for the keyword its name says.
constexpr bool Names(int id, std::u16string_view keyword) {
  // The row is picked by position, so this speaks about the right id only because RowsInIdOrder
  // holds. The string view makes the comparison one of contents, case and length included;
  // comparing two pointers would ask whether the literals share an address. For 5002 the index is
  // 2, and the text there is "*QDBookMargin". An id outside the table would index past the array,
  // which is not a constant expression, so the assertion below would not compile.
  return kTable[id - kFirstWellKnownKey].keyword == keyword;
}
// The list is kept by hand: a constant added to the header is checked only once it has a line
// here. Rows without a constant, such as 5000, are not covered, so a changed keyword there goes
// unnoticed. Similar texts are where a wrong number is easiest to miss: kWkLdapServer is 5081,
// with the asterisk, not 5028, and kWkNumCopies (5132, "*num copies") differs from kWkQDNumCopies
// (5066, "*QD_NUMCOPIES").
static_assert(Names(kWkBookMargin, u"*QDBookMargin") &&
              Names(kWkScale, u"*QDScale") &&
              Names(kWkBookSpine, u"*QDBookSpine") &&
              Names(kWkWatermarkStr, u"*QD_WatermarkStr") &&
              Names(kWkSpecialOption, u"*KVRSpecialOption") &&
              Names(kWkCustomPrintSize, u"*CustomPrintSize") &&
              Names(kWkSimulation, u"*~QDSimulation") &&
              Names(kWkRGBOverride, u"*~QDRGBOverride") &&
              Names(kWkColorRendDict, u"*~QDColorRendDict") &&
              Names(kWkOutProfile, u"*~QDOutProfile") &&
              Names(kWkNone, u"None") &&
              Names(kWkMember, u"Member") &&
              Names(kWkResume, u"Resume") &&
              Names(kWkTimeToPrint, u"TimeToPrint") &&
              Names(kWkEncrypt, u"Encrypt") &&
              Names(kWkOff, u"Off") &&
              Names(kWkFalse, u"False") &&
              Names(kWkNoUnits, u"No Units") &&
              Names(kWkMM, u"MM") &&
              Names(kWkInches, u"Inches") &&
              Names(kWkPoints, u"Points") &&
              Names(kWkDeciPoints, u"DeciPoints") &&
              Names(kWkCentiPoints, u"CentiPoints") &&
              Names(kWkSecPrint, u"SecPrint") &&
              Names(kWkQDNumCopies, u"*QD_NUMCOPIES") &&
              Names(kWkNoMin, u"NoMin") &&
              Names(kWkPPXFlags, u"*PPXFlags") &&
              Names(kWkNoSetupTxt, u"NoSetupTxt") &&
              Names(kWkLdapServer, u"*LDAP_server") &&
              Names(kWkLdapPort, u"*LDAP_port") &&
              Names(kWkLdapEnable, u"*LDAP_enable") &&
              Names(kWkUserAuthPwd, u"*QDUserAuthPwd") &&
              Names(kWkUserAuthName, u"*QDUserAuthName") &&
              Names(kWkFor, u"*QDFor") &&
              Names(kWkPageSize, u"*PageSize") &&
              Names(kWkPrintSize, u"*QDPrintSize") &&
              Names(kWkNumCopies, u"*num copies") &&
              Names(kWkUtf8, u"UTF8") &&
              Names(kWkUtf8Version, u"*QDUTF8_Version") &&
              Names(kWkAesEncrypt, u"AESEncrypt"));

}  // namespace

// The result points into the static table, so it stays valid for the whole run, must not be freed,
// and is the same pointer for each call with the same id. An id outside the range is an ordinary
// case answered with null, so a caller with an arbitrary number has to test the result before
// reading the keyword.
const WellKnownKey* FindWellKnownKey(int id) {
  // Compared before subtracting: id - 5000 overflows for ids near INT_MIN.
  if (id < kFirstWellKnownKey || id >= kFirstWellKnownKey + kWellKnownKeyCount) return nullptr;
  // The range test leaves an index from 0 to 159: 5000 gives row 0, 5095 gives row 95
  // ("*PageSize") and 5159 gives row 159, while 4999 and 5160 have already returned null.
  return &kTable[id - kFirstWellKnownKey];
}

}  // namespace model
