#include "platform/runtime_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

using platform::RuntimeDirectoryPathFor;

// A scratch folder, removed at the end of the test.
class RuntimeDirTest : public ::testing::Test {
 protected:
  RuntimeDirTest() {
    char pattern[] = "/tmp/bidi-runtime-test-XXXXXX";
    root_ = mkdtemp(pattern);
  }
  ~RuntimeDirTest() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  std::string root_;
};

// Which folder a process finds, for the user folders that the login manager may have made.
TEST_F(RuntimeDirTest, EveryProcessOfTheUserFindsTheSameFolder) {
  const uid_t uid = geteuid();
  const std::string users = root_ + "/run-user";
  const std::string mine = users + "/" + std::to_string(uid);
  const std::string tmp = "/tmp/bidi-" + std::to_string(uid);
  ASSERT_EQ(mkdir(users.c_str(), 0755), 0);

  // No user folder: the shared fallback.
  EXPECT_EQ(RuntimeDirectoryPathFor(nullptr, users, uid), tmp);
  // The user's own folder.
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  EXPECT_EQ(RuntimeDirectoryPathFor(nullptr, users, uid), mine + "/bidi");
  EXPECT_EQ(RuntimeDirectoryPathFor("", users, uid), mine + "/bidi");
  // $BIDI_RPC_DIR wins.
  EXPECT_EQ(RuntimeDirectoryPathFor("/x/y", users, uid), "/x/y");
  // A user folder that others may write to, or one of another user, is not the user's.
  ASSERT_EQ(chmod(mine.c_str(), 0770), 0);
  EXPECT_EQ(RuntimeDirectoryPathFor(nullptr, users, uid), tmp);
  ASSERT_EQ(chmod(mine.c_str(), 0755), 0);  // readable by others is fine: nobody else writes
  EXPECT_EQ(RuntimeDirectoryPathFor(nullptr, users, uid), mine + "/bidi");
  EXPECT_EQ(RuntimeDirectoryPathFor(nullptr, users, uid + 1),
            "/tmp/bidi-" + std::to_string(uid + 1));
  // A link in its place is not a folder the login manager made.
  ASSERT_EQ(rmdir(mine.c_str()), 0);
  ASSERT_EQ(symlink(root_.c_str(), mine.c_str()), 0);
  EXPECT_EQ(RuntimeDirectoryPathFor(nullptr, users, uid), tmp);
  ASSERT_EQ(unlink(mine.c_str()), 0);
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);

  // For this process: $XDG_RUNTIME_DIR plays no part, so a process started without it
  // (cron, a print filter) finds what a login session finds.
  setenv("BIDI_RUN_USER_ROOT", users.c_str(), 1);
  unsetenv("BIDI_RPC_DIR");
  setenv("XDG_RUNTIME_DIR", (root_ + "/xdg").c_str(), 1);
  const std::string with_xdg = platform::RuntimeDirectoryPath();
  unsetenv("XDG_RUNTIME_DIR");
  const std::string without_xdg = platform::RuntimeDirectoryPath();
  unsetenv("BIDI_RUN_USER_ROOT");
  EXPECT_EQ(with_xdg, mine + "/bidi");
  EXPECT_EQ(without_xdg, mine + "/bidi");
}

// The folder is created private; anything else at its path is one line that names the
// path and says what to do.
TEST_F(RuntimeDirTest, WhatIsNotAPrivateFolderIsOneLineNamingIt) {
  const std::string folder = root_ + "/rpc";
  setenv("BIDI_RPC_DIR", folder.c_str(), 1);
  std::string path, problem;
  int fd = platform::OpenRuntimeDirectory(&path, &problem);
  ASSERT_GE(fd, 0) << problem;
  close(fd);
  EXPECT_EQ(path, folder);
  struct stat info;
  ASSERT_EQ(lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(platform::RuntimeDirectoryProblem(folder), "");
  ASSERT_EQ(rmdir(folder.c_str()), 0);

  struct Case {
    const char* what;
    void (*make)(const std::string& at, const std::string& elsewhere);
    const char* says;
  };
  const Case cases[] = {
      {"regular file",
       [](const std::string& at, const std::string&) { close(creat(at.c_str(), 0600)); },
       "is a regular file, not a directory"},
      {"link to a private folder",
       [](const std::string& at, const std::string& elsewhere) {
         mkdir(elsewhere.c_str(), 0700);
         EXPECT_EQ(symlink(elsewhere.c_str(), at.c_str()), 0);
       },
       "is a symbolic link, not a directory"},
      {"folder open to others",
       [](const std::string& at, const std::string&) {
         mkdir(at.c_str(), 0700);
         chmod(at.c_str(), 0755);
       },
       "is open to other users (mode 0755)"},
  };
  for (const Case& c : cases) {
    c.make(folder, root_ + "/elsewhere");
    problem.clear();
    fd = platform::OpenRuntimeDirectory(&path, &problem);
    EXPECT_LT(fd, 0) << c.what;
    if (fd >= 0) close(fd);
    EXPECT_EQ(errno, EACCES) << c.what;
    EXPECT_NE(problem.find("the RPC directory " + folder + " " + c.says), std::string::npos)
        << c.what << ": " << problem;
    EXPECT_NE(problem.find("BIDI_RPC_DIR"), std::string::npos) << problem;
    EXPECT_EQ(problem.find('\n'), std::string::npos) << problem;
    EXPECT_EQ(platform::RuntimeDirectoryProblem(folder), problem) << c.what;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  // A parent that does not exist: the path and the reason.
  setenv("BIDI_RPC_DIR", (root_ + "/missing/rpc").c_str(), 1);
  fd = platform::OpenRuntimeDirectory(&path, &problem);
  EXPECT_LT(fd, 0);
  EXPECT_NE(problem.find("cannot create the RPC directory " + root_ + "/missing/rpc"),
            std::string::npos)
      << problem;
  unsetenv("BIDI_RPC_DIR");
}

}  // namespace
