// The bridge to cpp-httplib: one catch-all handler per method hands every request to App.
// The library's own body handling is bypassed (it caps url-encoded forms at 8 KiB and mixes
// them into the query); bodies are read raw through the content reader.
#include <httplib.h>

#include "http/app.hpp"

namespace werkkalk::http {

namespace {

// Pseudo headers the library adds for the handler; a client must not be able to fake them.
bool library_header(const std::string& name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

// Checks the caps of the request line and headers; 0 when they hold.
int check_head(const httplib::Request& h, const Limits& limits, Headers& out) {
  if (h.target.size() > limits.max_uri) return 414;
  std::size_t bytes = 0;
  std::size_t count = 0;
  for (const auto& [name, value] : h.headers) {
    if (library_header(name)) continue;
    bytes += name.size() + value.size() + 4;
    if (++count > limits.max_header_count || bytes > limits.max_header_bytes) return 431;
    out.add(name, value);
  }
  return 0;
}

Request make_request(const httplib::Request& h, Headers headers) {
  Request r = Request::make(h.method, h.target, std::move(headers));
  r.remote_addr = h.remote_addr;
  return r;
}

void write(const Response& ours, httplib::Response& res) {
  res.status = ours.status;
  std::string content_type;
  for (const auto& [name, value] : ours.headers.lines()) {
    if (iequals(name, "content-type")) {
      content_type = value;
    } else if (!iequals(name, "content-length")) {
      res.set_header(name, value);
    }
  }
  if (!content_type.empty()) {
    res.set_content(ours.body, content_type);
  } else {
    res.body = ours.body;
  }
}

}  // namespace

void App::install(httplib::Server& srv, const Limits& limits) const {
  srv.set_payload_max_length(largest_body_cap(limits.max_body));

  auto plain = [this, limits](const httplib::Request& h, httplib::Response& res) {
    Headers headers;
    if (const int status = check_head(h, limits, headers)) return write(status_answer(status), res);
    Request req = make_request(h, std::move(headers));
    write(handle(req), res);
  };

  auto with_body = [this, limits](const httplib::Request& h, httplib::Response& res,
                                  const httplib::ContentReader& reader) {
    Headers headers;
    if (const int status = check_head(h, limits, headers)) return write(status_answer(status), res);
    Request req = make_request(h, std::move(headers));
    const BodyCap cap = body_cap(h.method, h.path, limits.max_body);
    std::size_t received = 0;
    bool over = false;
    // Counts what arrives and stops reading at the route's cap.
    auto take = [&](std::size_t n) {
      received += n;
      over = over || received > cap.max_bytes;
      return !over;
    };
    bool ok;
    if (h.is_multipart_form_data()) {
      std::vector<UploadedFile> parts;
      ok = reader(
          [&](const httplib::MultipartFormData& f) {
            parts.push_back({f.name, f.filename, f.content_type, {}});
            return true;
          },
          [&](const char* data, std::size_t n) {
            if (!take(n)) return false;
            if (!parts.empty()) parts.back().content.append(data, n);
            return true;
          });
      for (UploadedFile& p : parts) {
        if (p.filename.empty()) {
          req.form.add(std::move(p.name), utf8_replace_invalid(p.content));
        } else {
          req.files.push_back(std::move(p));
        }
      }
    } else {
      ok = reader([&](const char* data, std::size_t n) {
        if (!take(n)) return false;
        req.body.append(data, n);
        return true;
      });
      if (ok && req.header("content-type").rfind("application/x-www-form-urlencoded", 0) == 0)
        req.form = Params(parse_query(req.body));
    }
    if (over) return write(too_large_answer(cap), res);
    if (!ok) return write(status_answer(res.status == 413 ? 413 : 400), res);
    write(handle(req), res);
  };

  srv.Get(".*", plain);
  srv.Options(".*", plain);
  srv.Post(".*", plain);
  srv.Post(".*", with_body);
  srv.Put(".*", with_body);
  srv.Patch(".*", with_body);
  srv.Delete(".*", with_body);

  // Answers the library makes itself (oversized body or URI, bad request line) get a JSON body.
  srv.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    const Response r = status_answer(res.status);
    res.set_content(r.body, r.content_type());
    return httplib::Server::HandlerResponse::Handled;
  }));
  srv.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
    write(status_answer(500), res);
  });
}

}  // namespace werkkalk::http
