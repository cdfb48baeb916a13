/*
 * Turns the raw hub and tile tables into owned Hub values once, on the first call of HUBS(), and
 * answers look-ups and template mappings from that one vector. Each raw hub names a run of tiles
 * by first index and count, and build copies that run in order. get and to_result only read the
 * built vector.
 */
#include "site/hubs.hpp"

#include "site/hubs_data.hpp"

namespace werkkalk::hubs {

namespace {

std::vector<Hub> build() {
  std::vector<Hub> out;
  out.reserve(data::HUBS.size());
  for (const auto& raw : data::HUBS) {
    Hub hub{std::string(raw.key), std::string(raw.label), std::string(raw.subtitle), std::string(raw.icon),
            std::nullopt, {}};
    if (raw.has_hero) hub.hero_image = std::string(raw.hero_image);
    // A hub's tiles are the slice [first_tile, first_tile + tile_count) of TILES. at() throws
    // std::out_of_range when the slice runs past the table.
    for (int i = raw.first_tile; i < raw.first_tile + raw.tile_count; ++i) {
      const auto& t = data::TILES.at(static_cast<std::size_t>(i));
      hub.tiles.push_back({std::string(t.url), std::string(t.icon), std::string(t.label), std::string(t.desc)});
    }
    out.push_back(std::move(hub));
  }
  return out;
}

}  // namespace

const std::vector<Hub>& HUBS() {
  // A function-local static, so the language initialises it once, even with concurrent first
  // callers.
  static const std::vector<Hub> table = build();
  return table;
}

const Hub* get(std::string_view name) {
  for (const auto& hub : HUBS()) {
    if (hub.key == name) return &hub;
  }
  return nullptr;
}

Result to_result(const Hub& hub) {
  Result r;
  r["label"] = hub.label;
  r["subtitle"] = hub.subtitle;
  r["icon"] = hub.icon;
  if (hub.hero_image) r["hero_image"] = *hub.hero_image;
  Result tiles = Result::array();
  for (const auto& t : hub.tiles) {
    Result tile;
    tile["url"] = t.url;
    tile["icon"] = t.icon;
    tile["label"] = t.label;
    tile["desc"] = t.desc;
    tiles.push_back(std::move(tile));
  }
  r["tiles"] = std::move(tiles);
  return r;
}

}  // namespace werkkalk::hubs
