/*
 * Builds the desktop shell's application context from compile-time constants and serves its one
 * embedded page. The version string is parsed and the default icon drawn during compilation;
 * generated_context then assembles these with the window, bundle, updater and access settings into
 * one AppContext. embedded_file decompresses the linked-in splash page on each call. web_may_call
 * checks a page's native operation against the AccessRules that access_rules builds.
 */
#include "context.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstddef>

#include "version.hpp"

// Linked-in Brotli bytes of the splash page, their count, and the decompressed length that
// embedded_file sizes its buffer to.
extern const unsigned char SPLASH_PAGE[];
extern const std::size_t SPLASH_PAGE_size;
extern const std::size_t SPLASH_PAGE_raw_size;

namespace werkkalk::desktop {

namespace {

// Digits add up into the current part, and each '.' moves on to the next part, so "1.12.3" gives
// major 1, minor 12, patch 3. An empty string leaves 0.0.0.
constexpr VersionNumber parse_version(std::string_view s) {
  VersionNumber v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  int i = 0;
  for (char c : s) {
    if (c == '.') {
      ++i;
    } else {
      *parts[i] = *parts[i] * 10 + (c - '0');
    }
  }
  return v;
}

// The brand ring on the dark background, drawn at compile time.
constexpr Icon make_icon() {
  Icon px{};
  for (int y = 0; y < ICON_SIZE; ++y) {
    for (int x = 0; x < ICON_SIZE; ++x) {
      // Offsets from the icon's centre in half-pixel units, so no fraction is needed: x = 0 gives
      // dx = -31 and x = 31 gives dx = 31.
      const int dx = 2 * x + 1 - ICON_SIZE, dy = 2 * y + 1 - ICON_SIZE;
      const int r2 = dx * dx + dy * dy;  // in half-pixel units squared
      std::uint8_t r = 0x0d, g = 0x11, b = 0x17, a = 0xff;
      // The ring covers radii of 18 to 26 half-pixels, that is 9 to 13 pixels. Points beyond 31
      // half-pixels, mainly the corners, are made fully transparent.
      if (r2 >= 18 * 18 && r2 <= 26 * 26) r = 0xf2, g = 0x58, b = 0x1b;
      if (r2 > 31 * 31) a = 0;
      // Four bytes per pixel, row by row, in R, G, B, A order.
      const int i = (y * ICON_SIZE + x) * 4;
      px[i] = r, px[i + 1] = g, px[i + 2] = b, px[i + 3] = a;
    }
  }
  return px;
}

constexpr Icon DEFAULT_ICON = make_icon();

AccessRules access_rules() {
  // Positional fields of AccessRules: the windows "main" and "splash", embedded content only, then
  // one operation list per role.
  return {
      {"main", "splash"},
      true,
      {
          {"app", {"app:name", "app:version", "app:identifier", "app:bundle-type", "app:framework-version",
                   "app:supports-multiple-windows", "app:listen", "app:unlisten"}},
          {"event", {"event:listen", "event:unlisten", "event:emit", "event:emit-to"}},
          {"image", {"image:from-rgba", "image:from-bytes", "image:from-path", "image:rgba", "image:size"}},
          {"menu", {"menu:new", "menu:default", "menu:get", "menu:items", "menu:text", "menu:is-checked",
                    "menu:is-enabled", "menu:append", "menu:prepend", "menu:insert", "menu:remove",
                    "menu:set-text", "menu:set-icon", "menu:set-accelerator", "menu:set-checked",
                    "menu:set-enabled", "menu:popup", "menu:set-as-app-menu", "menu:set-as-window-menu",
                    "menu:set-as-help-menu", "menu:set-as-windows-menu"}},
          {"path", {"path:resolve-directory", "path:resolve", "path:join", "path:normalize", "path:basename",
                    "path:dirname", "path:extname", "path:is-absolute"}},
          {"resources", {"resources:close"}},
          {"tray", {"tray:new", "tray:get", "tray:remove", "tray:set-icon", "tray:set-icon-as-template",
                    "tray:set-menu", "tray:set-show-menu-on-left-click", "tray:set-temp-dir-path",
                    "tray:set-title", "tray:set-tooltip", "tray:set-visible"}},
          {"webview", {"webview:get-all", "webview:position", "webview:size", "webview:create-window",
                       "webview:toggle-devtools"}},
          {"window", {"window:title", "window:theme", "window:scale-factor", "window:inner-position",
                      "window:outer-position", "window:inner-size", "window:outer-size", "window:current-monitor",
                      "window:primary-monitor", "window:available-monitors", "window:monitor-from-point",
                      "window:cursor-position", "window:get-all", "window:activity-name",
                      "window:scene-identifier", "window:is-always-on-top", "window:is-closable",
                      "window:is-decorated", "window:is-enabled", "window:is-focused", "window:is-fullscreen",
                      "window:is-maximizable", "window:is-maximized", "window:is-minimizable",
                      "window:is-minimized", "window:is-resizable", "window:is-visible",
                      "window:internal-toggle-maximize"}},
          {"shell", {"shell:execute", "shell:spawn", "shell:kill"}},
      },
  };
}

}  // namespace

std::string VersionNumber::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

AppContext generated_context() {
  // constexpr makes the version parse happen at compile time instead of on each call.
  constexpr VersionNumber version = parse_version(APP_VERSION);
  // Positional fields in AppConfig's declaration order. The one window, "splash", opens index.html
  // at 1400×900 with a minimum of 980×640.
  AppConfig config{
      PRODUCT_NAME,
      version,
      IDENTIFIER,
      {WindowConfig{"splash", "index.html", PRODUCT_NAME, 1400, 900, 980, 640, true, true, true}},
      std::nullopt,
      {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"},
      {"bin/kernwerk"},
      "10.13",
      {{"https://werkkalk.brisvel.de/downloads/latest.json"},
       "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgOTBERjVBRDA1NjU3RTE0OApSV1JJNFZkVzBGcmZrR3Q5MlFYbnRh"
       "YUl2TEJiZk9ZNDZXZVRUbWRhVTJub3pSSzdDZ2g2bHpDZAo=",
       "passive"},
      "werkkalk.brisvel.de/downloads/",
      "Brisvel",
      "Brisvel Werkkalk Werkstatt",
      "brisvel-werkkalk",
  };
  return {std::move(config), PackageInfo{PRODUCT_NAME, version}, DEFAULT_ICON, access_rules()};
}

// Assigns into the caller's optional, so the result outlives the thread that built it.
void generated_context_entry(std::optional<AppContext>& out) { out = generated_context(); }

std::optional<std::string> embedded_file(std::string_view key) {
  // No other key is embedded; any other path gets no file.
  if (key != "/index.html") return std::nullopt;
  std::string page(SPLASH_PAGE_raw_size, '\0');
  size_t size = page.size();
  // Decompression must succeed and fill exactly the raw size. A shorter result means the embedded
  // size and bytes disagree, and then no partial page is returned.
  if (BrotliDecoderDecompress(SPLASH_PAGE_size, SPLASH_PAGE, &size, reinterpret_cast<uint8_t*>(page.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != page.size()) {
    return std::nullopt;
  }
  return page;
}

// Checks run cheapest first: content origin, then the window name, then whether any rule lists the
// operation. Only after that does the shell restriction apply.
bool web_may_call(const AccessRules& access, std::string_view window, bool embedded_content,
                  std::string_view operation, std::string_view program, const std::vector<std::string>& args) {
  if (access.embedded_content_only && !embedded_content) return false;
  if (std::find(access.windows.begin(), access.windows.end(), window) == access.windows.end()) return false;
  const bool granted = std::any_of(access.rules.begin(), access.rules.end(), [&](const AccessRule& rule) {
    return std::find(rule.operations.begin(), rule.operations.end(), operation) != rule.operations.end();
  });
  if (!granted) return false;
  // The carried server program only, never one of the system, and never with arguments.
  if (operation == "shell:execute" || operation == "shell:spawn") return program == SERVER_PROGRAM && args.empty();
  return true;
}

}  // namespace werkkalk::desktop
