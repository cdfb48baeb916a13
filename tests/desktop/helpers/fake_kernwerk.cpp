// A stand-in for the server, placed beside the shell as `kernwerk` in tests. Its behaviour comes
// from the environment the shell hands down:
//   FAKE_PIDFILE     write the own process id there
//   FAKE_STDOUT/ERR  bytes to write first (\n, \r, \xHH escapes; '|' pauses 150 ms between writes)
//   FAKE_EXIT        exit with this code after writing, without serving
//   FAKE_VERSION     the `version` of /api/version (default 0.3.6)
//   FAKE_ROOT_STATUS the status of / (default 200)
//   FAKE_REQUEST_LOG append "ua=<User-Agent> cookie=<Cookie>" of every request for / to this file
// The answer to / sets the cookie brisvel_lang=en for a year.
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

std::string env(const char* name, const char* fallback = "") {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

void write_parts(int fd, const std::string& script) {
  std::string chunk;
  auto flush = [&] {
    if (!chunk.empty() && ::write(fd, chunk.data(), chunk.size()) < 0) std::exit(3);
    chunk.clear();
  };
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] == '|') {
      flush();
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    } else if (script[i] == '\\' && i + 1 < script.size()) {
      const char c = script[++i];
      if (c == 'n') chunk += '\n';
      else if (c == 'r') chunk += '\r';
      else if (c == 'x' && i + 2 < script.size()) {
        chunk += static_cast<char>(std::stoi(script.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else chunk += c;
    } else {
      chunk += script[i];
    }
  }
  flush();
}

}  // namespace

int main() {
  if (const auto pidfile = env("FAKE_PIDFILE"); !pidfile.empty()) std::ofstream(pidfile) << getpid() << "\n";
  write_parts(1, env("FAKE_STDOUT"));
  write_parts(2, env("FAKE_STDERR"));
  if (const auto code = env("FAKE_EXIT"); !code.empty()) return std::atoi(code.c_str());

  const std::string version = env("FAKE_VERSION", "0.3.6");
  const int root_status = std::atoi(env("FAKE_ROOT_STATUS", "200").c_str());
  const std::string request_log = env("FAKE_REQUEST_LOG");
  httplib::Server srv;
  srv.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  srv.Get("/api/version", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"version\": \"" + version + "\", \"downloads\": {}}", "application/json");
  });
  srv.Get("/", [&](const httplib::Request& req, httplib::Response& res) {
    if (!request_log.empty()) {
      std::ofstream(request_log, std::ios::app)
          << "ua=" << req.get_header_value("User-Agent") << " cookie=" << req.get_header_value("Cookie") << "\n";
    }
    res.set_header("Set-Cookie", "brisvel_lang=en; Max-Age=31536000; Path=/; SameSite=Lax");
    res.status = root_status;
    res.set_content("<!doctype html><html lang=\"de\"><head><title>Brisvel Werkkalk</title></head>"
                    "<body style=\"background:#fff\"><h1>Stand-in</h1></body></html>",
                    "text/html");
  });
  if (!srv.bind_to_port("127.0.0.1", 9200)) {
    std::fprintf(stderr, "stand-in: port 9200 busy\n");
    return 1;
  }
  std::fprintf(stderr, "stand-in: serving version %s\n", version.c_str());
  srv.listen_after_bind();
  return 0;
}
