// Static files from memory: a change on disk shows once the file is looked at again, a file
// just written or too large is never kept, and the path check holds on every look; the folder
// stamp of the answer table moves when files come and go.
#include "http/static_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace werkkalk::http;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("wk-static-files-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "static");
    std::ofstream(root_ / "secret.txt") << "secret";
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path dir() const { return root_ / "static"; }

  // Writes a file; unless `fresh`, dated an hour back, as a file that has settled.
  void write(const std::string& name, const std::string& content, bool fresh = false) const {
    std::ofstream(dir() / name, std::ios::binary | std::ios::trunc) << content;
    if (!fresh) fs::last_write_time(dir() / name, fs::file_time_type::clock::now() - 1h);
  }

  fs::path root_;
};

std::string body(const StaticFiles& files, const std::string& name) {
  const Response res = files.get(name);
  return res.status == 200 ? std::string(res.payload()) : std::to_string(res.status);
}

}  // namespace

TEST_F(Folder, KeptFilesAreServedFromMemoryUntilLookedAtAgain) {
  const StaticFiles lazy(dir(), {.recheck = 1h});
  const StaticFiles eager(dir(), {.recheck = 0ms});
  write("a.css", "one");
  EXPECT_EQ(body(lazy, "a.css"), "one");
  EXPECT_EQ(body(eager, "a.css"), "one");
  EXPECT_EQ(lazy.get("a.css").content_type(), "text/css; charset=utf-8");

  write("a.css", "two!");
  EXPECT_EQ(body(lazy, "a.css"), "one");  // not looked at within the hour
  EXPECT_EQ(body(eager, "./a.css"), "two!");

  // Replaced by a file of the same size and date: a new inode and a new ctime.
  write("b.css", "thr3");
  fs::last_write_time(dir() / "b.css", fs::last_write_time(dir() / "a.css"));
  fs::rename(dir() / "b.css", dir() / "a.css");
  EXPECT_EQ(body(eager, "a.css"), "thr3");

  fs::remove(dir() / "a.css");
  EXPECT_EQ(body(eager, "a.css"), "404");
}

TEST_F(Folder, FreshAndLargeFilesAreReadEveryTime) {
  const StaticFiles files(dir(), {.recheck = 1h, .max_file = 8});
  write("fresh.js", "one", true);
  EXPECT_EQ(body(files, "fresh.js"), "one");
  write("fresh.js", "two", true);
  EXPECT_EQ(body(files, "fresh.js"), "two");

  write("large.js", "123456789");
  EXPECT_EQ(body(files, "large.js"), "123456789");
  write("large.js", "abcdefghi");
  EXPECT_EQ(body(files, "large.js"), "abcdefghi");
}

TEST_F(Folder, ALinkTurnedOutwardsIsRefusedOnTheNextLook) {
  const StaticFiles files(dir(), {.recheck = 0ms});
  write("inside.txt", "inside");
  fs::create_symlink(dir() / "inside.txt", dir() / "link.txt");
  EXPECT_EQ(body(files, "link.txt"), "inside");
  fs::remove(dir() / "link.txt");
  fs::create_symlink(root_ / "secret.txt", dir() / "link.txt");
  EXPECT_EQ(body(files, "link.txt"), "404");
  for (const char* name : {"../secret.txt", "", ".", "sub/../../secret.txt"}) EXPECT_EQ(body(files, name), "404") << name;
}

TEST_F(Folder, StampMovesWhenFilesComeAndGoAndOnlyOnceLookedAt) {
  // Dates the folder back, each time to another second (a coarse clock could repeat one).
  const auto base = fs::file_time_type::clock::now() - 1h;
  int settled = 0;
  const auto settle = [&] { fs::last_write_time(dir(), base - std::chrono::seconds(++settled)); };
  settle();
  const FolderStamp eager(dir(), 0ms);
  const FolderStamp lazy(dir(), 1h);
  const auto first = eager.get();
  ASSERT_TRUE(first);
  EXPECT_EQ(eager.get(), first);
  const auto lazy_first = lazy.get();
  ASSERT_TRUE(lazy_first);

  // Just changed: no stamp, so nothing is kept under it; settled, a new one.
  write("bild.webp", "x");
  EXPECT_FALSE(eager.get());
  settle();
  const auto added = eager.get();
  ASSERT_TRUE(added);
  EXPECT_NE(added, first);
  EXPECT_EQ(lazy.get(), lazy_first);

  fs::remove(dir() / "bild.webp");
  settle();
  EXPECT_NE(eager.get(), added);

  fs::remove_all(dir());
  EXPECT_FALSE(eager.get());
}
