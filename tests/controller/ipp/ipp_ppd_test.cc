// The PPD that the IPP controller library fetches: generated for the printer, it builds in
// our configuration and libcups reads it, and the library's lists name its keys and
// options.
#include <cups/ppd.h>

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client/ppd_model.h"
#include "config/cfg_settings_manager.h"
#include "tests/controller/ipp/ipp_test_support.h"

namespace ipp_test {
namespace {

struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};

class IppPpdTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!DnsSd::Get().ready()) GTEST_SKIP() << "no DNS-SD daemon, and none can be started";
    library_ = std::make_unique<Library>(30000);
    ASSERT_TRUE(library_->loaded()) << "cannot load " << BIDI_IPP_LIBRARY;
  }

  intptr_t GetPpd(QDConnectionBlock* block, const std::string& target) {
    const std::u16string path = Utf16(target);
    return library_->api().GetPPD(library_->context(), block, path.c_str());
  }

  std::unique_ptr<Library> library_;
  ScratchDir dir_;
};

// Runs for ippeveprinter as it is and with the attributes of changed.conf.
TEST_P(IppPpdTest, FetchedPpdBuildsAndCarriesTheListedKeys) {
  std::vector<std::string> arguments;
  if (*GetParam() != '\0') arguments = {"-a", FixturePath(GetParam())};
  auto printer = Printer::Start(arguments);
  ASSERT_NE(printer, nullptr);
  QDConnectionBlock block{};
  const std::u16string uri = Utf16(printer->uri());
  ASSERT_GE(library_->api().Connect(library_->context(), uri.c_str(), &block), 0);
  const std::string path = dir_.path() + "/printer.ppd";
  ASSERT_EQ(GetPpd(&block, path), 0);
  const Pairs features = library_->Features(&block);
  const Pairs installables = library_->Installables(&block);
  library_->api().Disconnect(library_->context(), &block);

  // libcups reads it without error.
  ppd_status_t status = PPD_OK;
  int line = 0;
  std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdOpenFile(path.c_str()));
  if (ppd == nullptr) status = ppdLastError(&line);
  ASSERT_NE(ppd, nullptr) << ppdErrorString(status) << " at line " << line;

  // Our configuration builds it, and every pair names one of its keys and one of that
  // key's options, so the service turns the pairs into that PPD's keys. (The PPD's own
  // defaults need not match: the generator always writes Duplex None and quality Normal,
  // while the lists report what the printer does now.)
  const std::u16string path16 = Utf16(path);
  config::CfgSettings* cfg = config::CfgSettingsManager::AcquireConfiguration(path16.c_str());
  ASSERT_NE(cfg, nullptr);
  ASSERT_NE(cfg->GetDefaults(), nullptr) << "the PPD does not build";
  const client::ModelText model = client::ReadModel(*cfg);
  config::CfgSettingsManager::ReleaseConfiguration(path16.c_str(), cfg);
  std::printf("%zu keys, %zu options\n", model.keys.size(), model.optionCount);

  Pairs pairs = features;
  pairs.insert(pairs.end(), installables.begin(), installables.end());
  for (const auto& [name, value] : pairs) {
    const client::KeyText* key = nullptr;
    for (const client::KeyText& k : model.keys) {
      if (k.keyword == "*" + name) key = &k;
    }
    // Resolution is a key of one option when the printer offers a single resolution.
    if (key == nullptr) {
      EXPECT_THAT(name, ::testing::AnyOf("Duplex", "cupsFinishingTemplate")) << "no key";
      continue;
    }
    bool listed = false;
    for (const client::OptionText& option : key->options) listed = listed || option.keyword == value;
    EXPECT_TRUE(listed) << name << " " << value;
    // libcups agrees wherever it sees a user option.
    if (ppd_option_t* option = ppdFindOption(ppd.get(), name.c_str())) {
      EXPECT_NE(ppdFindChoice(option, value.c_str()), nullptr) << name << " " << value;
    }
  }
  // The installables land in the InstallableOptions group, with the reported values as
  // the PPD's defaults.
  for (const auto& [name, value] : installables) {
    ppd_option_t* option = ppdFindOption(ppd.get(), name.c_str());
    ASSERT_NE(option, nullptr) << name;
    EXPECT_STREQ(option->defchoice, value.c_str()) << name;
  }
  // The e-mail readiness and the printer's description have keys of our configuration
  // (the BiDi group), which libcups reads as comments: no option of a print dialog.
  auto keyOf = [&model](const std::string& keyword) -> const client::KeyText* {
    for (const client::KeyText& k : model.keys) {
      if (k.keyword == keyword) return &k;
    }
    return nullptr;
  };
  for (const char* name : {"BIDI_EmailReady", "printer-name", "printer-info", "printer-location",
                           "printer-make-and-model", "printer-state", "printer-state-reasons",
                           "printer-is-accepting-jobs", "queued-job-count", "printer-uuid"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(keyOf(std::string("*") + name), nullptr);
    EXPECT_EQ(ppdFindOption(ppd.get(), name), nullptr);
  }
}

// A printer whose colour mode defaults to "auto" (as IPP Everywhere printers usually do)
// reports the generated PPD's own default colour model, a choice of that key.
TEST_F(IppPpdTest, AutoColourModeIsThePpdsDefaultColourModel) {
  const std::string conf = dir_.path() + "/auto.conf";
  std::ofstream(conf) << "ATTR keyword print-color-mode-supported auto,monochrome,color\n"
                         "ATTR keyword print-color-mode-default auto\n"
                         "ATTR boolean color-supported true\n"
                         "ATTR keyword pwg-raster-document-type-supported sgray_8,srgb_8\n"
                         "ATTR keyword urf-supported CP1,IS1-4,MT1-2-3,RS300-600,SRGB24,W8\n";
  auto printer = Printer::Start({"-a", conf});
  ASSERT_NE(printer, nullptr);
  QDConnectionBlock block{};
  const std::u16string uri = Utf16(printer->uri());
  ASSERT_GE(library_->api().Connect(library_->context(), uri.c_str(), &block), 0);
  const std::string path = dir_.path() + "/auto.ppd";
  ASSERT_EQ(GetPpd(&block, path), 0);
  const std::string colour = ValueOf(library_->Features(&block), "ColorModel");
  library_->api().Disconnect(library_->context(), &block);

  std::unique_ptr<ppd_file_t, PpdCloser> ppd(ppdOpenFile(path.c_str()));
  ASSERT_NE(ppd, nullptr);
  ppd_option_t* option = ppdFindOption(ppd.get(), "ColorModel");
  ASSERT_NE(option, nullptr);
  std::printf("print-color-mode-default auto: ColorModel %s\n", colour.c_str());
  EXPECT_STREQ(colour.c_str(), option->defchoice);
  EXPECT_NE(ppdFindChoice(option, colour.c_str()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Printers, IppPpdTest, ::testing::Values("", "changed.conf"),
                         [](const auto& info) {
                           return std::string(*info.param ? "Changed" : "AsShipped");
                         });

TEST_F(IppPpdTest, NoPpdWithoutSessionOrWritableTarget) {
  QDConnectionBlock block{};
  EXPECT_LT(GetPpd(&block, dir_.path() + "/never.ppd"), 0);
  auto printer = Printer::Start({});
  ASSERT_NE(printer, nullptr);
  const std::u16string uri = Utf16(printer->uri());
  ASSERT_GE(library_->api().Connect(library_->context(), uri.c_str(), &block), 0);
  EXPECT_LT(GetPpd(&block, dir_.path() + "/missing/folder/printer.ppd"), 0);
  EXPECT_LT(GetPpd(&block, ""), 0);
  library_->api().Disconnect(library_->context(), &block);
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

}  // namespace
}  // namespace ipp_test
