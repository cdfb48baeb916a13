#pragma once
// Page heroes: the picture at the head of a page, found in the static folder by the page's path
// (and, for pages with modes, by the mode) and handed to the template as a ready HTML fragment.
// The folder is looked at on every call: a picture added to the folder shows on the next request.
//
// Example (with rauheit-cad.webp in the folder):
//   page_schema::get("/rauheit", dir);   // <img src="/static/rauheit-cad.webp?v=33" …/>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace werkkalk::page_schema {

struct ModeHero {
  std::string_view path;
  std::string_view mode;
  std::string_view file;
};

/// _MODE_HERO: (page path, mode) -> picture file in the static folder, 32 entries.
const std::vector<ModeHero>& MODE_HERO();

/// Slug of a page path: outer "/" removed, inner "/" to "-", empty -> "start". Nothing when
/// the slug holds anything but ASCII letters, digits, "-", "_" and "." (it becomes a file name
/// and an attribute value).
std::optional<std::string> slug_for(std::string_view path);

/// The image fragment of `file` (cache tag 32) when it is a regular file in `static_dir`.
std::optional<std::string> img_hero(std::string_view file, const std::filesystem::path& static_dir);

/// The video or image fragment found by the path's slug, or nothing.
std::optional<std::string> custom_image_for(std::string_view path, const std::filesystem::path& static_dir);

/// The page's hero: nothing for hub pages, the speed poster for /drehzahl, else by slug.
std::optional<std::string> get(std::string_view path, const std::filesystem::path& static_dir);

/// The mode's picture when the table names one that exists, else `get` of the path.
std::optional<std::string> hero_for(std::string_view path, std::optional<std::string_view> mode,
                                    const std::filesystem::path& static_dir);

}  // namespace werkkalk::page_schema
