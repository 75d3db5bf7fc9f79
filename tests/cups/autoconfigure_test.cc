// What the AutoConfigure filter reads from CUPS: the command file, the device URI and the
// PPD's controller library.
#include "cups/autoconfigure.h"

#include <string>

#include <gtest/gtest.h>

namespace bidicups {
namespace {

// The first line decides whether the job is a command file: without it the result is kNone, even
// if AutoConfigure follows. AutoConfigure wins wherever it stands, and other keeps the first word
// of the first different command, so "Clean all" gives "Clean". Names must match whole, which
// makes AutoConfigureX just another command.
TEST(AutoConfigure, ReadsTheCommandFile) {
  struct Case {
    std::string job;
    JobCommand command;
    std::string other;
  };
  const Case cases[] = {
      {"#CUPS-COMMAND\nAutoConfigure\n", JobCommand::kAutoConfigure, ""},
      {"#CUPS-COMMAND\r\n# a comment\r\n  AutoConfigure  \r\n", JobCommand::kAutoConfigure, ""},
      {"#CUPS-COMMAND\nClean all\nAutoConfigure", JobCommand::kAutoConfigure, "Clean"},
      {"#CUPS-COMMAND\nPrintSelfTestPage\n", JobCommand::kOther, "PrintSelfTestPage"},
      {"#CUPS-COMMAND\n", JobCommand::kOther, ""},
      {"%!PS-Adobe-3.0\nAutoConfigure\n", JobCommand::kNone, ""},
      {"", JobCommand::kNone, ""},
      {"#CUPS-COMMAND\nAutoConfigureX\nBad\x01\n", JobCommand::kOther, "AutoConfigureX"},
  };
  for (const Case& c : cases) {
    std::string other;
    EXPECT_EQ(ReadJobCommand(c.job, &other), c.command) << c.job;
    EXPECT_EQ(other, c.other) << c.job;
  }
}

TEST(AutoConfigure, AddressFromDeviceUri) {
  struct Case {
    const char* uri;
    bool ipp_only;
    const char* address;  // null: refused
  };
  const Case cases[] = {
      {"ipp://127.0.0.1:8631/ipp/print?snmp=false", true, "ipp://127.0.0.1:8631/ipp/print"},
      {"ipps://printer.local/ipp/print#x", true, "ipps://printer.local/ipp/print"},
      {"ipp://[::1]:631/ipp/print", true, "ipp://[::1]:631/ipp/print"},
      {"socket://10.0.0.1:9100", true, nullptr},
      {"socket://10.0.0.1:9100", false, "socket://10.0.0.1:9100"},
      {"usb://Maker/Model?serial=1", true, nullptr},
      {"ipp://", true, nullptr},
      {"", true, nullptr},
      {"ipp://host/ipp/print x", true, nullptr},
      {"ipp://host/\n", true, nullptr},
      {"file:/etc/passwd", false, nullptr},
  };
  for (const Case& c : cases) {
    std::string address, why;
    const bool ok = AddressFromDeviceUri(c.uri, c.ipp_only, &address, &why);
    EXPECT_EQ(ok, c.address != nullptr) << c.uri;
    if (ok) {
      EXPECT_EQ(address, c.address);
    } else {
      // A refusal has to come with a reason.
      EXPECT_FALSE(why.empty()) << c.uri;
    }
  }
}

// The result is "ipp" both when the keyword is absent and when its value is refused; why alone
// tells the two apart, being empty in the first case. Paths and other libraries' names are
// refused, as is a value with a stray quote in it.
TEST(AutoConfigure, LibraryFromPpdTakesInstalledControllersOnly) {
  std::string why;
  EXPECT_EQ(LibraryFromPpd("*PPD-Adobe: \"4.3\"\n", &why), "ipp");
  EXPECT_TRUE(why.empty());
  EXPECT_EQ(LibraryFromPpd("*PPD-Adobe: \"4.3\"\n*bidiControllerLibrary: \"sim\"\r\n", &why), "sim");
  EXPECT_TRUE(why.empty());
  for (const char* refused : {"/tmp/evil.so", "../libbidi-sim.so", "libc.so.6", "\"sim"}) {
    const std::string ppd = std::string("*bidiControllerLibrary: \"") + refused + "\"\n";
    EXPECT_EQ(LibraryFromPpd(ppd, &why), "ipp") << refused;
    EXPECT_NE(why.find("not an installed controller"), std::string::npos) << refused;
  }
}

}  // namespace
}  // namespace bidicups
