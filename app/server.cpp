#include "server.hpp"

#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <nlohmann/json.hpp>

#include "config.hpp"

namespace werkkalk::server {

namespace {

// httplib's default turns on SO_REUSEPORT, which would let a second server share 9200.
void socket_options(socket_t sock) {
  int yes = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

}  // namespace

void configure(httplib::Server& srv) {
  srv.set_socket_options(socket_options);
  srv.Get("/health", [](const httplib::Request&, httplib::Response& res) {
    const auto& s = config::settings();
    nlohmann::ordered_json body{{"status", "ok"}, {"app", s.app_name}, {"version", s.version}};
    res.set_content(body.dump(), "application/json");
  });
}

int serve() {
  httplib::Server srv;
  configure(srv);
  if (!srv.bind_to_port(HOST, PORT)) {
    fmt::print(stderr, "ERROR: [Errno 98] Adresse {}:{} ist bereits belegt\n", HOST, PORT);
    return 1;
  }
  fmt::print(stderr, "INFO: kernwerk läuft auf http://{}:{} (Strg+C beendet)\n", HOST, PORT);
  srv.listen_after_bind();
  return 0;
}

}  // namespace werkkalk::server
