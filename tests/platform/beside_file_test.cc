// Files beside a printer description: which may be read (owner, kind, no link), how a
// new one is made closed from its first byte, and the one spelling of a folder entry.
#include "platform/beside_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/last_error.h"
#include "tests/platform/other_user.h"

namespace platform {
namespace {

class Scratch {
 public:
  Scratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "bidi-beside-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Scratch() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
    return File(name);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string ReadAll(FileHandle file) {
  char buffer[64];
  uint32_t read = 0;
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &read));
  return std::string(buffer, read);
}

TEST(BesideFile, OnlyRegularFilesReachedWithoutALinkAreOpened) {
  Scratch dir;
  const std::string file = dir.Write("c.PBJ", "cache");
  ASSERT_EQ(symlink(file.c_str(), dir.File("link.PBJ").c_str()), 0);
  ASSERT_EQ(mkfifo(dir.File("fifo.PBJ").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("dir.PBJ"));
  struct Case {
    std::string name;
    BesideFile state;
  };
  const Case cases[] = {
      {"c.PBJ", BesideFile::kUsable},
      {"none.PBJ", BesideFile::kAbsent},
      {"link.PBJ", BesideFile::kSymbolicLink},
      {"fifo.PBJ", BesideFile::kNotRegular},  // opened without waiting for a writer
      {"dir.PBJ", BesideFile::kNotRegular},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BesideFile state = BesideFile::kUsable;
    uint32_t owner = 12345;
    const FileHandle handle = OpenBesideFile(dir.File(c.name), geteuid(), &state, &owner);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(handle != kInvalidFileHandle, c.state == BesideFile::kUsable);
    if (handle != kInvalidFileHandle) {
      EXPECT_EQ(owner, geteuid());
      EXPECT_EQ(ReadAll(handle), "cache");
      CloseFile(handle);
    }
    // The name alone is judged the same way.
    EXPECT_EQ(ExamineBesideFile(dir.File(c.name), geteuid(), &owner), c.state);
  }
}

// A file of another user is trusted only when that user owns the description too.
TEST(BesideFile, FilesOfAnotherUserAreTrustedOnlyForThatUsersDescription) {
  if (!bidi_test::CanActAsOtherUser()) GTEST_SKIP() << "needs root to give a file away";
  Scratch dir;
  const std::string file = dir.Write("c.PBJ", "cache");
  ASSERT_EQ(chown(file.c_str(), bidi_test::kOtherUser, bidi_test::kOtherUser), 0);
  struct Case {
    uint32_t descriptionOwner;
    BesideFile state;
  };
  // Root's own description, and that of a third user: the file is not theirs. (The
  // process is root, whose files are trusted anyway, so "this process's user" is root.)
  for (const Case& c : {Case{0, BesideFile::kForeignOwner}, Case{4242, BesideFile::kForeignOwner},
                        Case{bidi_test::kOtherUser, BesideFile::kUsable}}) {
    SCOPED_TRACE(c.descriptionOwner);
    BesideFile state = BesideFile::kAbsent;
    uint32_t owner = 0;
    const FileHandle handle = OpenBesideFile(file, c.descriptionOwner, &state, &owner);
    EXPECT_EQ(state, c.state);
    EXPECT_EQ(owner, bidi_test::kOtherUser);
    EXPECT_EQ(handle != kInvalidFileHandle, c.state == BesideFile::kUsable);
    if (handle != kInvalidFileHandle) CloseFile(handle);
    EXPECT_EQ(ExamineBesideFile(file, c.descriptionOwner, &owner), c.state);
  }
  EXPECT_TRUE(IsTrustedOwner(0, 4242));
  EXPECT_TRUE(IsTrustedOwner(geteuid(), 4242));
}

TEST(BesideFile, NewFilesHaveTheirModeFromTheStart) {
  Scratch dir;
  const mode_t mask = umask(022);
  for (const uint32_t mode : {0600u, 0640u, 0644u, 0400u}) {
    SCOPED_TRACE(mode);
    const std::string path = dir.File("new" + std::to_string(mode));
    const FileHandle handle = CreateNewFile(path, mode);
    ASSERT_NE(handle, kInvalidFileHandle);
    struct stat info;
    // Before anything is written, the mode is the final one.
    ASSERT_EQ(fstat(handle, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    uint32_t written = 0;
    EXPECT_TRUE(WriteFile(handle, "x", 1, &written));
    CloseFile(handle);
  }
  umask(mask);
}

TEST(BesideFile, NewFilesNeverReuseANameOrFollowALink) {
  Scratch dir;
  const std::string existing = dir.Write("old", "kept");
  const std::string target = dir.Write("target", "kept");
  ASSERT_EQ(symlink(target.c_str(), dir.File("link").c_str()), 0);
  for (const std::string& name : {std::string("old"), std::string("link")}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(CreateNewFile(dir.File(name), 0600), kInvalidFileHandle);
  }
  std::ifstream old(existing), linked(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "kept");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(linked), {}), "kept");
}

TEST(File, CanonicalEntryPathIsOneSpellingPerEntry) {
  Scratch dir;
  std::filesystem::create_directory(dir.File("d"));
  dir.Write("d/x.ppd", "x");
  ASSERT_EQ(symlink(dir.File("d").c_str(), dir.File("dlink").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("d/x.ppd").c_str(), dir.File("d/y.ppd").c_str()), 0);
  std::string expected;
  ASSERT_TRUE(CanonicalEntryPath(dir.File("d/x.ppd"), &expected));
  EXPECT_EQ(expected, std::filesystem::canonical(dir.File("d/x.ppd")).string());
  for (const std::string& spelling :
       {dir.File("d/./x.ppd"), dir.path() + "//d//x.ppd", dir.File("d/../d/x.ppd"),
        dir.File("dlink/x.ppd"), dir.File("./d/x.ppd")}) {
    std::string canonical;
    EXPECT_TRUE(CanonicalEntryPath(spelling, &canonical)) << spelling;
    EXPECT_EQ(canonical, expected) << spelling;
  }
  // A link in the entry's own place stays itself; a missing file of a real folder has a
  // spelling too.
  std::string canonical;
  ASSERT_TRUE(CanonicalEntryPath(dir.File("dlink/y.ppd"), &canonical));
  EXPECT_EQ(canonical, expected.substr(0, expected.size() - 5) + "y.ppd");
  EXPECT_TRUE(CanonicalEntryPath(dir.File("d/missing.ppd"), &canonical));
  for (const std::string& refused :
       {dir.File("nofolder/x.ppd"), dir.File("d/"), dir.File("d/.."), std::string()}) {
    EXPECT_FALSE(CanonicalEntryPath(refused, &canonical)) << refused;
  }
}

}  // namespace
}  // namespace platform
