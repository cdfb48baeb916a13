#pragma once
// Server settings: environment variables with the prefix CNC_ (any case), then `.env` in the
// working directory, then the defaults. Read once at start and only read afterwards.
#include <filesystem>
#include <map>
#include <string>

namespace werkkalk::config {

struct Settings {
  std::string app_name = "Brisvel Werkkalk";
  std::string version;  // defaults to APP_VERSION
  std::string host = "127.0.0.1";  // read but unused: the entry fixes the address
  long long port = 8200;           // read but unused: the entry fixes the port
  std::string remote_api_base;     // empty: the pages call this same server
  std::string download_base = "https://werkkalk.brisvel.de/downloads/";
  // Web deployment: the store interfaces answer only requests that send this token as
  // "Authorization: Bearer …", and file their records under api_owner (never the token itself).
  std::string api_token;
  std::string api_owner;
  std::string api_author;  // the author label recorded for such requests; may be empty
};

/// Reads the settings from `env` (name -> value) and the text of a `.env` file.
/// Throws std::runtime_error when a value cannot be converted (a port that is no whole number).
Settings read_settings(const std::map<std::string, std::string>& env, const std::string& dotenv_text);

/// Parses `.env` text: NAME=value lines, `export ` prefixes, # comments, quoted values.
std::map<std::string, std::string> parse_dotenv(const std::string& text);

/// Builds the process's settings from its environment and ./.env; called once at start.
void load_settings();
/// The one settings instance (load_settings must have run).
const Settings& settings();

/// The application root: the folder that holds app/templates and app/static.
const std::filesystem::path& app_root();
/// Settles the application root once at start: beside the running program when it carries
/// an `app` folder (the packaged server), else the source tree the program was built from.
void settle_app_root(const std::filesystem::path& executable);

/// True when the process runs as the desktop server (BRISVEL_DESKTOP is "1" right now).
bool desktop_mode();

}  // namespace werkkalk::config
