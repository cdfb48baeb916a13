/*
 * Builds the process-wide Settings from CNC_-prefixed environment variables and a .env file in the
 * working directory, and finds the app root from the executable's location. Names are compared in
 * ASCII upper case, and the environment wins over .env. load_settings must run before settings()
 * gives anything but defaults, and settle_app_root before app_root() gives a path. Only the port
 * is parsed as a number; a bad value throws runtime_error.
 */
#include "config.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "calc/common/text.hpp"
#include "version.hpp"

extern char** environ;

namespace werkkalk::config {

namespace {

Settings g_settings;
std::filesystem::path g_root;

// Only ASCII letters change; other bytes, UTF-8 included, stay as they are.
std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// An optional sign and digits, at most 18 characters in all, so stoll cannot overflow: " +8080 "
// gives 8080, while "80x", "", a lone "-" or a 19-digit number throw.
long long parse_whole(const std::string& name, const std::string& raw) {
  const std::string v = text::strip(raw);
  std::size_t i = (!v.empty() && (v[0] == '+' || v[0] == '-')) ? 1 : 0;
  bool ok = i < v.size();
  for (std::size_t k = i; k < v.size(); ++k) ok = ok && v[k] >= '0' && v[k] <= '9';
  if (!ok || v.size() > 18) {
    throw std::runtime_error("Einstellung " + name + ": keine ganze Zahl: " + text::quote(raw));
  }
  return std::stoll(v);
}

}  // namespace

std::map<std::string, std::string> parse_dotenv(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::string l = text::strip(line);
    if (l.empty() || l[0] == '#') continue;
    // A shell-style "export " prefix is dropped, so exported lines read the same as plain ones.
    if (l.rfind("export ", 0) == 0) l = text::strip(l.substr(7));
    const auto eq = l.find('=');
    if (eq == std::string::npos) continue;
    std::string name = text::strip(l.substr(0, eq));
    std::string value = text::strip(l.substr(eq + 1));
    // Matching quotes are removed and the text inside is kept whole: KEY="a # b" gives `a # b`,
    // while KEY=a # b gives `a`. A '#' with no space before it stays part of an unquoted value.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
      value = value.substr(1, value.size() - 2);
    } else {
      // An unquoted value ends at an inline comment.
      const auto hash = value.find(" #");
      if (hash != std::string::npos) value = text::rstrip(value.substr(0, hash));
    }
    // A name that appears again later replaces the earlier value.
    out[name] = value;
  }
  return out;
}

Settings read_settings(const std::map<std::string, std::string>& env, const std::string& dotenv_text) {
  // Names match without regard to case; the environment wins over .env.
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : parse_dotenv(dotenv_text)) values[upper_ascii(name)] = value;
  for (const auto& [name, value] : env) values[upper_ascii(name)] = value;

  Settings s;
  s.version = std::string(APP_VERSION);
  // Only settings that are present override the defaults; a present but empty value sets an empty
  // string.
  auto take = [&](const char* field, std::string& target) {
    if (auto it = values.find(std::string("CNC_") + field); it != values.end()) target = it->second;
  };
  take("APP_NAME", s.app_name);
  take("VERSION", s.version);
  take("HOST", s.host);
  take("REMOTE_API_BASE", s.remote_api_base);
  take("DOWNLOAD_BASE", s.download_base);
  take("API_TOKEN", s.api_token);
  take("API_OWNER", s.api_owner);
  take("API_AUTHOR", s.api_author);
  if (auto it = values.find("CNC_PORT"); it != values.end()) s.port = parse_whole("port", it->second);
  return s;
}

void load_settings() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    // Entries are kept when their first four characters uppercase to "CNC_", with the name in its
    // original case; read_settings uppercases it later.
    if (eq != std::string::npos && upper_ascii(entry.substr(0, 4)) == "CNC_") {
      env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
  }
  std::string dotenv;
  // Read relative to the current working directory; a missing file counts as empty text.
  if (std::ifstream f(".env"); f) {
    std::ostringstream ss;
    ss << f.rdbuf();
    dotenv = ss.str();
  }
  g_settings = read_settings(env, dotenv);
}

const Settings& settings() { return g_settings; }

const std::filesystem::path& app_root() { return g_root; }

void settle_app_root(const std::filesystem::path& executable) {
  std::error_code ec;
  const auto beside = std::filesystem::weakly_canonical(executable, ec).parent_path();
  // The folder next to the resolved executable is the root only when it holds app/templates;
  // otherwise the compiled-in source root is used when it is defined.
  if (!ec && std::filesystem::is_directory(beside / "app" / "templates")) {
    g_root = beside;
    return;
  }
#ifdef WERKKALK_SOURCE_ROOT
  g_root = std::filesystem::weakly_canonical(WERKKALK_SOURCE_ROOT, ec);
#else
  g_root = beside;
#endif
}

bool desktop_mode() {
  // Only the exact value "1" turns desktop mode on; "true" or "yes" do not.
  const char* v = std::getenv("BRISVEL_DESKTOP");
  return v != nullptr && std::string_view(v) == "1";
}

}  // namespace werkkalk::config
