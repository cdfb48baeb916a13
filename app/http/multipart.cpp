/*
 * Reads multipart/form-data bodies. multipart_boundary takes the boundary out of a Content-Type.
 * parse_multipart cuts the body at each CRLF-dash-dash-boundary delimiter and reads each part's
 * disposition name, filename and Content-Type into an UploadedFile holding a copy of its bytes.
 * multipart_part_count only counts delimiters, so a part count can be checked before any part is
 * copied.
 */
#include "http/multipart.hpp"

namespace werkkalk::http {

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value of parameter `name` (lower case) in a header value such as
// `form-data; name="a"; filename="b.nc"`; quoted strings may hold ";" and backslash escapes.
std::optional<std::string> header_param(std::string_view value, std::string_view name) {
  // Parameters start after the first ';', so the leading disposition or media type is never taken
  // as a key. Each turn reads one key=value and leaves i on the next ';' or npos. Example: asking
  // `form-data; name="a"; filename="b;c.nc"` for "filename" passes over name and reads the quoted
  // value whole, giving "b;c.nc".
  std::size_t i = value.find(';');
  while (i != std::string_view::npos && i < value.size()) {
    ++i;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t')) ++i;
    const std::size_t eq = value.find('=', i);
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view key = trim(value.substr(i, eq - i));
    std::size_t j = eq + 1;
    while (j < value.size() && (value[j] == ' ' || value[j] == '\t')) ++j;
    std::string out;
    if (j < value.size() && value[j] == '"') {
      ++j;
      while (j < value.size() && value[j] != '"') {
        // A backslash takes the next byte literally, so \" keeps a quote in the value; an unclosed
        // quote runs to the end.
        if (value[j] == '\\' && j + 1 < value.size()) ++j;
        out += value[j++];
      }
      i = value.find(';', j);
    } else {
      const std::size_t end = value.find(';', j);
      out = std::string(trim(value.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
      i = end;
    }
    // Keys compare whole and without regard to case, so "name" never matches "filename"; the first
    // match wins.
    if (iequals(key, name)) return out;
  }
  return std::nullopt;
}

}  // namespace

std::string multipart_boundary(std::string_view content_type) {
  // Any other media type gives "", which parse_multipart rejects and multipart_part_count counts
  // as zero parts.
  if (!media_type_is(content_type, "multipart/form-data")) return {};
  return header_param(content_type, "boundary").value_or("");
}

std::optional<std::vector<UploadedFile>> parse_multipart(std::string_view body, std::string_view boundary) {
  if (boundary.empty()) return std::nullopt;
  const std::string dash = "--" + std::string(boundary);
  const std::string delimiter = "\r\n" + dash;
  // The first boundary may open the body or follow a preamble.
  std::size_t pos;
  // Example with boundary "b": a body beginning "--b" starts parsing at index 3; otherwise the
  // first "\r\n--b" after a preamble is used.
  if (body.substr(0, dash.size()) == dash) {
    pos = dash.size();
  } else {
    pos = body.find(delimiter);
    if (pos == std::string_view::npos) return std::nullopt;
    pos += delimiter.size();
  }
  std::vector<UploadedFile> parts;
  for (;;) {
    // Each turn starts just after a boundary; a following "--" is the closing one, and any bytes
    // after it are ignored.
    if (body.substr(pos, 2) == "--") return parts;  // closing boundary
    // Transport padding after the boundary, then the line end.
    while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
    if (body.substr(pos, 2) != "\r\n") return std::nullopt;
    pos += 2;
    const std::size_t head_end = body.find("\r\n\r\n", pos);
    // A CRLF straight after the boundary line is a part with no header lines, whose content starts
    // at once.
    const std::size_t empty_head = body.substr(pos, 2) == "\r\n" ? pos : std::string_view::npos;
    std::string_view head;
    std::size_t content_start;
    if (empty_head != std::string_view::npos) {
      head = {};
      content_start = pos + 2;
    } else if (head_end != std::string_view::npos) {
      head = body.substr(pos, head_end - pos);
      content_start = head_end + 4;
    } else {
      return std::nullopt;
    }
    // The CRLF before a delimiter belongs to the delimiter, not to the content; a part without a
    // following delimiter fails the whole body.
    const std::size_t content_end = body.find(delimiter, content_start);
    if (content_end == std::string_view::npos) return std::nullopt;

    UploadedFile part;
    std::size_t line_start = 0;
    while (line_start <= head.size()) {
      std::size_t line_end = head.find("\r\n", line_start);
      if (line_end == std::string_view::npos) line_end = head.size();
      const std::string_view line = head.substr(line_start, line_end - line_start);
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        const std::string_view name = trim(line.substr(0, colon));
        const std::string_view value = trim(line.substr(colon + 1));
        if (iequals(name, "content-disposition")) {
          part.name = header_param(value, "name").value_or("");
          part.filename = header_param(value, "filename").value_or("");
        } else if (iequals(name, "content-type")) {
          part.content_type = std::string(value);
        }
      }
      line_start = line_end + 2;
    }
    part.content = std::string(body.substr(content_start, content_end - content_start));
    parts.push_back(std::move(part));
    pos = content_end + delimiter.size();
  }
}

std::size_t multipart_part_count(std::string_view body, std::string_view boundary) {
  // An opening boundary at byte 0 has no CRLF before it and is not counted, so a body without
  // preamble counts exactly its parts: two parts give the delimiter before the second plus the
  // closing one, 2. A preamble adds one.
  if (boundary.empty()) return 0;
  // Every part ends at a delimiter line (the next part's or the closing one).
  const std::string delimiter = "\r\n--" + std::string(boundary);
  std::size_t count = 0;
  for (std::size_t pos = body.find(delimiter); pos != std::string_view::npos;
       pos = body.find(delimiter, pos + delimiter.size()))
    ++count;
  return count;
}

}  // namespace werkkalk::http
