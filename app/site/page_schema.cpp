/*
 * Builds the HTML fragment shown at the head of a page from files in the static folder. hero_for
 * first checks the (path, mode) table. It then falls back to get, which gives hub pages nothing
 * and /drehzahl a fixed poster, and otherwise calls custom_image_for. custom_image_for derives a
 * slug from the path and probes for a video first, then for images in a fixed extension order.
 * Every probe is a filesystem check made on each call, and a file error counts as an absent file.
 */
#include "site/page_schema.hpp"

#include <system_error>

namespace werkkalk::page_schema {

namespace {

constexpr std::string_view HERO_STYLE =
    "display:block;width:100%;height:auto;border-radius:14px;border:1px solid rgba(255,255,255,.12);"
    "background:#0a0d12";

// Whether the folder holds a regular file of that name, looked at now, so that a picture added
// shows on the next request. One look per name: a kept listing of the folder still needs a look at
// the folder per name and is no faster (bench_page_schema).
bool is_file(const std::filesystem::path& dir, const std::string& name) {
  // The error_code overload keeps a missing or unreadable path from throwing; any error simply
  // reads as false.
  std::error_code ec;
  return std::filesystem::is_regular_file(dir / name, ec);
}

// The whitelist of ASCII characters a slug may hold. Any other byte, including quotes and
// non-ASCII bytes, makes slug_for give nothing.
bool safe_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

// Callers pass either a MODE_HERO file name or a name built from a checked slug; the text goes
// into the src attribute as it is.
std::string image_fragment(std::string_view file, int cache_tag) {
  std::string out = "<img src=\"/static/";
  out += file;
  out += "?v=" + std::to_string(cache_tag) + "\" alt=\"CAD-Schema\" style=\"";
  out += HERO_STYLE;
  out += "\"/>";
  return out;
}

}  // namespace

// hero_for scans this table linearly and the first entry with matching path and mode wins. Entries
// are string_views to literals, so the table owns no text.
const std::vector<ModeHero>& MODE_HERO() {
  static const std::vector<ModeHero> table = {
      {"/umrechnungen", "sfm", "umrechnungen-sfm-cad.webp"},
      {"/umrechnungen", "feed", "umrechnungen-feed-cad.png"},
      {"/passungen", "fit", "passungen-fit-cad.webp"},
      {"/passungen", "single", "passungen-single-cad.webp"},
      {"/einheiten", "length", "einheiten-length-cad.webp"},
      {"/einheiten", "speed", "einheiten-speed-cad.webp"},
      {"/einheiten", "feed", "einheiten-feed-cad.webp"},
      {"/einheiten", "fraction", "einheiten-fraction-cad.webp"},
      {"/zeiten", "drehen", "zeiten-drehen-cad.png"},
      {"/zeiten", "plandrehen", "zeiten-plandrehen-cad.png"},
      {"/zeiten", "bohren", "zeiten-bohren-cad.webp"},
      {"/zeiten", "fraesen", "zeiten-fraesen-cad.webp"},
      {"/zeiten", "tasche", "zeiten-tasche-cad.webp"},
      {"/zeiten", "kreistasche", "zeiten-kreistasche-cad.webp"},
      {"/zeiten", "helix", "zeiten-helix-cad.webp"},
      {"/zeiten", "saegen", "zeiten-saegen-cad.webp"},
      {"/oberflaeche", "turning", "oberflaeche-drehen-cad.png"},
      {"/oberflaeche", "milling", "oberflaeche-fraesen-cad.webp"},
      {"/formeln", "drehen", "formeln-drehen-cad.png"},
      {"/formeln", "bohren", "formeln-bohren-cad.webp"},
      {"/formeln", "fraesen", "formeln-fraesen-cad.webp"},
      {"/formeln", "schleifen", "formeln-schleifen-cad.webp"},
      {"/formeln", "gewinde", "formeln-gewinde-cad.webp"},
      {"/formeln", "raeumen", "formeln-raeumen-cad.webp"},
      {"/formeln", "edm", "formeln-edm-cad.webp"},
      {"/formeln", "blech", "formeln-blech-cad.webp"},
      {"/formeln", "messen", "formeln-messen-cad.webp"},
      {"/formeln", "schrauben", "formeln-schrauben-cad.webp"},
      {"/formeln", "federn", "formeln-federn-cad.webp"},
      {"/formeln", "waerme", "formeln-waerme-cad.webp"},
      {"/formeln", "geometrie", "formeln-geometrie-cad.webp"},
      {"/formeln", "verzahnung", "formeln-verzahnung-cad.webp"},
  };
  return table;
}

std::optional<std::string> slug_for(std::string_view path) {
  const auto first = path.find_first_not_of('/');
  // A path made only of slashes has no non-slash character: "/" gives "start".
  if (first == std::string_view::npos) return std::string("start");
  const auto last = path.find_last_not_of('/');
  // Keeps the span between the first and last non-slash: "/zeiten/" gives "zeiten", and
  // "/formeln/drehen/" gives "formeln/drehen" before the loop.
  std::string slug(path.substr(first, last - first + 1));
  // Inner slashes become '-', so "/formeln/drehen" yields "formeln-drehen". Any other disallowed
  // character rejects the whole slug rather than being dropped.
  for (char& c : slug) {
    if (c == '/') c = '-';
    else if (!safe_char(c)) return std::nullopt;
  }
  return slug;
}

std::optional<std::string> img_hero(std::string_view file, const std::filesystem::path& static_dir) {
  const std::string name(file);
  if (!is_file(static_dir, name)) return std::nullopt;
  // Mode pictures always carry cache tag 32.
  return image_fragment(name, 32);
}

std::optional<std::string> custom_image_for(std::string_view path, const std::filesystem::path& static_dir) {
  // An empty path gives nothing here, so the "start" slug is reached only through a path of
  // slashes such as "/".
  if (path.empty()) return std::nullopt;
  const auto slug = slug_for(path);
  if (!slug) return std::nullopt;
  // A video wins over any image with the same slug: "/zeiten" with zeiten-cad.mp4 present gives a
  // video fragment even if zeiten-cad.webp exists. The poster attribute is added only when the
  // matching poster file exists.
  if (is_file(static_dir, *slug + "-cad.mp4")) {
    std::string out = "<video src=\"/static/" + *slug + "-cad.mp4?v=32\"";
    if (is_file(static_dir, *slug + "-cad-poster.jpg")) out += " poster=\"/static/" + *slug + "-cad-poster.jpg?v=32\"";
    out += " autoplay muted loop playsinline disablepictureinpicture style=\"";
    out += HERO_STYLE;
    out += "\"></video>";
    return out;
  }
  // Extensions are tried in this order and the first existing file is used, so x-cad.webp shadows
  // x-cad.png. The slug "rauheit" gets cache tag 33 and every other slug gets 32.
  for (const char* ext : {"webp", "jpg", "jpeg", "png"}) {
    const std::string name = *slug + "-cad." + ext;
    if (is_file(static_dir, name)) return image_fragment(name, *slug == "rauheit" ? 33 : 32);
  }
  return std::nullopt;
}

std::optional<std::string> get(std::string_view path, const std::filesystem::path& static_dir) {
  // Hub pages never get a hero, whatever files are in the folder.
  if (path.starts_with("/hub/")) return std::nullopt;
  // /drehzahl is answered without looking at the folder.
  if (path == "/drehzahl") {
    return std::string(
        "<div class=\"speed-schema-hero\"><img src=\"/static/drehgeschwindigkeit-poster.png?v=32\" "
        "alt=\"Drehgeschwindigkeit und Schnittgeschwindigkeit\" loading=\"eager\"></div>");
  }
  return custom_image_for(path, static_dir);
}

std::optional<std::string> hero_for(std::string_view path, std::optional<std::string_view> mode,
                                    const std::filesystem::path& static_dir) {
  // An absent mode compares as the empty string, which no table entry holds, so such a call goes
  // straight to get.
  const std::string_view m = mode.value_or("");
  for (const auto& entry : MODE_HERO()) {
    if (entry.path == path && entry.mode == m) {
      if (auto hero = img_hero(entry.file, static_dir)) return hero;
      // Only the first matching entry counts. When its file is missing, the loop stops and the
      // path's own hero by slug is tried instead.
      break;
    }
  }
  return get(path, static_dir);
}

}  // namespace werkkalk::page_schema
