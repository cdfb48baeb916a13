/*
 * Tests how page_schema picks the hero picture or video for a page path from the files in one
 * folder. The PageSchema fixture gives each test its own empty temporary folder, and touch creates
 * the named files in it. The tests then ask page_schema::get, hero_for, img_hero and slug_for
 * about that folder. The expected markup is built with img and STYLE, so it has to match the
 * emitted tags character for character.
 */
#include "site/page_schema.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

using namespace werkkalk;
namespace fs = std::filesystem;

namespace {

class PageSchema : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is named after the running test so tests never see each other's files, and it is
    // removed before it is created so leftovers from an aborted earlier run cannot satisfy a
    // lookup.
    dir_ = fs::temp_directory_path() /
           ("werkkalk-heroes-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  void touch(std::initializer_list<const char*> names) {
    // Writes one byte so each name exists as a regular file.
    for (const char* n : names) std::ofstream(dir_ / n) << "x";
  }
  fs::path dir_;
};

const std::string STYLE =
    "display:block;width:100%;height:auto;border-radius:14px;border:1px solid rgba(255,255,255,.12);background:#0a0d12";

std::string img(const std::string& src) { return "<img src=\"" + src + "\" alt=\"CAD-Schema\" style=\"" + STYLE + "\"/>"; }

}  // namespace

TEST_F(PageSchema, HubsHaveNoHeroAndTheSpeedPageItsPoster) {
  touch({"hub-drehen-cad.webp", "drehzahl-cad.webp"});
  // The hub path gets no hero even though hub-drehen-cad.webp exists, and /drehzahl gets its fixed
  // poster markup instead of drehzahl-cad.webp.
  EXPECT_FALSE(page_schema::get("/hub/drehen", dir_));
  EXPECT_EQ(page_schema::get("/drehzahl", dir_),
            "<div class=\"speed-schema-hero\"><img src=\"/static/drehgeschwindigkeit-poster.png?v=32\" "
            "alt=\"Drehgeschwindigkeit und Schnittgeschwindigkeit\" loading=\"eager\"></div>");
}

TEST_F(PageSchema, ImageBySlugWithCacheTagAndExtensionOrder) {
  touch({"rauheit-cad.webp", "zeiten-cad.webp", "x-cad.webp", "x-cad.png", "y-cad.jpeg", "start-cad.png",
         "formel-bohrzeit-cad.jpg"});
  // The cache tag is per page: rauheit carries v=33 and the others v=32.
  EXPECT_EQ(page_schema::get("/rauheit", dir_), img("/static/rauheit-cad.webp?v=33"));
  EXPECT_EQ(page_schema::get("/zeiten", dir_), img("/static/zeiten-cad.webp?v=32"));
  // Both x-cad.webp and x-cad.png exist, and webp wins; "/y/" loses its trailing slash, "/" maps
  // to start, and "/formel/bohrzeit" joins its segments with "-".
  EXPECT_EQ(page_schema::get("/x", dir_), img("/static/x-cad.webp?v=32"));
  EXPECT_EQ(page_schema::get("/y/", dir_), img("/static/y-cad.jpeg?v=32"));
  EXPECT_EQ(page_schema::get("/", dir_), img("/static/start-cad.png?v=32"));
  EXPECT_EQ(page_schema::get("/formel/bohrzeit", dir_), img("/static/formel-bohrzeit-cad.jpg?v=32"));
  EXPECT_FALSE(page_schema::get("", dir_));
  EXPECT_FALSE(page_schema::get("/nichts", dir_));
}

TEST_F(PageSchema, VideoWinsAndCarriesThePosterOnlyWhenPresent) {
  touch({"x-cad.mp4", "x-cad.webp", "v-cad.mp4", "v-cad-poster.jpg"});
  const std::string tail = " autoplay muted loop playsinline disablepictureinpicture style=\"" + STYLE + "\"></video>";
  // The mp4 beats the webp of the same slug, and the poster attribute appears only for v, which
  // has a -cad-poster.jpg.
  EXPECT_EQ(page_schema::get("/x", dir_), "<video src=\"/static/x-cad.mp4?v=32\"" + tail);
  EXPECT_EQ(page_schema::get("/v", dir_),
            "<video src=\"/static/v-cad.mp4?v=32\" poster=\"/static/v-cad-poster.jpg?v=32\"" + tail);
}

TEST_F(PageSchema, ModeHeroFallsBackToThePagePicture) {
  // The mode table is expected to have exactly 32 entries.
  EXPECT_EQ(page_schema::MODE_HERO().size(), 32u);
  touch({"zeiten-helix-cad.webp", "zeiten-cad.png"});
  EXPECT_EQ(page_schema::hero_for("/zeiten", "helix", dir_), img("/static/zeiten-helix-cad.webp?v=32"));
  EXPECT_EQ(page_schema::hero_for("/zeiten", "xyz", dir_), img("/static/zeiten-cad.png?v=32"));
  EXPECT_EQ(page_schema::hero_for("/zeiten", std::nullopt, dir_), img("/static/zeiten-cad.png?v=32"));
  // An entry whose file is missing falls back as well.
  EXPECT_EQ(page_schema::hero_for("/zeiten", "drehen", dir_), img("/static/zeiten-cad.png?v=32"));
  EXPECT_EQ(page_schema::img_hero("zeiten-helix-cad.webp", dir_), img("/static/zeiten-helix-cad.webp?v=32"));
  EXPECT_FALSE(page_schema::img_hero("fehlt.webp", dir_));
}

TEST_F(PageSchema, SlugsWithUnsafeCharactersFindNothing) {
  // A file whose name an unsafe slug could reach must still not be named in the markup.
  touch({"a\"b-cad.webp"});
  fs::create_directories(dir_ / "sub");
  std::ofstream(dir_ / "sub" / "x-cad.webp") << "x";
  // Quotes, spaces, angle brackets, non-ASCII letters and backslash paths all find nothing, even
  // though a"b-cad.webp and sub/x-cad.webp exist.
  for (const char* path : {"/a\"b", "/a b", "/<script>", "/ä", "/..\\x", "/sub\\x"}) {
    EXPECT_FALSE(page_schema::get(path, dir_)) << path;
  }
  EXPECT_EQ(page_schema::slug_for("/hub/fraesen"), "hub-fraesen");
  EXPECT_EQ(page_schema::slug_for("///"), "start");
  EXPECT_FALSE(page_schema::slug_for("/a?b"));
}

TEST_F(PageSchema, PicturesAddedOrRemovedShowOnTheNextRequest) {
  // However long the folder stood unchanged before, each change is seen at once.
  const auto age = [this](int seconds) {
    // Sets the folder's modification time into the past, after a change has already moved it to
    // now.
    fs::last_write_time(dir_, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
  };
  touch({"x-cad.webp"});
  age(60);
  EXPECT_EQ(page_schema::get("/x", dir_), img("/static/x-cad.webp?v=32"));
  EXPECT_FALSE(page_schema::get("/y", dir_));
  // The miss is asked twice before y-cad.png appears, and the new file must still be found on the
  // next call.
  EXPECT_FALSE(page_schema::get("/y", dir_));
  touch({"y-cad.png"});
  EXPECT_EQ(page_schema::get("/y", dir_), img("/static/y-cad.png?v=32"));
  age(30);
  EXPECT_EQ(page_schema::get("/y", dir_), img("/static/y-cad.png?v=32"));
  fs::remove(dir_ / "x-cad.webp");
  age(20);
  EXPECT_FALSE(page_schema::get("/x", dir_));
  // A directory with a picture's name must not count as a picture.
  fs::create_directory(dir_ / "z-cad.webp");  // a folder of that name is no picture
  age(10);
  EXPECT_FALSE(page_schema::get("/z", dir_));
}
