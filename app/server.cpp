#include "server.hpp"

#include <fmt/format.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "application.hpp"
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

std::vector<std::string> desktop_hosts(int port) {
  return {fmt::format("127.0.0.1:{}", port), fmt::format("localhost:{}", port)};
}

int serve() {
  http::App app = application::build(config::app_root() / "app");
  if (config::desktop_mode()) app.set_allowed_hosts(desktop_hosts(PORT));
  httplib::Server srv;
  srv.set_socket_options(socket_options);
  app.install(srv);
  if (!srv.bind_to_port(HOST, PORT)) {
    fmt::print(stderr, "ERROR: [Errno 98] Adresse {}:{} ist bereits belegt\n", HOST, PORT);
    return 1;
  }
  fmt::print(stderr, "INFO: kernwerk läuft auf http://{}:{} (Strg+C beendet)\n", HOST, PORT);
  srv.listen_after_bind();
  return 0;
}

}  // namespace werkkalk::server
