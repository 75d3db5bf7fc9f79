// The files beside a description against other local users and odd names: a cache file or
// extension module planted by another user is neither read nor replaced, a cache file is
// never readable by those the description shuts out (not even while it is written), and
// no cache file is made for a description that is not a regular file or whose cache file
// would be the description itself.
#include <poll.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "config/cfg_settings_manager.h"
#include "tests/config/config_fixture.h"
#include "tests/platform/other_user.h"

namespace config_test {
namespace {

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void SetTime(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

bool HasNote(const config::CfgSettings& cfg, const std::string& path, const std::string& words) {
  for (const auto& note : cfg.sideFileNotes()) {
    if (note.path == path && note.reason.find(words) != std::string::npos) return true;
  }
  return false;
}

// Another user puts a cache file (a real one, of another description with a key of its own,
// stamped with this description's time) and an extension module beside a root-owned
// description in a sticky folder that both may write. Neither reaches the configuration,
// and the planted cache file is left as it was.
TEST(SideFiles, FilesPlantedByAnotherUserAreNeitherReadNorReplaced) {
  if (!bidi_test::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as a second user";
  const std::string full = bidi_test::ReadDataFile("config/full.ppd");
  ScratchDir source;
  const std::string planted = source.Write("planted.ppd", full + "*PlantedKey: \"p\"\n");
  SetTime(planted, 1700000000);
  {
    TestConfig other(planted);
    ASSERT_NE(other.cfg->GetDefaults(), nullptr);
    ASSERT_EQ(other.cfg->counters().cacheWrites, 1);
  }
  const std::string plantedCache = ReadBytes(source.File("planted.PBJ"));
  ASSERT_FALSE(plantedCache.empty());

  ScratchDir shared;
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  const std::string ppd = shared.Write("x.ppd", full);
  SetTime(ppd, 1700000000);
  const std::string cache = shared.File("x.PBJ");
  const std::string module = shared.File("x.LAN");
  const std::string moduleSource = std::string(BIDI_TEST_MODULES) + "/extensions64.lan";
  ASSERT_EQ(bidi_test::RunAsOtherUser([&] {
              std::ofstream(cache, std::ios::binary) << plantedCache;
              std::ifstream in(moduleSource, std::ios::binary);
              std::ofstream(module, std::ios::binary) << in.rdbuf();
              return std::filesystem::file_size(cache) == plantedCache.size() ? 0 : 1;
            }),
            0);

  const std::u16string path = U16(ppd);
  config::CfgSettingsManager manager;
  char16_t modulePath[config::kMaxPath];
  ASSERT_TRUE(support::ReplaceExtension(modulePath, config::kMaxPath, path.c_str(), u".LAN"));
  config::CfgSettings* cfg = manager.Acquire(path.c_str(), modulePath, u"IDR_PPDEXTENSIONS");
  ASSERT_NE(cfg, nullptr);
  model::KVCache* defaults = cfg->GetDefaults();
  ASSERT_NE(defaults, nullptr);
  EXPECT_NE(defaults->Get(cfg->pool().Find(u"*Duplex")), nullptr);
  EXPECT_FALSE(cfg->pool().Find(u"*PlantedKey").valid());
  EXPECT_FALSE(cfg->pool().Find(u"*EFColorMode").valid());  // the module's key
  EXPECT_EQ(cfg->counters().blocksLoaded, 0);
  EXPECT_EQ(cfg->counters().builds, 1);
  EXPECT_EQ(cfg->counters().cacheWrites, 0);
  EXPECT_TRUE(HasNote(*cfg, cache, "owned by another user (uid 65534)"));
  EXPECT_TRUE(HasNote(*cfg, module, "owned by another user (uid 65534)"));
  manager.Release(path.c_str(), cfg);

  EXPECT_EQ(ReadBytes(cache), plantedCache);
  struct stat info;
  ASSERT_EQ(stat(cache.c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, bidi_test::kOtherUser);
}

// While root writes the cache file of its 0600 description again and again, a second user
// tries to open every file in the folder: the cache file, and the temporary file it is
// written under, are never open to it. (A file of the folder that anybody may read shows
// that the second user does get to look.)
TEST(SideFiles, CacheOfAPrivateDescriptionIsNeverOpenToOthers) {
  if (!bidi_test::CanActAsOtherUser()) GTEST_SKIP() << "needs root to act as a second user";
  ScratchDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string ppd = dir.Write("private.ppd", bidi_test::ReadDataFile("config/full.ppd"));
  ASSERT_EQ(chmod(ppd.c_str(), 0600), 0);
  const std::string publicFile = dir.Write("public.txt", "anybody");
  ASSERT_EQ(chmod(publicFile.c_str(), 0644), 0);

  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  const std::string folder = dir.path().string();
  const pid_t child = bidi_test::StartAsOtherUser([&] {
    close(stop[1]);
    // Told of every new name in the folder at once, so that it tries a file as soon after
    // its creation as it can.
    const int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) return 3;
    int seen = 0;
    const auto tryOpen = [&](const char* name) {
      const int fd = ::open((folder + "/" + name).c_str(), O_RDONLY | O_NONBLOCK);
      if (fd < 0) return;
      close(fd);
      seen |= std::strcmp(name, "public.txt") == 0 ? 2 : 1;
    };
    tryOpen("public.txt");
    alignas(inotify_event) char events[4096];
    for (;;) {
      pollfd fds[2] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[0].revents & POLLIN) {
        const ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
          const auto* event = reinterpret_cast<const inotify_event*>(events + at);
          if (event->len > 0) tryOpen(event->name);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
      } else if (fds[1].revents != 0) {
        break;  // the writer is done
      }
    }
    return seen;
  });
  close(stop[0]);
  int writes = 0;
  for (int i = 0; i < 300; ++i) {
    std::filesystem::remove(dir.File("private.PBJ"));
    TestConfig config(ppd);
    if (config.cfg->GetDefaults() != nullptr) writes += config.cfg->counters().cacheWrites;
  }
  close(stop[1]);
  EXPECT_EQ(writes, 300);
  EXPECT_EQ(bidi_test::WaitForChild(child), 2) << "1: a cache file was opened; 3: no listing";
  struct stat info;
  ASSERT_EQ(stat(dir.File("private.PBJ").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
}

// A description whose name ends in the cache extension, and one whose cache file's name is a
// second name (a hard link) of the description: the description stays as it was and its
// configuration is built and served from memory.
TEST(SideFiles, CacheFileNeverReplacesTheDescription) {
  const std::string full = bidi_test::ReadDataFile("config/full.ppd");
  ScratchDir dir;
  const std::string named = dir.Write("printer.PBJ", full);
  const std::string linked = dir.Write("linked.ppd", full);
  ASSERT_EQ(link(linked.c_str(), dir.File("linked.PBJ").c_str()), 0);
  for (const std::string& ppd : {named, linked}) {
    SCOPED_TRACE(ppd);
    for (int round = 0; round < 2; ++round) {
      TestConfig config(ppd);
      model::KVCache* defaults = config.cfg->GetDefaults();
      ASSERT_NE(defaults, nullptr);
      EXPECT_NE(defaults->Get(config.cfg->pool().Find(u"*Duplex")), nullptr);
      EXPECT_EQ(config.cfg->counters().builds, 1);
      EXPECT_EQ(config.cfg->counters().cacheWrites, 0);
      EXPECT_EQ(ReadBytes(ppd), full);
    }
  }
}

// A path that is there but is not a regular file is no description: it cannot be built,
// and nothing is written beside it. A FIFO is never opened for reading (that would wait
// for a writer).
TEST(SideFiles, NonRegularDescriptionIsRefusedWithoutACacheFile) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo(dir.File("fifo.ppd").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder.ppd"));
  config::CfgSettingsManager manager;
  for (const std::string name : {"fifo", "folder"}) {
    SCOPED_TRACE(name);
    const std::u16string path = U16(dir.File(name + ".ppd"));
    config::CfgSettings* cfg = manager.Acquire(path.c_str(), nullptr, nullptr);
    ASSERT_NE(cfg, nullptr);
    EXPECT_EQ(cfg->GetDefaults(), nullptr);
    EXPECT_EQ(cfg->GetPool(), nullptr);
    manager.Release(path.c_str(), cfg);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.File(name + ".PBJ"))));
  }
  // Nothing but the two was made.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
}  // namespace config_test
