// The setup journal's interfaces through the whole application: entries, the list with facets,
// photos in JSON bodies (decode rules in their order) and the attached program with its download
// name, as tables of requests and answers.
#include "routes/journal_pages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store_client.hpp"

namespace {

using namespace store_client;

using JournalApi = StoreApi;

// Encodes bytes as standard base64 with '=' padding, three bytes to four characters, so the tests
// can build upload bodies on their own. Example: "A" (0x41) gives n = 0x410000, indices 16 and 16,
// so "QQ" plus "==", which is the "QQ==" the decode cases expect.
std::string base64(const std::string& bytes) {
  static const char* A = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // i + 2 < size takes whole triples only; the one or two bytes left over are handled after the
  // loop.
  for (; i + 2 < bytes.size(); i += 3) {
    // Each char goes through unsigned char first, so bytes of 0x80 and above, such as the 0xFF of
    // the JPEG marker, are not sign-extended into the upper bits.
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += {A[n >> 18], A[(n >> 12) & 63], A[(n >> 6) & 63], A[n & 63]};
  }
  // One byte left gives two characters and "==", two bytes give three characters and "=", and none
  // left adds nothing.
  if (bytes.size() - i == 1) {
    const unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    out += {A[n >> 18], A[(n >> 12) & 63], '=', '='};
  } else if (bytes.size() - i == 2) {
    const unsigned n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += {A[n >> 18], A[(n >> 12) & 63], A[(n >> 6) & 63], '='};
  }
  return out;
}

// Builds exactly size bytes that start with the four JPEG marker bytes and are padded with fill,
// so the upload tests can land one byte either side of the size limit. A size below 4 cuts into
// the marker itself, because resize shrinks the string.
std::string jpeg(std::size_t size, char fill = 'j') {
  std::string b = "\xFF\xD8\xFF\xE0";
  b.resize(size, fill);
  return b;
}

// Percent-decodes the RFC 8187 value of a Content-Disposition filename* parameter.
std::string disposition_name(const std::string& header) {
  const std::string marker = "filename*=UTF-8''";
  const std::size_t at = header.find(marker);
  if (at == std::string::npos) return "<none>";
  std::string out;
  // The value runs to the next ';' or to the end of the header.
  for (std::size_t i = at + marker.size(); i < header.size() && header[i] != ';'; ++i) {
    // Both hex digits must lie inside the header; a '%' too near the end is copied as it stands.
    // Example: "%C3%B6" becomes the two bytes of "ö".
    if (header[i] == '%' && i + 2 < header.size()) {
      out += static_cast<char>(std::stoi(header.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += header[i];
    }
  }
  return out;
}

// Posts the fields to the create route, reports a non-200 answer together with its body, and
// returns the new id, or 0 when the answer has no id member.
std::int64_t create_entry(const ojson& fields) {
  const Answer a = post("/api/journal/create", fields);
  EXPECT_EQ(a.status, 200) << a.body;
  return a.json().value("id", std::int64_t{0});
}

// Fixes the lenient decoder's rules: characters outside the alphabet are skipped, data ends at the
// first '=', and a short last group needs its padding. So "QQ==" gives "A", "QQ" and "QQ=" give
// nothing, "QUFB=" gives "AAA", "QQ==QUFB" stops after "A", and "" or "====" give an empty string.
TEST(Base64, LenientDecodeFollowsTheUsualRules) {
  struct Case {
    const char* in;
    std::optional<std::string> out;
  };
  const Case cases[] = {
      {"QQ==", "A"},       {"QQ", std::nullopt},  {"QQ=", std::nullopt}, {"QUFB", "AAA"}, {"QUFB=", "AAA"},
      {"Q Q\n= =", "A"},   {"QQ==QUFB", "A"},     {"Q", std::nullopt},   {"", ""},         {"====", ""},
      {"QUFBQQ", std::nullopt}, {"QU\r\nFB", "AAA"}, {"*Q!U#F$B", "AAA"},
  };
  for (const Case& c : cases) EXPECT_EQ(routes::decode_base64_lenient(c.in), c.out) << c.in;
}

// Takes one entry through create, a refused create, read, duplicate and a table of update, delete
// and lookup requests, then checks what is left.
TEST_F(JournalApi, EntriesAreCreatedChangedDuplicatedAndDeleted) {
  const std::int64_t id = create_entry({{"title", "Welle 42 auf Mazak"}, {"customer", "Kunde A"}, {"order_no", "A-7"},
                                        {"quantity", "50"}, {"results", "gut"}, {"experience", "Reitstock!"}});
  // A title of only spaces counts as missing.
  const Answer missing_title = post("/api/journal/create", {{"customer", "x"}, {"title", "  "}});
  EXPECT_EQ(missing_title.status, 400);
  EXPECT_EQ(missing_title.json(), ojson({{"error", "Titel ist Pflicht."}}));

  // No author was posted, yet the stored entry has one; a new entry starts with no photos and an
  // empty program_file.
  const ojson entry = get("/api/journal/entry?id=" + std::to_string(id)).json()["entry"];
  EXPECT_EQ(entry["author"], "Meier");
  EXPECT_EQ(entry["photos"], ojson::array());
  EXPECT_EQ(entry["program_file"], "");

  // The copy is made while acting through act_as(owner(), ""), and its author comes out as "—"
  // rather than the original's "Meier".
  act_as(owner(), "");
  const Answer dup = post("/api/journal/duplicate", {{"id", id}});
  ASSERT_EQ(dup.status, 200) << dup.body;
  const ojson copy = get("/api/journal/entry?id=" + std::to_string(dup.json()["id"].get<std::int64_t>())).json()["entry"];
  // The copy keeps the title with " (Kopie)" added, plus customer and experience, while order
  // number, quantity and results start empty.
  EXPECT_EQ(copy["title"], "Welle 42 auf Mazak (Kopie)");
  EXPECT_EQ(copy["customer"], "Kunde A");
  EXPECT_EQ(copy["experience"], "Reitstock!");
  for (const char* emptied : {"order_no", "quantity", "results"}) EXPECT_EQ(copy[emptied], "") << emptied;
  EXPECT_EQ(copy["author"], "—");

  struct Case {
    const char* method;
    std::string target;
    ojson body;
    int status;
    ojson answer;
  };
  const std::string sid = std::to_string(id);
  // Cases run in order against the same entry. Only the customer update to "Kunde B", posted with
  // the id as a string, succeeds, and that is what the checks after the loop see. Unknown ids give
  // 404 on read and duplicate but 200 with ok false on update and delete. Fractional ids and ids
  // just outside the signed 64-bit range (−2^63−1 and 2^63) are refused with 400.
  const Case cases[] = {
      {"GET", "/api/journal/entry?id=999999", {}, 404, {{"error", "Nicht gefunden."}}},
      {"POST", "/api/journal/duplicate", {{"id", 999999}}, 404, {{"error", "Eintrag nicht gefunden."}}},
      {"POST", "/api/journal/duplicate", ojson::object(), 404, {{"error", "Eintrag nicht gefunden."}}},
      {"POST", "/api/journal/update", {{"id", 999999}, {"title", "x"}}, 200, {{"ok", false}}},
      {"POST", "/api/journal/update", {{"id", sid}, {"customer", "Kunde B"}}, 200, {{"ok", true}}},
      {"POST", "/api/journal/update", {{"id", id}, {"tools", {1, 2}}}, 400,
       {{"error", "Ungültiger Wert für tools: ein Text wird erwartet."}}},
      {"POST", "/api/journal/delete", {{"id", 999999}}, 200, {{"ok", false}}},
      {"POST", "/api/journal/update", {{"id", static_cast<double>(id) + 0.5}, {"customer", "Kunde C"}}, 400,
       {{"error", "Ungültiger Wert für id: '" + std::to_string(id) + ".5' ist keine ganze Zahl."}}},
      {"POST", "/api/journal/delete", {{"id", static_cast<double>(id) + 0.5}}, 400,
       {{"error", "Ungültiger Wert für id: '" + std::to_string(id) + ".5' ist keine ganze Zahl."}}},
      {"POST", "/api/journal/update", {{"id", ojson::parse("-9223372036854775809")}, {"customer", "Kunde C"}}, 400,
       {{"error", "Ungültiger Wert für id: die Zahl liegt außerhalb von 64 Bit."}}},
      {"POST", "/api/journal/update", {{"id", ojson::parse("9223372036854775808")}, {"customer", "Kunde C"}}, 400,
       {{"error", "Ungültiger Wert für id: die Zahl liegt außerhalb von 64 Bit."}}},
  };
  for (const Case& c : cases) {
    // GET cases ignore the body member.
    const Answer a = c.method == std::string("GET") ? get(c.target) : post(c.target, c.body);
    EXPECT_EQ(a.status, c.status) << c.target << " " << c.body.dump();
    EXPECT_EQ(a.json(), c.answer) << c.target << " " << c.body.dump();
    // Every answer in the table, the errors included, must pass has_header_set.
    EXPECT_TRUE(has_header_set(a)) << c.target;
  }
  const ojson updated = get("/api/journal/entry?id=" + sid).json()["entry"];
  EXPECT_EQ(updated["title"], "");  // an update needs no title and empties what it leaves out
  EXPECT_EQ(updated["customer"], "Kunde B");
  EXPECT_EQ(updated["author"], "Meier");  // never rewritten

  // A missing or non-numeric id or idx in the query gives 422, and these answers carry no
  // cache-control header.
  for (const char* target : {"/api/journal/entry", "/api/journal/entry?id=x", "/api/journal/photo?id=1",
                             "/api/journal/photo?idx=0", "/api/journal/program"}) {
    const Answer a = get(target);
    EXPECT_EQ(a.status, 422) << target;
    EXPECT_EQ(a.headers.get("cache-control"), nullptr) << target;
  }
}

// Creates 205 entries; the list returns at most 200 of them, newest first, while count and facets
// describe all 205 whatever the filter, and the empty material of entries 3 to 204 adds no facet
// value.
TEST_F(JournalApi, ListFiltersButFacetsAndCountCoverAllEntries) {
  for (int i = 0; i < 205; ++i) {
    create_entry({{"title", "Eintrag " + std::to_string(i)},
                  {"machine", i % 2 ? "Mazak QTN" : "DMU 50"},
                  {"material", i < 3 ? "1.4301" : ""},
                  {"process", i % 5 == 0 ? "Drehen" : "Fräsen"}});
  }
  const ojson all = get("/api/journal/list").json();
  EXPECT_EQ(all["entries"].size(), 200u);
  EXPECT_EQ(all["count"], 205);
  EXPECT_EQ(all["entries"][0]["title"], "Eintrag 204");
  EXPECT_EQ(all["facets"], ojson({{"machines", {"DMU 50", "Mazak QTN"}}, {"materials", {"1.4301"}}, {"processes", {"Drehen", "Fräsen"}}}));
  struct Case {
    std::string query;
    std::size_t entries;
  };
  // Expected counts: odd i is Mazak, 102 of 0..204, and even is DMU, 103. Only i < 3 has the
  // material, 3. Drehen on DMU needs i divisible by 10, so 0..200, 21. "eintrag 20" matches 20 and
  // 200..204, 6. The padded " mazak " shows that filters are trimmed and ignore case.
  const Case cases[] = {{"?machine=%20mazak%20", 102}, {"?machine=DMU", 103}, {"?material=4301", 3},
                        {"?process=Drehen&machine=DMU", 21}, {"?q=eintrag%2020", 6}};
  for (const Case& c : cases) {
    const ojson j = get("/api/journal/list" + c.query).json();
    EXPECT_EQ(j["entries"].size(), c.entries) << c.query;
    EXPECT_EQ(j["count"], 205) << c.query;
    EXPECT_EQ(j["facets"], all["facets"]) << c.query;
  }
}

// Cases run in order on one entry, so each accepted upload takes the next free index.
TEST_F(JournalApi, PhotoUploadsDecodeCheckAndTakeTheLowestFreeIndex) {
  const std::int64_t id = create_entry({{"title", "Fotos"}});
  const std::string photo = jpeg(5000);
  const std::string b64 = base64(photo);
  std::string wrapped;
  // Wraps the base64 in 76-character lines ending in CRLF, to show that line breaks inside the
  // data are skipped.
  for (std::size_t i = 0; i < b64.size(); i += 76) wrapped += b64.substr(i, 76) + "\r\n";
  // A PNG signature decodes cleanly but is refused by the JPEG check.
  const std::string png = base64("\x89PNG\r\n\x1a\n0000");
  struct Case {
    ojson body;
    int status;
    ojson answer;
  };
  // Decoding comes before the id is parsed: id "abc" with "QQ" fails as unreadable, while id "abc"
  // with valid data fails on the id. Empty or missing data decodes to nothing and fails the JPEG
  // check. The size limit lets exactly 3000000 bytes through, and with idx 0..5 used, a seventh
  // photo is refused.
  const Case cases[] = {
      {{{"id", id}, {"data", "data:image/jpeg;base64," + b64}}, 200, {{"ok", true}, {"idx", 0}}},
      {{{"id", std::to_string(id)}, {"data", b64}}, 200, {{"ok", true}, {"idx", 1}}},
      {{{"id", id}, {"data", wrapped}}, 200, {{"ok", true}, {"idx", 2}}},
      {{{"id", id}, {"data", "QQ"}}, 400, {{"error", "Foto nicht lesbar."}}},
      {{{"id", "abc"}, {"data", "QQ"}}, 400, {{"error", "Foto nicht lesbar."}}},
      {{{"id", "abc"}, {"data", b64}}, 400, {{"error", "Ungültiger Wert für id: 'abc' ist keine ganze Zahl."}}},
      {{{"id", id}, {"data", ""}}, 400, {{"error", "Nur JPEG-Fotos werden gespeichert."}}},
      {{{"id", id}}, 400, {{"error", "Nur JPEG-Fotos werden gespeichert."}}},
      {{{"id", id}, {"data", png}}, 400, {{"error", "Nur JPEG-Fotos werden gespeichert."}}},
      {{{"id", id + 999}, {"data", b64}}, 400, {{"error", "Eintrag nicht gefunden."}}},
      {{{"id", id}, {"data", base64(jpeg(3000001))}}, 400, {{"error", "Foto zu groß (nach Kompression max 3 MB)."}}},
      {{{"id", id}, {"data", base64(jpeg(3000000))}}, 200, {{"ok", true}, {"idx", 3}}},
      {{{"id", id}, {"data", b64}}, 200, {{"ok", true}, {"idx", 4}}},
      {{{"id", id}, {"data", b64}}, 200, {{"ok", true}, {"idx", 5}}},
      {{{"id", id}, {"data", b64}}, 400, {{"error", "Maximal 6 Fotos je Eintrag."}}},
      {{{"id", id}, {"data", 5}}, 400, {{"error", "Foto nicht lesbar."}}},
  };
  for (const Case& c : cases) {
    const Answer a = post("/api/journal/photo", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump().substr(0, 80);
    EXPECT_EQ(a.json(), c.answer) << c.body.dump().substr(0, 80);
  }
  // A raw body over 5 MiB (5 << 20 = 5242880 characters of data alone) is answered with 413, not
  // with one of the 400 messages above.
  const Answer too_big = send("POST", "/api/journal/photo", ojson({{"id", id}, {"data", std::string((5 << 20) + 1, 'A')}}).dump());
  EXPECT_EQ(too_big.status, 413);

  // idx 2 was the CRLF-wrapped upload; it comes back as the original 5000 bytes with the
  // image/jpeg type.
  const Answer got = get("/api/journal/photo?id=" + std::to_string(id) + "&idx=2");
  EXPECT_EQ(got.status, 200);
  EXPECT_EQ(got.body, photo);
  EXPECT_EQ(got.headers.value("content-type"), "image/jpeg");
  EXPECT_TRUE(has_header_set(got));
  // Deleting idx 1 a second time answers ok false, and the next upload fills the gap at 1 instead
  // of taking 6, so the photos are 0..5 again.
  EXPECT_EQ(post("/api/journal/photo/delete", {{"id", id}, {"idx", 1}}).json(), ojson({{"ok", true}}));
  EXPECT_EQ(post("/api/journal/photo/delete", {{"id", id}, {"idx", 1}}).json(), ojson({{"ok", false}}));
  EXPECT_EQ(post("/api/journal/photo", {{"id", id}, {"data", b64}}).json(), ojson({{"ok", true}, {"idx", 1}}));
  EXPECT_EQ(get("/api/journal/entry?id=" + std::to_string(id)).json()["entry"]["photos"], ojson({0, 1, 2, 3, 4, 5}));

  // Deleting the entry removes its photos too, so the photo route then answers 404.
  EXPECT_EQ(post("/api/journal/delete", {{"id", id}}).json(), ojson({{"ok", true}}));
  const Answer gone = get("/api/journal/photo?id=" + std::to_string(id) + "&idx=0");
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.json(), ojson({{"error", "not found"}}));
}

// Requests with fractional or out-of-range ids or indexes are refused and must leave the list and
// the program download as they were, while whole numbers written as floats act like the integers.
TEST_F(JournalApi, WholeNumberMembersRefuseFractionsAndMoreThan64BitsButTakeWholeFloats) {
  const std::int64_t id = create_entry({{"title", "Spannen"}});
  const std::string b64 = base64(jpeg(2000));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(post("/api/journal/photo", {{"id", id}, {"data", b64}}).json()["idx"], i);
  ASSERT_EQ(post("/api/journal/program", {{"id", id}, {"text", "G0 X0\n"}, {"filename", "a.nc"}}).status, 200);
  // Cut to its whole part, id 7.5 acts on entry 7 and idx 0.5 deletes photo 0.
  const ojson half = static_cast<double>(id) + 0.5;
  const std::string half_text = std::to_string(id) + ".5";
  // 1e19 is above 2^63−1 (about 9.22e18), so it is refused as beyond 64 bits rather than cut to a
  // whole number.
  const ojson huge = ojson::parse("1e19");
  const Refusal refused[] = {
      {"/api/journal/update", {{"id", half}, {"title", "Überschrieben"}}, not_whole("id", half_text)},
      {"/api/journal/duplicate", {{"id", half}}, not_whole("id", half_text)},
      {"/api/journal/delete", {{"id", half}}, not_whole("id", half_text)},
      {"/api/journal/photo", {{"id", half}, {"data", b64}}, not_whole("id", half_text)},
      {"/api/journal/photo/delete", {{"id", half}, {"idx", 0}}, not_whole("id", half_text)},
      {"/api/journal/photo/delete", {{"id", id}, {"idx", 0.5}}, not_whole("idx", "0.5")},
      {"/api/journal/photo/delete", {{"id", id}, {"idx", 1.5}}, not_whole("idx", "1.5")},
      {"/api/journal/photo/delete", {{"id", id}, {"idx", huge}}, beyond_64_bits("idx")},
      {"/api/journal/photo/delete", {{"id", id}, {"idx", ojson::parse("-1e19")}}, beyond_64_bits("idx")},
      {"/api/journal/photo/delete", {{"id", huge}, {"idx", 0}}, beyond_64_bits("id")},
      {"/api/journal/program", {{"id", half}, {"text", "G1 X1\n"}, {"filename", "b.nc"}}, not_whole("id", half_text)},
      {"/api/journal/program/delete", {{"id", half}}, not_whole("id", half_text)},
  };
  const std::string sid = std::to_string(id);
  // Answers of the list and of the program download, taken around each refused request to show
  // that nothing changed.
  const auto state = [&] { return answers_to({"/api/journal/list", "/api/journal/program?id=" + sid}); };
  expect_refused_unchanged(refused, state);

  // A whole number written as a float is that number.
  const ojson whole = static_cast<double>(id);
  // idx 2.0 counts as 2, which leaves photos 0 and 1.
  EXPECT_EQ(post("/api/journal/photo/delete", {{"id", whole}, {"idx", 2.0}}).json(), ojson({{"ok", true}}));
  EXPECT_EQ(get("/api/journal/entry?id=" + sid).json()["entry"]["photos"], ojson({0, 1}));
  EXPECT_EQ(post("/api/journal/update", {{"id", whole}, {"title", "Spannen neu"}}).json(), ojson({{"ok", true}}));
  EXPECT_EQ(post("/api/journal/duplicate", {{"id", whole}}).status, 200);
  EXPECT_EQ(post("/api/journal/program/delete", {{"id", whole}}).json(), ojson({{"ok", true}}));
  EXPECT_EQ(post("/api/journal/delete", {{"id", whole}}).json(), ojson({{"ok", true}}));
  EXPECT_EQ(get("/api/journal/list").json()["count"], 1);  // the copy
}

// Each accepted upload replaces the entry's program and is downloaded at once; the name the upload
// answers with is what the Content-Disposition header must decode to.
TEST_F(JournalApi, ProgramFilesKeepTheirNameThroughTheDownload) {
  const std::int64_t id = create_entry({{"title", "Programme"}});
  const std::string program = "%\nO1000 (WELLE)\nG0 X0\nM30\n%\n";
  struct Case {
    ojson body;
    int status;
    ojson answer;
    const char* download;  // the name the download must decode to, "" when nothing is checked
  };
  // A missing or null filename becomes "programm.nc", a path keeps only the part after its last
  // '/', and quotes, semicolons and even CR LF stay in the stored name. Refusals cover blank text,
  // more than 2000000 characters, a NUL byte, an unknown entry and a non-numeric id.
  const Case cases[] = {
      {{{"id", id}, {"text", program}}, 200, {{"ok", true}, {"filename", "programm.nc"}}, "programm.nc"},
      {{{"id", id}, {"text", program}, {"filename", nullptr}}, 200, {{"ok", true}, {"filename", "programm.nc"}}, "programm.nc"},
      {{{"id", id}, {"text", program}, {"filename", "C:/NC/Kunde A/Welle 42.nc"}}, 200,
       {{"ok", true}, {"filename", "Welle 42.nc"}}, "Welle 42.nc"},
      {{{"id", id}, {"text", program}, {"filename", "Fräser \"Süd\"; Ø10.h"}}, 200,
       {{"ok", true}, {"filename", "Fräser \"Süd\"; Ø10.h"}}, "Fräser \"Süd\"; Ø10.h"},
      {{{"id", id}, {"text", program}, {"filename", "böse\r\nSet-Cookie: x=1.nc"}}, 200,
       {{"ok", true}, {"filename", "böse\r\nSet-Cookie: x=1.nc"}}, "böse\r\nSet-Cookie: x=1.nc"},
      {{{"id", id}, {"text", " \n\t \r\n"}}, 400, {{"error", "Die Programmdatei ist leer."}}, ""},
      {{{"id", id}}, 400, {{"error", "Die Programmdatei ist leer."}}, ""},
      {{{"id", id}, {"text", std::string(2000001, 'G')}}, 400, {{"error", "Programm zu groß (max 2 MB)."}}, ""},
      {{{"id", id}, {"text", std::string("G0\0X1", 5)}}, 400, {{"error", "Das sieht nicht nach einer NC-Textdatei aus."}}, ""},
      {{{"id", id + 999}, {"text", program}}, 400, {{"error", "Eintrag nicht gefunden."}}, ""},
      {{{"id", "x1"}, {"text", program}}, 400, {{"error", "Ungültiger Wert für id: 'x1' ist keine ganze Zahl."}}, ""},
  };
  for (const Case& c : cases) {
    const Answer a = post("/api/journal/program", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump().substr(0, 80);
    EXPECT_EQ(a.json(), c.answer) << c.body.dump().substr(0, 80);
    // An empty download name marks a refused upload, which leaves no new file to check.
    if (!*c.download) continue;
    const Answer d = get("/api/journal/program?id=" + std::to_string(id));
    ASSERT_EQ(d.status, 200);
    EXPECT_EQ(d.body, program);
    EXPECT_EQ(d.headers.value("content-type"), "text/plain; charset=utf-8");
    const std::string cd = d.headers.value("content-disposition");
    EXPECT_EQ(cd.rfind("attachment; filename*=UTF-8''", 0), 0u) << cd;
    // After "attachment;" and one more character, the header holds no CR, LF, quote, semicolon or
    // space, so every name, the CR LF one included, reaches it only percent-encoded.
    EXPECT_EQ(cd.find_first_of("\r\n\"; ", std::string("attachment;").size() + 1), std::string::npos) << cd;
    EXPECT_EQ(disposition_name(cd), c.download);
    EXPECT_TRUE(has_header_set(d));
  }
  // A body over 16 MiB gets 413, while 2000001 characters inside a smaller body get the 400 size
  // message.
  const Answer too_big = send("POST", "/api/journal/program", ojson({{"id", id}, {"text", std::string((16 << 20) + 1, 'G')}}).dump());
  EXPECT_EQ(too_big.status, 413);
  EXPECT_EQ(post("/api/journal/program/delete", {{"id", id}}).json(), ojson({{"ok", true}}));
  // Once the program is gone, a second delete answers ok false, the download gives 404 and the
  // entry's program_file is empty again.
  EXPECT_EQ(post("/api/journal/program/delete", {{"id", id}}).json(), ojson({{"ok", false}}));
  const Answer none = get("/api/journal/program?id=" + std::to_string(id));
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.json(), ojson({{"error", "not found"}}));
  EXPECT_EQ(get("/api/journal/entry?id=" + std::to_string(id)).json()["entry"]["program_file"], "");
}

// Entries belong to their owner: another owner sees count 0, gets 404 on entry, photo and program
// reads, and ok false on deletes. The first owner can still fetch the photo afterwards, so the
// refused delete changed nothing.
TEST_F(JournalApi, AnotherOwnerSeesNoEntryPhotoOrProgram) {
  const std::int64_t id = create_entry({{"title", "Geheim"}});
  ASSERT_EQ(post("/api/journal/photo", {{"id", id}, {"data", base64(jpeg(100))}}).status, 200);
  ASSERT_EQ(post("/api/journal/program", {{"id", id}, {"text", "G0\n"}}).status, 200);
  act_as(owner() + "-other");
  EXPECT_EQ(get("/api/journal/list").json()["count"], 0);
  EXPECT_EQ(get("/api/journal/entry?id=" + std::to_string(id)).status, 404);
  EXPECT_EQ(get("/api/journal/photo?id=" + std::to_string(id) + "&idx=0").status, 404);
  EXPECT_EQ(get("/api/journal/program?id=" + std::to_string(id)).status, 404);
  EXPECT_EQ(post("/api/journal/photo/delete", {{"id", id}, {"idx", 0}}).json(), ojson({{"ok", false}}));
  EXPECT_EQ(post("/api/journal/delete", {{"id", id}}).json(), ojson({{"ok", false}}));
  act_as(owner());
  EXPECT_EQ(get("/api/journal/photo?id=" + std::to_string(id) + "&idx=0").status, 200);
}

// Renders /wissen through a plain send and looks for what the page script relies on: the journal
// store page with an empty API base, the materials list, the photo and program file inputs and a
// material option.
TEST(JournalPage, RendersTheFormWithMaterialChoicesAndApiBase) {
  const Answer a = send("GET", "/wissen", "", {});
  ASSERT_EQ(a.status, 200);
  for (const char* w : {"data-store-page=\"journal\" data-api-base=\"\"", "list=\"journal-materials\"", "data-photo-file",
                        "data-program-file", "<option value=\"1.0715"}) {
    EXPECT_NE(a.body.find(w), std::string::npos) << w;
  }
}

}  // namespace
