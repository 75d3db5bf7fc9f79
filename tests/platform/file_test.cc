/*
 * Exercises the file wrappers against real pipes, temporary files and a FIFO, checking both the
 * returned result and the per-thread last-error value. The end of a file is reported as success
 * with a count of zero and ERROR_HANDLE_EOF, so several tests reset the error first to show that
 * the call under test set it. Descriptors from pipe and mkstemp are passed directly as file
 * handles. Each test creates what it needs and removes it at the end of its body, so an ASSERT
 * that fails midway leaves the temporary files behind.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/last_error.h"

namespace platform {
namespace {

TEST(LastError, IsKeptPerThread) {
  SetLastError(ERROR_HANDLE_EOF);
  // Starts as a value other than ERROR_SUCCESS, so the check below passes only if the new thread
  // really read its own fresh error value.
  uint32_t seen_by_other = 1;
  std::thread other([&] {
    seen_by_other = GetLastError();
    SetLastError(ERROR_ACCESS_DENIED);
  });
  other.join();
  EXPECT_EQ(seen_by_other, ERROR_SUCCESS);
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
}

TEST(File, ReadGathersPartialReadsUntilTheEnd) {
  // A pipe delivers what was written so far; the read goes on until the count is reached
  // or the writer closes, so a short count means the end.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::thread writer([&] {
    uint32_t written = 0;
    WriteFile(fds[1], "abc", 3, &written);
    // The pause makes it likely that the first read finds only "abc" and has to wait for more.
    usleep(20000);
    WriteFile(fds[1], "defg", 4, &written);
    // Without this close the 16-byte read below would wait forever, since the end of a pipe shows
    // only once its write end is closed.
    close(fds[1]);
  });
  char buf[16];
  uint32_t read = 0;
  // Six bytes span both writes: "abc" plus "def" from the second, which leaves "g" in the pipe.
  EXPECT_TRUE(ReadFile(fds[0], buf, 6, &read));
  EXPECT_EQ(std::string(buf, read), "abcdef");
  EXPECT_TRUE(ReadFile(fds[0], buf, sizeof buf, &read));
  EXPECT_EQ(std::string(buf, read), "g");
  SetLastError(ERROR_SUCCESS);
  EXPECT_TRUE(ReadFile(fds[0], buf, sizeof buf, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  writer.join();
  EXPECT_TRUE(CloseFile(fds[0]));
  EXPECT_FALSE(CloseFile(kInvalidFileHandle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(File, ReadAtLeavesThePositionAndStopsAtTheEnd) {
  char pattern[] = "/tmp/bidi-read-at-XXXXXX";
  const int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  uint32_t done = 0;
  ASSERT_TRUE(WriteFile(fd, "0123456789", 10, &done));
  ASSERT_TRUE(SeekFile(fd, 2));
  char buf[16];
  uint32_t read = 0;
  // Offset 6 of 10 bytes leaves four to read, though 16 are asked for.
  EXPECT_TRUE(ReadFileAt(fd, 6, buf, sizeof buf, &read));
  EXPECT_EQ(std::string(buf, read), "6789");
  EXPECT_TRUE(ReadFile(fd, buf, 3, &read));  // from where the seek left it
  EXPECT_EQ(std::string(buf, read), "234");
  SetLastError(ERROR_SUCCESS);
  // Offset 10 equals the file size, so this is the end and not an error.
  EXPECT_TRUE(ReadFileAt(fd, 10, buf, 1, &read));
  EXPECT_EQ(read, 0u);
  EXPECT_EQ(GetLastError(), ERROR_HANDLE_EOF);
  EXPECT_FALSE(ReadFileAt(fd, -1, buf, 1, &read));
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  CloseFile(fd);
  unlink(pattern);
}

// Only regular files open, and opening anything else never blocks: a FIFO without a
// writer, a device, a directory are refused. A regular file is left in blocking mode.
TEST(File, OpensOnlyRegularFilesWithoutBlocking) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("bidi-file-open-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string regular = (dir / "regular").string();
  std::ofstream(regular) << "x";
  for (const std::string& path : {fifo, std::string("/dev/zero"), dir.string()}) {
    for (FileOpenMode mode : {FileOpenMode::kReadExisting, FileOpenMode::kReadWriteExisting}) {
      SCOPED_TRACE(path);
      EXPECT_EQ(OpenFile(path, mode), kInvalidFileHandle);
    }
  }
  const FileHandle file = OpenFile(regular, FileOpenMode::kReadExisting);
  ASSERT_NE(file, kInvalidFileHandle);
  EXPECT_EQ(::fcntl(file, F_GETFL) & O_NONBLOCK, 0);
  uint64_t device = 0;
  uint64_t inode = 0;
  ASSERT_TRUE(FileIdentity(file, &device, &inode));
  const FileHandle again = OpenFile((dir / "." / "regular").string(), FileOpenMode::kReadExisting);
  uint64_t device2 = 0;
  uint64_t inode2 = 0;
  ASSERT_TRUE(FileIdentity(again, &device2, &inode2));
  EXPECT_EQ(device2, device);
  EXPECT_EQ(inode2, inode);
  CloseFile(file);
  CloseFile(again);
  std::filesystem::remove_all(dir);
}

TEST(File, ModificationTimeInSeconds) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("mtime_" + std::to_string(getpid()))).string();
  std::ofstream(path) << "x";
  // The first entry is the access time, the second the modification time. Its 999999 microseconds
  // show that the fraction is dropped, not rounded up.
  const struct timeval times[2] = {{1000000000, 0}, {1234567890, 999999}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
  int64_t seconds = 0;
  EXPECT_TRUE(FileModificationTime(path, &seconds));
  EXPECT_EQ(seconds, 1234567890);
  std::filesystem::remove(path);
  EXPECT_FALSE(FileModificationTime(path, &seconds));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace platform
