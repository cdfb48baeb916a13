/*
 * Checks the hub catalogue as hubs::HUBS() and hubs::get return it: nine hubs in a fixed key order
 * with their tile counts, non-empty tile texts and distinct paths, lookup by exact key, and which
 * hubs carry a hero image. hubs::to_result is checked to leave out the hero_image member whenever
 * a hub has none.
 */
#include "site/hubs.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace werkkalk;

TEST(Hubs, NineHubsHundredFourTilesEightyNinePaths) {
  const auto& all = hubs::HUBS();
  ASSERT_EQ(all.size(), 9u);
  const char* keys[] = {"drehen", "fraesen", "bohren", "schleifen", "gewinde",
                        "messen", "werkstatt", "werkzeuge_extra", "programme"};
  // Counts line up with keys by index and add up to 104: 11+18+13+5+10+13+12+2+20.
  const std::size_t counts[] = {11, 18, 13, 5, 10, 13, 12, 2, 20};
  std::size_t tiles = 0;
  std::set<std::string> paths;
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].key, keys[i]);
    EXPECT_EQ(all[i].tiles.size(), counts[i]) << keys[i];
    for (const auto& t : all[i].tiles) {
      EXPECT_FALSE(t.desc.empty()) << t.url;
      EXPECT_FALSE(t.label.empty()) << t.url;
      // The query string is cut off before a path is counted, so "/x?a=1" and "/x" both count as
      // "/x".
      paths.insert(t.url.substr(0, t.url.find('?')));
    }
    tiles += all[i].tiles.size();
  }
  EXPECT_EQ(tiles, 104u);
  // 104 tiles but only 89 distinct paths means 15 tiles point at a path another tile already uses.
  EXPECT_EQ(paths.size(), 89u);
}

TEST(Hubs, GetMatchesTheKeyExactly) {
  const auto* drehen = hubs::get("drehen");
  ASSERT_NE(drehen, nullptr);
  EXPECT_EQ(drehen->label, "Drehbearbeitungsrechner");
  EXPECT_EQ(drehen->tiles.size(), 11u);
  EXPECT_EQ(drehen->tiles[0].url, "/drehzahl");
  EXPECT_EQ(drehen->tiles[0].desc, "Werkstoff × Werkzeug × Beschichtung × Kühlmittel × Härte → vc / n.");
  // Lookup is exact in case, separator and trailing space, and the empty key finds nothing.
  for (const char* bad : {"Drehen", "werkzeuge-extra", "", "drehen "}) EXPECT_EQ(hubs::get(bad), nullptr) << bad;
  EXPECT_EQ(hubs::get("werkzeuge_extra")->tiles[1].desc,
            "Fanuc Macro B · Siemens R · Heidenhain Q — komplette Referenz.");
  EXPECT_EQ(hubs::get("programme")->tiles.back().url, "/suche");
  EXPECT_EQ(hubs::get("fraesen")->tiles[8].icon, "cube");
}

TEST(Hubs, HeroImageOnlyOnFourHubs) {
  EXPECT_EQ(hubs::get("drehen")->hero_image, "/static/g71-schruppzyklus-poster.png?v=26");
  EXPECT_EQ(hubs::get("messen")->hero_image, "/static/messen-cad.webp?v=31");
  for (const char* key : {"schleifen", "gewinde", "werkstatt", "werkzeuge_extra", "programme"}) {
    const auto* hub = hubs::get(key);
    EXPECT_FALSE(hub->hero_image.has_value()) << key;
    // A hub without a hero image gets no hero_image member at all, not an empty or null one.
    EXPECT_FALSE(hubs::to_result(*hub).contains("hero_image")) << key;
  }
  const auto r = hubs::to_result(*hubs::get("bohren"));
  EXPECT_EQ(r["hero_image"], "/static/hub-bohren-hero.webp?v=26");
  EXPECT_EQ(r["tiles"].size(), 13u);
}
