#include "http/answers.hpp"

#include <memory>

#include "calc/common/text.hpp"

namespace werkkalk::http {

std::size_t held_bytes(const std::string& key, const Response& kept) {
  using text::heap_bytes;
  // The blocks around the texts: the table's node (key, pointer, next, hash) and its bucket, the
  // answer's block and the shared body's, each with its two counts.
  constexpr std::size_t WORD = sizeof(void*);
  std::size_t n = sizeof(std::string) + sizeof(std::shared_ptr<const Response>) + 3 * WORD;
  n += sizeof(Response) + 2 * WORD;
  n += heap_bytes(key);
  n += kept.headers.lines().capacity() * sizeof(Pairs::value_type);
  for (const auto& [name, value] : kept.headers.lines()) n += heap_bytes(name) + heap_bytes(value);
  n += heap_bytes(kept.body);
  if (kept.shared_body) n += sizeof(SharedBody) + 2 * WORD + heap_bytes(kept.shared_body->bytes);
  return n;
}

Response status_answer(int status) {
  switch (status) {
    case 400: return Response::error("Ungültige Anfrage.", 400);
    case 404: return Response::json({{"detail", "Not Found"}}, 404);
    case 405: return Response::json({{"detail", "Method Not Allowed"}}, 405);
    case 413: return Response::error("Die Anfrage ist zu groß.", 413);
    case 414: return Response::error("Die Adresse der Anfrage ist zu lang.", 414);
    case 431: return Response::error("Die Kopfzeilen der Anfrage sind zu groß.", 431);
    default: return Response::error("Interner Serverfehler.", status);
  }
}

}  // namespace werkkalk::http
