// The input plug-ins: disk files through CFileIOPlugIn and module resources through
// CResIOPlugIn, over the extension modules that the test build makes with the mingw-w64
// resource tools (BIDI_TEST_MODULES).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/last_error.h"
#include "platform/resource_module.h"
#include "ppd/file_io_plugin.h"
#include "ppd/funct_io.h"
#include "ppd/res_io_plugin.h"
#include "tests/support_lib/test_data.h"

namespace PPDParser {
namespace {

namespace fs = std::filesystem;

// The tests drive both plug-ins through the same calls, Init, Open, then Read, Write or Seek, then
// Close, and check the result codes and the last error after each step. Some go on to put a
// plug-in under a CFunctIO, where Prepare comes before ReadLine and the stream's state and status
// tell a normal end from a failure. Disk tests work in a temporary folder of their own, while
// resource tests compare what a module delivers with the data files that hold the same text.
constexpr uint16_t kEnglishUs = 0x0409;
constexpr uint16_t kGerman = 0x0407;

// Widens char by char, which is right for ASCII only; the test with other characters spells its
// name as a UTF-16 literal instead.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

std::string ModulePath(const std::string& file) {
  return std::string(BIDI_TEST_MODULES) + "/" + file;
}

// Everything a plug-in delivers from its current position.
std::string ReadRest(CBaseIOPlugIn& plug_in) {
  // The loop ends at the first Read that returns 0, which a closed plug-in also gives, so callers
  // assert Open first. The small chunk makes longer content arrive over several reads.
  std::string out;
  char chunk[64];
  while (uint32_t n = plug_in.Read(chunk, sizeof chunk)) out.append(chunk, n);
  return out;
}

class FileIOPlugInTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ppdio_XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so pattern must be a writable string
    // and is copied to dir_ only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::u16string PathOf(const std::string& name) const { return Wide((dir_ / name).string()); }

  fs::path dir_;
};

// Takes one file through the three modes in turn. Each step relies on the content the one before
// it left: 11 bytes written, then read, then changed in place, then emptied.
TEST_F(FileIOPlugInTest, WriteReadSeek) {
  CFileIOPlugIn file;
  file.Init(PathOf("a.ppd").c_str());
  ASSERT_EQ(file.Open(CBaseIOPlugIn::kModeWrite), 1);  // creates
  EXPECT_EQ(file.Write("hello world", 11), 11u);
  EXPECT_EQ(file.Read(nullptr, 0), 0u);
  ASSERT_EQ(file.Close(), 1);
  EXPECT_EQ(file.Close(), 0);  // not open

  ASSERT_EQ(file.Open(CBaseIOPlugIn::kModeRead), 1);
  char buf[16];
  EXPECT_EQ(file.Read(buf, 5), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(file.Write("x", 1), 0u);  // read only
  ASSERT_EQ(file.Seek(6), 1);
  // Five bytes remain after offset 6 of the 11, so a request for 16 returns a short count and not
  // an error.
  EXPECT_EQ(file.Read(buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "world");
  // Cleared first, so that the end-of-file code below can only come from this Read.
  platform::SetLastError(0);
  EXPECT_EQ(file.Read(buf, sizeof buf), 0u);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_HANDLE_EOF);
  EXPECT_EQ(file.Seek(-1), 0);
  ASSERT_EQ(file.Close(), 1);

  // Read-write mode keeps the existing content: one byte written at offset 0 turns "hello" into
  // "Jello". The Seek is needed because the write left the position at 1.
  ASSERT_EQ(file.Open(CBaseIOPlugIn::kModeReadWrite), 1);
  EXPECT_EQ(file.Write("J", 1), 1u);
  ASSERT_EQ(file.Seek(0), 1);
  EXPECT_EQ(ReadRest(file), "Jello world");
  ASSERT_EQ(file.Close(), 1);

  ASSERT_EQ(file.Open(CBaseIOPlugIn::kModeWrite), 1);  // truncates
  ASSERT_EQ(file.Close(), 1);
  EXPECT_EQ(fs::file_size(dir_ / "a.ppd"), 0u);
}

// Only write mode may create a file, so after each group of refused opens the test checks that
// none has appeared. Modes outside the known three, a null name and a folder are refused too.
TEST_F(FileIOPlugInTest, RefusedOpens) {
  CFileIOPlugIn missing;
  missing.Init(PathOf("missing.ppd").c_str());
  EXPECT_EQ(missing.Open(CBaseIOPlugIn::kModeRead), 0);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing.Open(CBaseIOPlugIn::kModeReadWrite), 0);
  EXPECT_FALSE(fs::exists(dir_ / "missing.ppd"));
  EXPECT_EQ(missing.Open(3), 0);
  EXPECT_EQ(missing.Open(-1), 0);
  EXPECT_FALSE(fs::exists(dir_ / "missing.ppd"));

  CFileIOPlugIn nameless;
  nameless.Init(nullptr);
  EXPECT_EQ(nameless.Open(CBaseIOPlugIn::kModeWrite), 0);

  CFileIOPlugIn directory;
  directory.Init(Wide(dir_.string()).c_str());
  EXPECT_EQ(directory.Open(CBaseIOPlugIn::kModeRead), 0);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
}

// A second Open is refused and also ends the first one, so Read, Seek and Close all return 0
// afterwards. The name given to Init survives this, and a third Open works without another Init.
TEST_F(FileIOPlugInTest, SecondOpenClosesAndFails) {
  std::ofstream(dir_ / "a.ppd") << "data";
  CFileIOPlugIn file;
  file.Init(PathOf("a.ppd").c_str());
  ASSERT_EQ(file.Open(CBaseIOPlugIn::kModeRead), 1);
  EXPECT_EQ(file.Open(CBaseIOPlugIn::kModeRead), 0);
  EXPECT_FALSE(file.is_open());
  char buf[4];
  EXPECT_EQ(file.Read(buf, 4), 0u);
  EXPECT_EQ(file.Seek(0), 0);
  EXPECT_EQ(file.Close(), 0);
  EXPECT_EQ(file.Open(CBaseIOPlugIn::kModeRead), 1);  // usable again
}

TEST_F(FileIOPlugInTest, NamesOf259AndOf260Characters) {
  // Both files exist; the 260-character name starts with the 259-character one, so a
  // name cut short would open the wrong file.
  const fs::path sub = dir_ / std::string(200, 'd');
  fs::create_directory(sub);
  // The 1 is for the separator. For a 17-character temporary folder, sub has 218 characters and
  // base is 219, so 40 letters n give a path of exactly 259. The long subfolder keeps the last
  // part well under the 255 bytes that Linux file systems commonly allow for one name.
  const size_t base = sub.string().size() + 1;
  ASSERT_LT(base, 259u);
  const std::string name259 = std::string(259 - base, 'n');
  std::ofstream(sub / name259) << "259";
  std::ofstream(sub / (name259 + "x")) << "260";

  CFileIOPlugIn ok;
  ok.Init(Wide((sub / name259).string()).c_str());
  ASSERT_EQ(ok.name()->size(), 259u);
  ASSERT_EQ(ok.Open(CBaseIOPlugIn::kModeRead), 1);
  EXPECT_EQ(ReadRest(ok), "259");

  CFileIOPlugIn too_long;
  too_long.Init(Wide((sub / (name259 + "x")).string()).c_str());
  // Init keeps an overlong name whole; the limit is applied by Open, which reports it as an error
  // of its own and not as a missing file.
  ASSERT_EQ(too_long.name()->size(), 260u);
  EXPECT_EQ(too_long.Open(CBaseIOPlugIn::kModeRead), 0);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(too_long.is_open());
}

TEST_F(FileIOPlugInTest, InstancesAndNonAsciiNames) {
  CFileIOPlugIn maker;
  maker.Init(nullptr);
  // PathOf("") yields the folder with its closing separator, so the name can be appended directly.
  const std::u16string name = PathOf("") + u"Pr\u00e9f\u00e9rences \u65e5\u672c.ppd";
  // The maker has no name itself; each instance gets one here. The language differs between writer
  // and reader, yet both reach the same file.
  std::unique_ptr<CBaseFileIOPlugIn> writer = maker.CreateInstance(name.c_str(), kGerman);
  ASSERT_NE(writer, nullptr);
  ASSERT_EQ(writer->Open(CBaseIOPlugIn::kModeWrite), 1);
  EXPECT_EQ(writer->Write("*PPD-Adobe: \"4.3\"\n", 18), 18u);
  writer.reset();  // destruction closes

  // The UTF-8 bytes of the name. The literal is split before the f because a hex escape takes in
  // every hex digit that follows, and f is one.
  EXPECT_TRUE(fs::exists(dir_ / "Pr\xC3\xA9" "f\xC3\xA9rences \xE6\x97\xA5\xE6\x9C\xAC.ppd"));
  std::unique_ptr<CBaseFileIOPlugIn> reader = maker.CreateInstance(name.c_str(), 0);
  // The stream works on the raw pointer, so reader has to outlive it; being declared later, stream
  // is destroyed first.
  CFunctIO stream(reader.get());
  ASSERT_EQ(stream.Prepare(), 1);
  char16_t line[CBaseIO::kStatementLineBytes + 2];
  ASSERT_EQ(stream.ReadLine(line, CBaseIO::kStatementLineBytes, nullptr, 1252), 1);
  EXPECT_EQ(std::u16string(line), u"*PPD-Adobe: \"4.3\"\n");
  EXPECT_EQ(stream.ReadLine(line, CBaseIO::kStatementLineBytes, nullptr, 1252), 0);
  EXPECT_EQ(stream.status(), IO_NO_MORE_DATA);
}

// Prepare returns 1 even though the file could not be opened, so callers must look at state() or
// status(). The status names a failed close: this plug-in's Close returns 0 when nothing is open.
TEST_F(FileIOPlugInTest, MissingFileStreamYieldsNoLine) {
  CFileIOPlugIn file;
  file.Init(PathOf("missing.ppd").c_str());
  CFunctIO stream(&file);
  ASSERT_EQ(stream.Prepare(), 1);
  EXPECT_EQ(stream.state(), StreamState::Failed);
  EXPECT_EQ(stream.status(), IO_CLOSE_FAILED);
  char16_t line[CBaseIO::kStatementLineBytes + 2];
  EXPECT_EQ(stream.ReadLine(line, CBaseIO::kStatementLineBytes, nullptr, 1252), 0);
}

// --- Resources ---

struct ResourceCase {
  const char* module;
  // Type and name are either text or "#" with a decimal number, as in "#300", which stands for a
  // numeric identifier.
  const char16_t* type;
  const char16_t* name;
  uint16_t language;
  std::string expected;  // empty: Open fails
};

TEST(ResIOPlugIn, FindsResources) {
  const std::string en = bidi_test::ReadDataFile("modules/extensions_en.ppd");
  const std::string de = bidi_test::ReadDataFile("modules/extensions_de.ppd");
  // The rows show the lookup rules: names match without regard to case, the wanted language is
  // preferred where it exists, and another language is taken where it does not. An empty resource
  // counts as a failure to open, just like a missing name, type or module.
  const std::vector<ResourceCase> cases = {
      {"extensions64.lan", u"PPD", u"IDR_PPDEXTENSIONS", kEnglishUs, en},
      {"extensions32.lan", u"PPD", u"idr_ppdextensions", 0, en},
      {"bilingual64.lan", u"PPD", u"IDR_PPDEXTENSIONS", kGerman, de},
      {"bilingual64.lan", u"PPD", u"IDR_PPDEXTENSIONS", kEnglishUs, en},
      {"german_only64.lan", u"PPD", u"IDR_PPDEXTENSIONS", kEnglishUs, de},  // any language
      {"extensions64.lan", u"#300", u"#7", kEnglishUs, "numbered"},
      {"extensions64.lan", u"PPD", u"EMPTY", kEnglishUs, ""},  // size 0
      {"extensions64.lan", u"PPD", u"MISSING", kEnglishUs, ""},
      {"extensions64.lan", u"RCDATA", u"IDR_PPDEXTENSIONS", kEnglishUs, ""},
      {"absent.lan", u"PPD", u"IDR_PPDEXTENSIONS", kEnglishUs, ""},
  };
  for (const ResourceCase& c : cases) {
    const std::u16string name(c.name);
    SCOPED_TRACE(std::string(c.module) + " " + std::string(name.begin(), name.end()));
    CResIOPlugIn res;
    res.Init(Wide(ModulePath(c.module)).c_str(), nullptr, c.type, c.name, c.language);
    if (c.expected.empty()) {
      EXPECT_EQ(res.Open(CBaseIOPlugIn::kModeRead), 0);
      EXPECT_FALSE(res.is_open());
      continue;
    }
    ASSERT_EQ(res.Open(CBaseIOPlugIn::kModeRead), 1);
    EXPECT_EQ(ReadRest(res), c.expected);
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_HANDLE_EOF);
    // Reading to the end does not close the plug-in: it can go back and deliver everything but the
    // first byte.
    ASSERT_EQ(res.Seek(1), 1);
    EXPECT_EQ(ReadRest(res), c.expected.substr(1));
    EXPECT_EQ(res.Write("x", 1), 0u);
  }
}

// A failed Open has two forms here. A wrong mode is refused with the module still unloaded, while
// a second Open closes the resource but leaves the module in place for the next one.
TEST(ResIOPlugIn, ReadModeOnlyAndNoSecondOpen) {
  const std::string path = ModulePath("extensions64.lan");
  CResIOPlugIn res;
  res.Init(Wide(path).c_str(), nullptr, u"PPD", u"IDR_PPDEXTENSIONS", kEnglishUs);
  for (int mode : {CBaseIOPlugIn::kModeWrite, CBaseIOPlugIn::kModeReadWrite, 3}) {
    EXPECT_EQ(res.Open(mode), 0);
    EXPECT_EQ(res.module(), nullptr);  // refused before the module was loaded
  }
  char buf[8];
  EXPECT_EQ(res.Read(buf, sizeof buf), 0u);  // closed
  EXPECT_EQ(res.Seek(0), 0);
  ASSERT_EQ(res.Open(CBaseIOPlugIn::kModeRead), 1);
  EXPECT_EQ(res.Open(CBaseIOPlugIn::kModeRead), 0);  // already open: closes and fails
  EXPECT_FALSE(res.is_open());
  // Unlike the file plug-in, this one returns 1 for closing what is already closed; the stream
  // test for a missing resource depends on that.
  EXPECT_EQ(res.Close(), 1);
  EXPECT_EQ(res.Read(buf, sizeof buf), 0u);
  EXPECT_EQ(res.Write("x", 1), 0u);
  ASSERT_EQ(res.Open(CBaseIOPlugIn::kModeRead), 1);  // the loaded module is reused
  EXPECT_EQ(res.Read(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "*%");
}

// The maker holds the path and type but no name, so its own Open fails before loading anything.
// The instance takes both over, loads the module itself and therefore owns it.
TEST(ResIOPlugIn, ModuleFromPathIsReleasedAtCleanup) {
  const std::string path = ModulePath("bilingual64.lan");
  CResIOPlugIn maker;
  maker.Init(Wide(path).c_str(), nullptr, u"PPD", nullptr, 0);
  EXPECT_EQ(maker.Open(CBaseIOPlugIn::kModeRead), 0);  // no name
  EXPECT_EQ(maker.module(), nullptr);

  std::unique_ptr<CBaseFileIOPlugIn> instance = maker.CreateInstance(u"IDR_PPDEXTENSIONS", kGerman);
  // The cast is needed for module() and owns_module(), which are called on the concrete class.
  auto* res = static_cast<CResIOPlugIn*>(instance.get());
  ASSERT_EQ(res->Open(CBaseIOPlugIn::kModeRead), 1);
  EXPECT_TRUE(res->owns_module());
  EXPECT_NE(res->module(), nullptr);
  EXPECT_EQ(ReadRest(*res), bidi_test::ReadDataFile("modules/extensions_de.ppd"));
  res->Close();
  EXPECT_NE(res->module(), nullptr);  // stays loaded until Cleanup
  res->Cleanup();
  EXPECT_EQ(res->module(), nullptr);  // and released (a leak shows under the sanitizers)
}

// A module passed to Init stays the caller's: the instance shares the pointer and does not own it.
// module is declared outside the inner block so that it outlives both plug-ins.
TEST(ResIOPlugIn, BorrowedModuleIsNeverReleased) {
  const std::string path = ModulePath("bilingual64.lan");
  std::unique_ptr<platform::ResourceModule> module = platform::ResourceModule::Load(path);
  ASSERT_NE(module, nullptr);
  {
    CResIOPlugIn maker;
    maker.Init(nullptr, module.get(), u"PPD", nullptr, 0);
    std::unique_ptr<CBaseFileIOPlugIn> instance =
        maker.CreateInstance(u"IDR_PPDEXTENSIONS", kEnglishUs);
    auto* res = static_cast<CResIOPlugIn*>(instance.get());
    EXPECT_EQ(res->module(), module.get());
    ASSERT_EQ(res->Open(CBaseIOPlugIn::kModeRead), 1);
    EXPECT_FALSE(res->owns_module());
    EXPECT_EQ(ReadRest(*res), bidi_test::ReadDataFile("modules/extensions_en.ppd"));
  }  // both plug-ins cleaned up
  // The module still works (a release would show as a use after free under the
  // sanitizers).
  std::span<const uint8_t> data;
  // Asks for German although the instance read English, so this is a fresh lookup in the module.
  EXPECT_TRUE(module->Find(platform::ResourceId::Name(u"PPD"),
                           platform::ResourceId::Name(u"IDR_PPDEXTENSIONS"), kGerman, &data));
}

TEST(ResIOPlugIn, LinesThroughAStream) {
  CResIOPlugIn res;
  res.Init(Wide(ModulePath("extensions64.lan")).c_str(), nullptr, u"PPD", u"IDR_PPDEXTENSIONS",
           kEnglishUs);
  CFunctIO stream(&res);
  ASSERT_EQ(stream.Prepare(), 1);
  std::u16string joined;
  char16_t line[CBaseIO::kStatementLineBytes + 2];
  while (stream.ReadLine(line, CBaseIO::kStatementLineBytes, nullptr, 1252)) joined += line;
  EXPECT_EQ(stream.status(), IO_NO_MORE_DATA);
  // Equality of the joined text shows that ReadLine drops nothing between lines and keeps their
  // endings. The expected side is widened byte by byte, so the data file must stay ASCII.
  EXPECT_EQ(joined, Wide(bidi_test::ReadDataFile("modules/extensions_en.ppd")));
}

TEST(ResIOPlugIn, MissingResourceStreamYieldsNoLine) {
  // The resource plug-in accepts the stream's second Close, so the stream is usable but
  // has no buffer; it reads nothing and ends.
  CResIOPlugIn res;
  res.Init(Wide(ModulePath("extensions64.lan")).c_str(), nullptr, u"PPD", u"MISSING", 0);
  CFunctIO stream(&res);
  ASSERT_EQ(stream.Prepare(), 1);
  EXPECT_EQ(stream.state(), StreamState::Usable);
  EXPECT_EQ(stream.status(), IO_OK);
  char16_t line[CBaseIO::kStatementLineBytes + 2];
  EXPECT_EQ(stream.ReadLine(line, CBaseIO::kStatementLineBytes, nullptr, 1252), 0);
  // Prepare left IO_OK behind, so a missing resource first shows in the status after a ReadLine,
  // not before it.
  EXPECT_NE(stream.status(), IO_OK);
}

}  // namespace
}  // namespace PPDParser
