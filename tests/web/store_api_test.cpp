// The store interfaces for tools, jobs, machines and programs through the whole application:
// who a request acts for, origin rules, body caps, the save/delete/use rules and the programs'
// versions, each as a table of requests and answers.
#include "routes/store_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <type_traits>
#include <variant>
#include <vector>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "store_client.hpp"

using namespace werkkalk;
using ojson = nlohmann::ordered_json;

namespace {

using namespace store_client;

// Each case sets fresh access rules and sends one list request, so the answer depends only on how
// the request is admitted. A desktop case is judged by its Host and Origin. A case whose token is
// non-empty is judged by its bearer token. Every answer, refusals included, must carry the header
// set, and every refusal must carry an "error" member.
TEST_F(StoreApi, HostOriginAndTokenDecideAccessBeforeAnyStore) {
  struct Case {
    const char* what;
    bool desktop;
    const char* token;
    std::vector<std::pair<std::string, std::string>> headers;
    int status;
    // An empty expectation means the answer must carry no such header. Only a request whose Origin
    // matches its own host gets the origin echoed back.
    const char* allow_origin;  // expected Access-Control-Allow-Origin, "" for none
  };
  // Reading down the table, the origin is echoed only when it is the server's own. A "null"
  // origin, a foreign Host, a missing Host or a port that is not a number each give 403. A token
  // that differs in one character, or is only a prefix of the right one, gives 401, so the whole
  // token is compared. A right token with a foreign origin still gives 403. A desktop run with a
  // token set needs that token too.
  const Case cases[] = {
      {"own host", true, "", {{"Host", "127.0.0.1:9200"}}, 200, ""},
      {"localhost", true, "", {{"Host", "localhost:9200"}}, 200, ""},
      {"own origin echoed", true, "", {{"Host", "127.0.0.1:9200"}, {"Origin", "http://127.0.0.1:9200"}}, 200,
       "http://127.0.0.1:9200"},
      {"foreign origin", true, "", {{"Host", "127.0.0.1:9200"}, {"Origin", "http://evil.example"}}, 403, ""},
      {"null origin", true, "", {{"Host", "127.0.0.1:9200"}, {"Origin", "null"}}, 403, ""},
      {"rebound host", true, "", {{"Host", "evil.example:9200"}, {"Origin", "http://evil.example:9200"}}, 403, ""},
      {"no host", true, "", {}, 403, ""},
      {"host with junk port", true, "", {{"Host", "127.0.0.1:92x"}}, 403, ""},
      {"web without token setting", false, "", {{"Host", "werk.example"}}, 403, ""},
      {"token missing", false, "s3cret", {{"Host", "werk.example"}}, 401, ""},
      {"token wrong", false, "s3cret", {{"Host", "werk.example"}, {"Authorization", "Bearer s3cres"}}, 401, ""},
      {"token prefix", false, "s3cret", {{"Host", "werk.example"}, {"Authorization", "Bearer s3cre"}}, 401, ""},
      {"token right", false, "s3cret", {{"Host", "werk.example"}, {"Authorization", "Bearer s3cret"}}, 200, ""},
      {"token with foreign origin", false, "s3cret",
       {{"Host", "werk.example"}, {"Authorization", "Bearer s3cret"}, {"Origin", "http://evil.example"}}, 403, ""},
      {"desktop with token set needs it", true, "s3cret", {{"Host", "127.0.0.1:9200"}}, 401, ""},
  };
  for (const Case& c : cases) {
    // The environment variable and the rules' desktop flag are set together for each case. The
    // variable is cleared after the loop, so later tests do not start in desktop mode.
    if (c.desktop) setenv("BRISVEL_DESKTOP", "1", 1);
    else unsetenv("BRISVEL_DESKTOP");
    routes::AccessRules r;
    r.desktop = c.desktop;
    r.token = c.token;
    // Cases with a token act for a fixed owner key of their own. Cases without one act for the
    // fixture's owner.
    r.owner = *c.token ? "werk-7" : owner();
    // Each case replaces the rules left by the one before, so the cases do not depend on their
    // order.
    routes::set_access_rules(r);
    const Answer a = send("GET", "/api/tools/list", "", c.headers);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    EXPECT_EQ(a.headers.value("access-control-allow-origin"), c.allow_origin) << c.what;
    // The header set is expected on every status, so refusals made before any store is reached
    // carry it too.
    EXPECT_TRUE(has_header_set(a)) << c.what;
    if (a.status != 200) {
      EXPECT_TRUE(a.json().contains("error")) << c.what;
    }
  }
  unsetenv("BRISVEL_DESKTOP");
}

// A web deployment with a token stores records under the configured owner key. The owner key and
// author sent in the body are ignored, and the token text never shows in any answer.
TEST_F(StoreApi, WebDeploymentFilesRecordsUnderTheConfiguredOwnerNeverTheToken) {
  routes::AccessRules r;
  r.token = "tok-123456";
  r.owner = "werkstatt-nord";
  // An empty author label leaves no label to record. The assertion on the author below shows that
  // the owner key is recorded in its place.
  r.author = "";
  routes::set_access_rules(r);
  const std::vector<std::pair<std::string, std::string>> h = {{"Host", "werk.example"},
                                                              {"Authorization", "Bearer tok-123456"}};
  // The body names its own license_id and author. The assertions below show that both are
  // overridden by the configured rules.
  const Answer saved = send("POST", "/api/machines/save", R"({"name":"DMU 50","license_id":"other","author":"x"})", h);
  ASSERT_EQ(saved.status, 200) << saved.body;
  const ojson list = send("GET", "/api/machines/list", "", h).json();
  ASSERT_EQ(list["machines"].size(), 1u);
  EXPECT_EQ(list["machines"][0]["license_id"], "werkstatt-nord");
  EXPECT_EQ(list["machines"][0]["author"], "werkstatt-nord");  // no author label: the owner key
  // The bearer token must appear nowhere in the serialized list, not even inside another field.
  EXPECT_EQ(list.dump().find("tok-123456"), std::string::npos);
}

TEST_F(StoreApi, OwnersNeverSeeOrTouchEachOthersRecords) {
  // All three records are created under the fixture's owner before the requests switch to another
  // owner.
  const std::int64_t tool = create("tools", {{"name", "VHM-Fräser D10"}});
  const std::int64_t job = create("jobs", {{"part_name", "Welle"}});
  const std::int64_t prog = create("programs", {{"name", "O1000"}, {"code", "G0 X0\n"}});
  act_as(owner() + "-other");
  struct Case {
    const char* method;
    std::string target;
    ojson body;
    int status;
    const char* answer;
  };
  // For a foreign owner, the list is empty and save and use answer 404. Delete answers 200 with ok
  // false, as if nothing matched. Versions answer an empty list. Setup has its own message,
  // "Programm nicht gefunden.", rather than the plain "Nicht gefunden.".
  const Case cases[] = {
      {"GET", "/api/tools/list", {}, 200, R"({"tools":[],"count":0)"},
      {"POST", "/api/tools/save", {{"id", tool}, {"name", "x"}}, 404, R"({"error":"Nicht gefunden."})"},
      {"POST", "/api/tools/use", {{"id", tool}}, 404, R"({"error":"Nicht gefunden."})"},
      {"POST", "/api/tools/delete", {{"id", tool}}, 200, R"({"ok":false})"},
      {"GET", "/api/jobs/get?id=" + std::to_string(job), {}, 404, R"({"error":"Nicht gefunden."})"},
      {"POST", "/api/jobs/delete", {{"id", job}}, 200, R"({"ok":false})"},
      {"GET", "/api/programs/get?id=" + std::to_string(prog), {}, 404, R"({"error":"Nicht gefunden."})"},
      {"GET", "/api/programs/versions?id=" + std::to_string(prog), {}, 200, R"({"versions":[]})"},
      {"POST", "/api/programs/setup", {{"id", prog}, {"setup", "{}"}}, 404, R"({"error":"Programm nicht gefunden."})"},
      {"POST", "/api/programs/save", {{"id", prog}, {"name", "x"}}, 404, R"({"error":"Nicht gefunden."})"},
  };
  for (const Case& c : cases) {
    // Only the "GET" rows are sent as queries. Every other row goes as a JSON body.
    const Answer a = c.method == std::string("GET") ? get(c.target) : post(c.target, c.body);
    EXPECT_EQ(a.status, c.status) << c.target;
    // `rfind(answer, 0) == 0` checks the body only as a prefix. The list row is therefore compared
    // up to its count, and whatever follows is not checked.
    EXPECT_EQ(a.body.rfind(c.answer, 0), 0u) << c.target << ": " << a.body;
  }
  // Back under the real owner, the tool is still listed, the job is readable and the program is
  // still at version 1. This proves the foreign save attempts changed nothing.
  act_as(owner());
  EXPECT_EQ(get("/api/tools/list").json()["count"], 1);
  EXPECT_EQ(get("/api/jobs/get?id=" + std::to_string(job)).status, 200);
  EXPECT_EQ(get("/api/programs/get?id=" + std::to_string(prog)).json()["program"]["version"], 1);
}

TEST_F(StoreApi, SaveRulesForIdsRequiredFieldsAndOmittedMembers) {
  struct Family {
    const char* name;
    const char* required;
    const char* message;
  };
  // Each family names its required field and the exact message a blank value of that field must
  // produce.
  const Family families[] = {{"tools", "name", "Bezeichnung ist Pflicht."},
                             {"jobs", "part_name", "Teil-Bezeichnung ist Pflicht."},
                             {"machines", "name", "Maschinen-Name ist Pflicht."},
                             {"programs", "name", "Name ist Pflicht."}};
  for (const Family& f : families) {
    const std::string save = std::string("/api/") + f.name + "/save";
    // `first` is the record that the update rows must hit. Its notes are set so that a wrong hit
    // would show.
    const std::int64_t first = create(f.name, {{f.required, "Erstes"}, {"notes", "bleibt?"}});
    struct Case {
      ojson id;
      int status;
      const char* error;  // "" when the answer is ok
      bool creates;
    };
    // The first six ids (0, null, false, "", [] and {}) mean "no id" and create a new record. The
    // id of `first` as an integer, as text with or without spaces, as a double or as `3e0`-style
    // JSON updates `first`. An unknown id gives 404. Text that is no integer, values outside 64
    // bits (including 2^63 and -2^63-1), true, and a list each give 400 with their own message.
    const Case cases[] = {
        {0, 200, "", true},
        {nullptr, 200, "", true},
        {false, 200, "", true},
        {"", 200, "", true},
        {ojson::array(), 200, "", true},
        {ojson::object(), 200, "", true},
        {first, 200, "", false},
        {std::to_string(first), 200, "", false},
        {" " + std::to_string(first) + " ", 200, "", false},
        {static_cast<double>(first), 200, "", false},
        {ojson::parse(std::to_string(first) + "e0"), 200, "", false},
        {first + 100000, 404, "Nicht gefunden.", false},
        {"abc", 400, "Ungültiger Wert für id: 'abc' ist keine ganze Zahl.", false},
        {"1.5", 400, "Ungültiger Wert für id: '1.5' ist keine ganze Zahl.", false},
        {"99999999999999999999", 400, "Ungültiger Wert für id: die Zahl liegt außerhalb von 64 Bit.", false},
        {ojson::parse("18446744073709551615"), 400, "Ungültiger Wert für id: die Zahl liegt außerhalb von 64 Bit.", false},
        {1e300, 400, "Ungültiger Wert für id: die Zahl liegt außerhalb von 64 Bit.", false},
        {ojson::parse("9223372036854775808"), 400, "Ungültiger Wert für id: die Zahl liegt außerhalb von 64 Bit.", false},
        {ojson::parse("-9223372036854775809"), 400, "Ungültiger Wert für id: die Zahl liegt außerhalb von 64 Bit.", false},
        {"-9223372036854775809", 400, "Ungültiger Wert für id: die Zahl liegt außerhalb von 64 Bit.", false},
        {-1e300, 400, "Ungültiger Wert für id: die Zahl liegt außerhalb von 64 Bit.", false},
        {true, 400, "Ungültiger Wert für id: eine ganze Zahl wird erwartet.", false},
        {ojson::array({1}), 400, "Ungültiger Wert für id: eine ganze Zahl wird erwartet.", false},
    };
    for (const Case& c : cases) {
      // Every request carries a non-blank required field, so each answer depends only on its id.
      const Answer a = post(save, {{"id", c.id}, {f.required, "Neu"}});
      EXPECT_EQ(a.status, c.status) << f.name << " id " << c.id.dump() << ": " << a.body;
      if (*c.error) {
        EXPECT_EQ(a.json(), ojson({{"error", c.error}})) << f.name << " id " << c.id.dump();
        continue;
      }
      const std::int64_t id = a.json()["id"];
      // A case creates exactly when the answered id differs from `first`. For example, an id of 0
      // answers a fresh id, and a "3" when `first` is 3 answers 3.
      EXPECT_EQ(id != first, c.creates) << f.name << " id " << c.id.dump();
    }
    // An id with a fraction names no record: cut to its whole part it would change `first`.
    for (const double fraction : {0.5, 0.9, -0.5}) {
      // If `first` is 3, the ids are 3.5, 3.9 and 2.5. The error echoes the JSON text of the
      // number, for example '3.5', rather than cutting it to 3 or 2.
      const double id = static_cast<double>(first) + fraction;
      const Answer a = post(save, {{"id", id}, {f.required, "Überschrieben"}});
      EXPECT_EQ(a.status, 400) << f.name << " id " << id;
      EXPECT_EQ(a.json(), ojson({{"error", "Ungültiger Wert für id: '" + ojson(id).dump() + "' ist keine ganze Zahl."}}))
          << f.name;
      // The marker text must not be in the list, so no record was overwritten by any of the
      // fractional ids.
      EXPECT_EQ(get(std::string("/api/") + f.name + "/list").body.find("Überschrieben"), std::string::npos) << f.name;
    }
    // The required field is checked before the record is looked for.
    for (const ojson& id : {ojson(0), ojson(first), ojson(first + 100000)}) {
      // A blank required field wins over every id. Even an unknown id answers the family's
      // required-field message rather than 404, so the field check runs first.
      const Answer a = post(save, {{"id", id}, {f.required, "  "}});
      EXPECT_EQ(a.status, 400) << f.name;
      EXPECT_EQ(a.json(), ojson({{"error", f.message}})) << f.name;
    }
  }
  // An update rewrites every editable field: omitted notes are emptied.
  const std::int64_t job = create("jobs", {{"part_name", "Flansch"}, {"notes", "Erstmuster"}});
  const std::string number = std::to_string(job);
  EXPECT_EQ(get("/api/jobs/get?id=" + number).json()["job"]["job_no"],
            "L-" + std::string(number.size() < 4 ? 4 - number.size() : 0, '0') + number);
  // This save repeats only the part name and leaves out notes.
  ASSERT_EQ(post("/api/jobs/save", {{"id", job}, {"part_name", "Flansch"}}).status, 200);
  const ojson stored = get("/api/jobs/get?id=" + std::to_string(job)).json()["job"];
  EXPECT_EQ(stored["notes"], "");
  // The author label and owner key are not editable fields. They keep the fixture's values through
  // the update.
  EXPECT_EQ(stored["author"], "Meier");
  EXPECT_EQ(stored["license_id"], owner());
}

namespace {

// The stored record of a family by id, read back through its own interfaces.
ojson stored_record(const std::string& family, std::int64_t id) {
  // Jobs, programs and journal entries have a single-record interface. The other families are
  // found by scanning their list for the id.
  const std::string n = std::to_string(id);
  if (family == "jobs") return get("/api/jobs/get?id=" + n).json()["job"];
  if (family == "programs") return get("/api/programs/get?id=" + n).json()["program"];
  if (family == "journal") return get("/api/journal/entry?id=" + n).json()["entry"];
  const ojson list = get("/api/" + family + "/list").json();  // named: the loop reads into it
  for (const ojson& r : list[family])
    if (r["id"] == id) return r;
  // If no list row has the id, null is returned, and indexing it in a caller's comparison then
  // fails the expectation.
  return nullptr;
}

}  // namespace

TEST_F(StoreApi, FieldValuesAreStoredAsTheirTextForm) {
  struct Family {
    const char* name;
    const char* save;
    const char* required;
    const char* message;
    const char* field;
  };
  // The fifth member is the non-required field that receives every value in the table. The journal
  // saves through its create interface instead of a save interface.
  const Family families[] = {{"tools", "/api/tools/save", "name", "Bezeichnung ist Pflicht.", "notes"},
                             {"jobs", "/api/jobs/save", "part_name", "Teil-Bezeichnung ist Pflicht.", "qty"},
                             {"machines", "/api/machines/save", "name", "Maschinen-Name ist Pflicht.", "max_rpm"},
                             {"programs", "/api/programs/save", "name", "Name ist Pflicht.", "notes"},
                             {"journal", "/api/journal/create", "title", "Titel ist Pflicht.", "quantity"}};
  // Each JSON value is paired with the text it must be stored as. For example, true is stored as
  // "True". false, null, 0, 0.0 and -0.0 are stored as "". 1000.0 keeps its ".0", 1e16 becomes
  // "1e+16", and 1e-5 becomes "1e-05". Surrounding spaces and a trailing no-break space are
  // trimmed. The largest unsigned 64-bit number keeps all its digits.
  const std::pair<ojson, const char*> values[] = {
      {true, "True"},         {false, ""},   {nullptr, ""},          {0, ""},
      {0.0, ""},              {-0.0, ""},    {2.5, "2.5"},           {ojson::parse("1e16"), "1e+16"},
      {1000.0, "1000.0"},     {-12, "-12"},  {ojson::parse("1e-5"), "1e-05"}, {"", ""},
      {" 7 mm\u00a0", "7 mm"}, {ojson::parse("18446744073709551615"), "18446744073709551615"},
  };
  for (const Family& f : families) {
    for (const auto& [value, text] : values) {
      const Answer a = post(f.save, {{f.required, "Teil"}, {f.field, value}});
      ASSERT_EQ(a.status, 200) << f.name << " " << value.dump() << ": " << a.body;
      // The value is read back through the family's own interface, so each family's storage and
      // its answer are checked together.
      EXPECT_EQ(stored_record(f.name, a.json()["id"])[f.field], text) << f.name << " " << value.dump();
    }
    // A required field is blank in each of these forms; true is the text "True".
    for (const ojson& blank : {ojson(false), ojson(nullptr), ojson(0), ojson(0.0), ojson(""), ojson(" ")}) {
      const Answer a = post(f.save, {{f.required, blank}});
      EXPECT_EQ(a.status, 400) << f.name << " " << blank.dump();
      EXPECT_EQ(a.body, ojson({{"error", f.message}}).dump()) << f.name << " " << blank.dump();
    }
    // true is not blank: its text "True" is non-empty, so it satisfies the required field and is
    // stored as that text.
    const Answer yes = post(f.save, {{f.required, true}});
    ASSERT_EQ(yes.status, 200) << f.name;
    EXPECT_EQ(stored_record(f.name, yes.json()["id"])[f.required], "True") << f.name;
    // Lists and objects have no text form.
    for (const ojson& other : {ojson::array({"a"}), ojson::object({{"a", 1}})}) {
      const Answer a = post(f.save, {{f.required, "Teil"}, {f.field, other}});
      EXPECT_EQ(a.status, 400) << f.name;
      EXPECT_EQ(a.body, ojson({{"error", std::string("Ungültiger Wert für ") + f.field + ": ein Text wird erwartet."}}).dump());
    }
  }
}

TEST_F(StoreApi, BodiesAreCappedAndMustBeJsonObjectsWithTextFields) {
  // The notes alone are exactly the cap in length. The surrounding JSON pushes the body over it,
  // so the first case tests a just-too-large real object.
  const std::string big_notes(routes::JSON_BODY_LIMIT, 'x');
  struct Case {
    const char* target;
    std::string body;
    int status;
    const char* error;
  };
  // Reading down the table: over-cap bodies give 413, with 1 MiB for ordinary interfaces and 16
  // MiB for program saves. A non-object JSON value gives "muss ein JSON-Objekt sein". Empty text,
  // unquoted keys and an invalid UTF-8 byte give "kein gültiges JSON". Nesting 100,000 levels deep
  // gives its own message. The remaining rows show per-member type checks for text, object and
  // whole-number members.
  const Case cases[] = {
      {"/api/tools/save", R"({"name":"T","notes":")" + big_notes + "\"}", 413, "Die Anfrage ist zu groß (höchstens 1 MiB)."},
      {"/api/jobs/delete", std::string(routes::JSON_BODY_LIMIT + 1, ' '), 413, "Die Anfrage ist zu groß (höchstens 1 MiB)."},
      {"/api/programs/save", std::string(routes::PROGRAM_BODY_LIMIT + 1, ' '), 413,
       "Die Anfrage ist zu groß (höchstens 16 MiB)."},
      {"/api/tools/save", "[]", 400, "Der Inhalt muss ein JSON-Objekt sein."},
      {"/api/tools/save", "\"name\"", 400, "Der Inhalt muss ein JSON-Objekt sein."},
      {"/api/tools/delete", "7", 400, "Der Inhalt muss ein JSON-Objekt sein."},
      {"/api/tools/save", "", 400, "Der Inhalt ist kein gültiges JSON."},
      {"/api/tools/save", "{name:1}", 400, "Der Inhalt ist kein gültiges JSON."},
      {"/api/tools/save", "{\"name\":\"\xff\"}", 400, "Der Inhalt ist kein gültiges JSON."},
      {"/api/tools/save", "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", 400,
       "Der Inhalt ist zu tief verschachtelt."},
      {"/api/tools/save", R"({"name":"T","notes":["a"]})", 400, "Ungültiger Wert für notes: ein Text wird erwartet."},
      {"/api/machines/save", R"({"name":{"x":1}})", 400, "Ungültiger Wert für name: ein Text wird erwartet."},
      {"/api/programs/save", R"({"name":"P","code":[true]})", 400, "Ungültiger Wert für code: ein Text wird erwartet."},
      {"/api/machines/check", R"({"machine":[1],"code":"G0 X1"})", 400,
       "Ungültiger Wert für machine: ein Objekt wird erwartet."},
      {"/api/machines/check", R"({"machine":{"travel_x":1},"code":{}})", 400,
       "Ungültiger Wert für code: ein Text wird erwartet."},
      {"/api/tools/use", R"({"id":1,"delta":"viel"})", 400, "Ungültiger Wert für delta: 'viel' ist keine ganze Zahl."},
      {"/api/tools/delete", R"({"id":"x"})", 400, "Ungültiger Wert für id: 'x' ist keine ganze Zahl."},
      {"/api/programs/setup", R"({"id":[]})", 400, "Ungültiger Wert für id: eine ganze Zahl wird erwartet."},
  };
  for (const Case& c : cases) {
    const Answer a = send("POST", c.target, c.body);
    // Only the first 40 bytes of a body go into a failure message, because some bodies are
    // megabytes long.
    EXPECT_EQ(a.status, c.status) << c.target << " " << c.body.substr(0, 40);
    EXPECT_EQ(a.body, ojson({{"error", c.error}}).dump()) << c.target << " " << c.body.substr(0, 40);
    EXPECT_TRUE(has_header_set(a)) << c.target;
  }
  // A body above the cap is refused while it arrives, before the handler: in German whatever the
  // request's language, with the header set a page script on another origin needs to read it.
  const Answer english = send("POST", "/api/jobs/delete?lang=en", std::string(routes::JSON_BODY_LIMIT + 1, ' '));
  EXPECT_EQ(english.status, 413);
  EXPECT_EQ(english.body, ojson({{"error", "Die Anfrage ist zu groß (höchstens 1 MiB)."}}).dump());
  EXPECT_TRUE(has_header_set(english));
  // None of the refused bodies stored a tool, including the oversized one whose JSON was valid.
  EXPECT_EQ(get("/api/tools/list").json()["count"], 0);  // nothing was stored by any of them
  // A numeric field is taken as its text; a program body above 1 MiB is still a save.
  const std::string code(1'500'000 / 8, 'x');
  // A program body with 150,000 bytes of code and a numeric notes field saves. The 5 is taken as
  // its text.
  const Answer big = post("/api/programs/save", {{"name", "Groß"}, {"code", std::string(150000, 'G')}, {"notes", 5}});
  EXPECT_EQ(big.status, 200) << big.body;
  // The padding is 2 << 20 = 2,097,152 bytes, which is over the 1 MiB cap but under the program
  // cap. The unknown "pad" member is ignored, so the save succeeds.
  const Answer huge = send("POST", "/api/programs/save",
                           ojson({{"name", "Lang"}, {"code", std::string(150000, 'G')}, {"pad", std::string(2 << 20, ' ')}}).dump());
  EXPECT_EQ(huge.status, 200) << huge.body.substr(0, 200);
}

TEST_F(StoreApi, AJsonBodyIsOneValueAndNothingAfterIt) {
  // The parser ends its text at a NUL byte: what follows must not be dropped silently.
  const std::string tool = R"({"name":"Fräser"})";
  // `entry` is a valid journal body and `job` a valid generator body, so each case fails only
  // because of what is appended to it.
  const std::string entry = R"({"title":"Spannung"})";
  const std::string job = R"({"code":"G01 X1","params":{}})";
  struct Case {
    const char* target;
    std::string body;
  };
  const std::string nul(1, '\0');
  // Every case puts something after the one JSON value: a NUL byte, a NUL followed by more JSON, a
  // second object, stray text, a comma, or a leading NUL. Each one must be refused whole, not read
  // up to the NUL or the first value.
  const Case cases[] = {
      {"/api/tools/save", tool + nul},
      {"/api/tools/save", tool + nul + R"({"name":"x"})"},
      {"/api/tools/save", tool + R"({"name":"x"})"},
      {"/api/tools/save", tool + " x"},
      {"/api/tools/save", tool + ","},
      {"/api/jobs/save", nul + R"({"part_name":"Welle"})"},
      {"/api/journal/create", entry + nul + "garbage"},
      {"/api/journal/create", entry + " " + entry},
      {"/api/nc/explain", R"({"code":"G01 X1"})" + nul},
      {"/api/nc/explain", R"({"code":"G01 X1"} 7)"},
      {"/api/cadnc/generate", job + nul + "}"},
      {"/api/cadnc/generate", job + "]"},
  };
  for (const Case& c : cases) {
    const Answer a = send("POST", c.target, c.body);
    // The body is printed through a JSON dump so that its NUL bytes show as escapes in a failure
    // message.
    EXPECT_EQ(a.status, 400) << c.target << " " << ojson(c.body).dump();
    EXPECT_EQ(a.body, ojson({{"error", "Der Inhalt ist kein gültiges JSON."}}).dump()) << c.target;
  }
  // None of the refused bodies created a tool, job or journal entry.
  EXPECT_EQ(get("/api/tools/list").json()["count"], 0);
  EXPECT_EQ(get("/api/jobs/list").json()["count"], 0);
  EXPECT_EQ(get("/api/journal/list").json()["count"], 0);
  // White space after the value is no second value.
  EXPECT_EQ(send("POST", "/api/tools/save", tool + " \r\n\t ").status, 200);
}

namespace {

// An object of `n` members "k0", "k1", … holding `value`.
std::string members(std::size_t n, const std::string& value = "0", const std::string& key = "k") {
  // `members(2)` gives {"k0":0,"k1":0}. With a 200-character key, each key is that key followed by
  // its index, so all the keys share a long common start.
  std::string s = "{";
  for (std::size_t i = 0; i < n; ++i) s += (i ? ",\"" : "\"") + key + std::to_string(i) + "\":" + value;
  return s + "}";
}

}  // namespace

TEST_F(StoreApi, ObjectsWithMoreMembersThanAnyInterfaceReadsAreRefusedBeforeParsing) {
  struct Case {
    const char* target;
    std::string body;
  };
  const std::string long_key(200, 'k');
  // These bodies are refused for their member count before any parsing into a document. This
  // includes the exact limit plus one, an oversized object nested in a list deep inside a body,
  // and the generator and journal interfaces. The long-key case holds only 2,000 members per
  // object, yet it is still refused.
  const Case refused[] = {
      {"/api/tools/save", members(60000)},
      {"/api/programs/save", members(180000)},
      {"/api/tools/save", members(routes::MAX_JSON_MEMBERS + 1)},
      // Deep inside, in a list, with other members beside it.
      {"/api/programs/setup", R"({"id":1,"setup":{"rows":[)" + members(routes::MAX_JSON_MEMBERS + 1) + "]}}"},
      // Members a few at a time, but with long keys that share their start: each look-up
      // compares whole keys.
      {"/api/machines/save", "{\"x\":[" + members(2000, "0", long_key) + "," + members(2000, "0", long_key) + "]}"},
      {"/api/nc/explain", members(60000)},
      {"/api/cadnc/generate", R"({"params":)" + members(60000) + "}"},
      {"/api/journal/update", members(60000)},
  };
  for (const Case& c : refused) {
    const Answer a = send("POST", c.target, c.body);
    // The body size is printed on failure, because the bodies themselves are too large to show.
    EXPECT_EQ(a.status, 400) << c.target << " " << c.body.size();
    EXPECT_EQ(a.body, ojson({{"error", "Der Inhalt hat zu viele Einträge."}}).dump()) << c.target;
  }
  // The refusals stored no tool and no machine, so nothing got through before the count check.
  EXPECT_EQ(get("/api/tools/list").json()["count"], 0);
  EXPECT_EQ(get("/api/machines/list").json()["count"], 0);

  // Up to the limit an object is read as usual; members that are no field are ignored. Keys
  // inside strings and texts that look like keys are not counted.
  ojson tool = ojson::parse(members(routes::MAX_JSON_MEMBERS - 1));
  tool["name"] = "Fräser";
  EXPECT_EQ(post("/api/tools/save", tool).status, 200);
  // The notes text holds 10,000 key-like entries. Because they are inside a string, none of them
  // counts as a member.
  const Answer texts = post("/api/tools/save", {{"name", "Bohrer"}, {"notes", members(10000)}});
  EXPECT_EQ(texts.status, 200) << texts.body;
  // Many small objects are no burden: a setup sheet of 8,000 rows is stored.
  const std::int64_t program = create("programs", {{"name", "P1"}});
  std::string rows;
  // The setup holds 8,000 small objects of three members each, joined by commas. The program was
  // created just above, so the save must find it.
  for (int i = 0; i < 8000; ++i) rows += std::string(i ? "," : "") + R"({"t":1,"d":2,"n":"x"})";
  const Answer setup = send("POST", "/api/programs/setup",
                            R"({"id":)" + std::to_string(program) + R"(,"setup":{"rows":[)" + rows + "]}}");
  EXPECT_EQ(setup.status, 200) << setup.body;
}

TEST_F(StoreApi, ToolUsageCounterFloorsAtZeroAndResets) {
  const std::int64_t id = create("tools", {{"name", "Bohrer D8.5"}, {"type", "Bohrer"}});
  struct Case {
    ojson body;
    int status;
    ojson answer;
  };
  // Tracing the counter: 1 (no delta counts one), then 3, then 0 (3−5 floors at zero), then 4
  // (delta 4.0), then 7 (delta "3"), then 8 (a null delta counts one), then 0 after the reset. A
  // false-like reset of 0 does not reset, so delta 4 gives 4. An unknown id answers ok false when
  // resetting and 404 otherwise. An empty body is an unknown id.
  const Case cases[] = {
      {{{"id", id}}, 200, {{"ok", true}, {"used", 1}}},
      {{{"id", id}, {"delta", 2}}, 200, {{"ok", true}, {"used", 3}}},
      {{{"id", id}, {"delta", "-5"}}, 200, {{"ok", true}, {"used", 0}}},
      {{{"id", id}, {"delta", 4.0}}, 200, {{"ok", true}, {"used", 4}}},
      {{{"id", id}, {"delta", "3"}}, 200, {{"ok", true}, {"used", 7}}},
      {{{"id", id}, {"delta", nullptr}}, 200, {{"ok", true}, {"used", 8}}},
      {{{"id", id}, {"reset", true}}, 200, {{"ok", true}, {"used", 0}}},
      {{{"id", id}, {"reset", 0}, {"delta", 4}}, 200, {{"ok", true}, {"used", 4}}},
      {{{"id", id + 999}, {"reset", "ja"}}, 200, {{"ok", false}, {"used", 0}}},
      {{{"id", id + 999}}, 404, {{"error", "Nicht gefunden."}}},
      {ojson::object(), 404, {{"error", "Nicht gefunden."}}},
  };
  for (const Case& c : cases) {
    const Answer a = post("/api/tools/use", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump();
    EXPECT_EQ(a.json(), c.answer) << c.body.dump();
  }
  // Saving the tool keeps its counter.
  ASSERT_EQ(post("/api/tools/save", {{"id", id}, {"name", "Bohrer D8.5"}}).status, 200);
  // After the save, the counter is still 4, and the list answers it as the text "4".
  EXPECT_EQ(get("/api/tools/list").json()["tools"][0]["used"], "4");
}

TEST_F(StoreApi, WholeNumberMembersRefuseFractionsAndMoreThan64BitsButTakeWholeFloats) {
  const std::int64_t tool = create("tools", {{"name", "Bohrer D5"}});
  const std::int64_t job = create("jobs", {{"part_name", "Welle"}});
  const std::int64_t machine = create("machines", {{"name", "DMU 50"}});
  const std::int64_t program = create("programs", {{"name", "O1"}, {"code", "G0 X0\n"}});
  // The counter starts at 3 here, and the accepted rows further down build on it.
  ASSERT_EQ(post("/api/tools/use", {{"id", tool}, {"delta", 3}}).json()["used"], 3);
  // Cut to its whole part, each of these would act on a stored record or count.
  const auto half = [](std::int64_t id) { return ojson(static_cast<double>(id) + 0.5); };
  const auto half_text = [](std::int64_t id) { return std::to_string(id) + ".5"; };
  // 1e19 and -1e19 are whole numbers but lie beyond the signed 64-bit range of about ±9.22e18. So
  // do 2^63 and an id of 1e19, which must be refused rather than clamped.
  const ojson huge = ojson::parse("1e19");
  const ojson minus_huge = ojson::parse("-1e19");
  const Refusal refused[] = {
      {"/api/tools/save", {{"id", half(tool)}, {"name", "Neu"}}, not_whole("id", half_text(tool))},
      {"/api/tools/delete", {{"id", half(tool)}}, not_whole("id", half_text(tool))},
      {"/api/tools/use", {{"id", half(tool)}}, not_whole("id", half_text(tool))},
      {"/api/tools/use", {{"id", tool}, {"delta", 1.5}}, not_whole("delta", "1.5")},
      {"/api/tools/use", {{"id", tool}, {"delta", -0.5}}, not_whole("delta", "-0.5")},
      {"/api/tools/use", {{"id", tool}, {"delta", huge}}, beyond_64_bits("delta")},
      {"/api/tools/use", {{"id", tool}, {"delta", minus_huge}}, beyond_64_bits("delta")},
      {"/api/tools/use", {{"id", tool}, {"delta", ojson::parse("9223372036854775808")}}, beyond_64_bits("delta")},
      {"/api/tools/use", {{"id", huge}, {"reset", true}}, beyond_64_bits("id")},
      {"/api/jobs/save", {{"id", half(job)}, {"part_name", "Neu"}}, not_whole("id", half_text(job))},
      {"/api/jobs/delete", {{"id", half(job)}}, not_whole("id", half_text(job))},
      {"/api/jobs/delete", {{"id", huge}}, beyond_64_bits("id")},
      {"/api/machines/save", {{"id", half(machine)}, {"name", "Neu"}}, not_whole("id", half_text(machine))},
      {"/api/machines/delete", {{"id", half(machine)}}, not_whole("id", half_text(machine))},
      {"/api/machines/check", {{"id", half(machine)}, {"code", "G0 X1"}}, not_whole("id", half_text(machine))},
      {"/api/programs/save", {{"id", half(program)}, {"name", "O1"}, {"code", "G1 X1\n"}}, not_whole("id", half_text(program))},
      {"/api/programs/delete", {{"id", half(program)}}, not_whole("id", half_text(program))},
      {"/api/programs/setup", {{"id", half(program)}, {"setup", "{}"}}, not_whole("id", half_text(program))},
      {"/api/programs/setup", {{"id", minus_huge}, {"setup", "{}"}}, beyond_64_bits("id")},
  };
  const std::string p = std::to_string(program);
  // The state is made of every list plus the program's record and its versions, so any change made
  // by a refused request would show.
  const auto state = [&] {
    return answers_to({"/api/tools/list", "/api/jobs/list", "/api/machines/list", "/api/programs/list",
                       "/api/programs/get?id=" + p, "/api/programs/versions?id=" + p});
  };
  expect_refused_unchanged(refused, state);

  // A whole number written as a float is that number.
  const auto whole = [](std::int64_t id) { return ojson(static_cast<double>(id)); };
  struct Taken {
    const char* target;
    ojson body;
    ojson answer;
  };
  // Tracing: the counter goes 3 + 2.0 = 5, then 5 − 1.0 = 4. The program save keeps version 1
  // because its code equals the code it was created with. Deletes with a float id report ok true.
  const Taken taken[] = {
      {"/api/tools/use", {{"id", whole(tool)}, {"delta", 2.0}}, {{"ok", true}, {"used", 5}}},
      {"/api/tools/use", {{"id", tool}, {"delta", -1.0}}, {{"ok", true}, {"used", 4}}},
      {"/api/jobs/save", {{"id", whole(job)}, {"part_name", "Welle 2"}}, {{"ok", true}, {"id", job}}},
      {"/api/programs/save", {{"id", whole(program)}, {"name", "O1"}, {"code", "G0 X0\n"}},
       {{"ok", true}, {"id", program}, {"version", 1}}},
      {"/api/programs/setup", {{"id", whole(program)}, {"setup", "{}"}}, {{"ok", true}}},
      {"/api/machines/delete", {{"id", whole(machine)}}, {{"ok", true}}},
      {"/api/tools/delete", {{"id", whole(tool)}}, {{"ok", true}}},
  };
  for (const Taken& c : taken) {
    const Answer a = post(c.target, c.body);
    EXPECT_EQ(a.status, 200) << c.target << " " << c.body.dump() << ": " << a.body;
    EXPECT_EQ(a.json(), c.answer) << c.target << " " << c.body.dump();
  }
  // The job save with a float id really changed the stored part name.
  EXPECT_EQ(get("/api/jobs/get?id=" + std::to_string(job)).json()["job"]["part_name"], "Welle 2");
}

TEST_F(StoreApi, ListsFilterButCountAllAndCarryTheirChoiceLists) {
  create("tools", {{"tnr", "12"}, {"name", "Bohrer D5"}, {"type", "Bohrer"}});
  create("tools", {{"tnr", "3"}, {"name", "Schaftfräser D10"}, {"type", "Schaftfräser"}, {"material", "VHM"}});
  create("tools", {{"tnr", "T7"}, {"name", "Bohrer D6 lang"}, {"type", "Bohrer"}});
  create("jobs", {{"part_name", "Welle"}, {"status", "Offen"}, {"charge", "CH-4711"}});
  create("jobs", {{"part_name", "Deckel"}, {"status", "Fertig"}});
  create("machines", {{"name", "Mazak QTN"}, {"control", "mazak"}});
  create("machines", {{"name", "DMU 50"}, {"control", "heidenhain"}});
  create("programs", {{"name", "O2000 Welle"}, {"control", "fanuc"}, {"code", "G0"}});
  create("programs", {{"name", "Deckel"}, {"control", "heidenhain"}, {"code", "L"}});
  struct Case {
    std::string target;
    const char* list;
    const char* field;
    std::vector<std::string> names;
    std::size_t count;
  };
  // Tool lists sort by leading number, so "T7", which has none, counts as 0 and comes first,
  // before 3 and 12. The type filter is trimmed but exact, so "Bohr" matches nothing. q matches
  // without regard to case across fields, including the charge and the control. `count` is always
  // the owner's total, however many rows are filtered out.
  const Case cases[] = {
      {"/api/tools/list", "tools", "tnr", {"T7", "3", "12"}, 3},  // no leading number counts 0
      {"/api/tools/list?type=Bohrer", "tools", "tnr", {"T7", "12"}, 3},
      {"/api/tools/list?type=%20Bohrer%20&q=lang", "tools", "tnr", {"T7"}, 3},
      {"/api/tools/list?q=vhm", "tools", "tnr", {"3"}, 3},
      {"/api/tools/list?type=Bohr", "tools", "tnr", {}, 3},
      {"/api/jobs/list?q=ch-47", "jobs", "part_name", {"Welle"}, 2},
      {"/api/jobs/list?status=Fertig", "jobs", "part_name", {"Deckel"}, 2},
      {"/api/machines/list", "machines", "name", {"DMU 50", "Mazak QTN"}, 2},
      {"/api/machines/list?q=HEIDEN", "machines", "name", {"DMU 50"}, 2},
      {"/api/programs/list?control=fanuc", "programs", "name", {"O2000 Welle"}, 2},
      {"/api/programs/list?q=%20deckel", "programs", "name", {"Deckel"}, 2},
  };
  for (const Case& c : cases) {
    const Answer a = get(c.target);
    ASSERT_EQ(a.status, 200) << c.target;
    const ojson j = a.json();
    std::vector<std::string> names;
    // The names are collected in answer order, so the expectation checks both the filtering and
    // the sort.
    for (const auto& r : j[c.list]) names.push_back(r[c.field]);
    EXPECT_EQ(names, c.names) << c.target;
    EXPECT_EQ(j["count"], c.count) << c.target;
    EXPECT_TRUE(has_header_set(a));
  }
  // The choice lists stay German even with `lang=en`. There are 14 tool types, with "Schaftfräser"
  // first.
  const ojson tools = get("/api/tools/list?lang=en").json();
  EXPECT_EQ(tools["types"].size(), 14u);
  EXPECT_EQ(tools["types"][0], "Schaftfräser");
  EXPECT_EQ(get("/api/jobs/list").json()["statuses"], ojson({"Offen", "Läuft", "Fertig", "Gesperrt"}));
  // Index 6 is the seventh and last control.
  EXPECT_EQ(get("/api/machines/list").json()["controls"][6], "sonstige");
  EXPECT_EQ(get("/api/programs/list").json()["statuses"], ojson({"Entwurf", "Freigegeben", "Gesperrt"}));
  // Program list rows are summaries: the code and the setup sheet are left out.
  const ojson summary = get("/api/programs/list").json()["programs"][0];
  EXPECT_FALSE(summary.contains("code"));
  EXPECT_FALSE(summary.contains("setup"));
  // The job list answers whole records, owner key and author included.
  const ojson job = get("/api/jobs/list").json()["jobs"][0];
  EXPECT_EQ(job["license_id"], owner());
  EXPECT_EQ(job["author"], "Meier");
}

// Rows as another program or an older version may have left them: NULL, blobs (with a NUL),
// control characters, quotes, invalid UTF-8 and numbers stored as such. The list answers keep
// their exact bytes: key order, escapes, U+FFFD for bad bytes, number texts.
TEST_F(StoreApi, ListAnswersKeepTheirBytesForStoredValuesOfEveryKind) {
  struct Blob {
    std::string bytes;
  };
  using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string, Blob>;
  using Row = std::vector<std::pair<std::string, Value>>;
  // Each list is requested once so that the database files exist. The inserts below open them
  // read-write without create.
  for (const char* list : {"tools", "jobs", "machines", "programs", "journal"}) get(std::string("/api/") + list + "/list");
  const std::filesystem::path dir = std::getenv("BRISVEL_DATA_DIR");
  // `put` writes one row straight into a table, bypassing the interfaces. It prepends the
  // fixture's owner key and author, builds the column list and one "?" per column, binds each
  // value by its alternative, and returns the new row id. For example, a row of two columns
  // becomes "(license_id, author, c1, c2) VALUES (?, ?, ?, ?)".
  const auto put = [&](const char* file, const char* table, Row row) {
    row.insert(row.begin(), {{"license_id", owner()}, {"author", std::string("Meier")}});
    std::string names, marks;
    for (const auto& [name, value] : row) {
      names += (names.empty() ? "" : ", ") + name;
      marks += marks.empty() ? "?" : ", ?";
    }
    SQLite::Database db((dir / file).string(), SQLite::OPEN_READWRITE);
    // The server may hold the same file open, so a busy database is waited on for up to 5000 ms
    // rather than failing at once.
    db.setBusyTimeout(5000);
    SQLite::Statement insert(db, std::string("INSERT INTO ") + table + " (" + names + ") VALUES (" + marks + ")");
    int i = 1;
    for (const auto& [name, value] : row) {
      std::visit(
          [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // With no value, bind sets the parameter to NULL. A blob is bound with its explicit
            // size, so its embedded NUL byte is kept.
            if constexpr (std::is_same_v<T, std::nullptr_t>) insert.bind(i);
            else if constexpr (std::is_same_v<T, Blob>) insert.bind(i, v.bytes.data(), static_cast<int>(v.bytes.size()));
            else insert.bind(i, v);
          },
          value);
      // Parameters are numbered from 1 in column order, matching the marks built above.
      ++i;
    }
    insert.exec();
    return db.getLastInsertRowid();
  };
  const std::string at = "2026-03-04T05:06:07";
  const std::string odd = "q\"\\/ \x01\x1f\x7f\n\t\b\f\r ⌀10 🛠";
  // The length of 9 takes in the string's terminating NUL. The 9 bytes are two ASCII letters, two
  // invalid bytes, " x ", a lone lead byte and a NUL.
  const std::string bad = std::string("ok\xff\xfe x \xc3", 9);
  // Three bytes: a NUL, an invalid byte and an 'A'.
  const Blob blob{std::string("\0\xff" "A", 3)};
  std::vector<std::pair<std::string, std::int64_t>> ids;  // @name@ -> the id the row got
  ids.emplace_back("@tool1@", put("tools.db", "tools",
      {{"created_at", at}, {"updated_at", at}, {"tnr", nullptr}, {"name", odd}, {"type", std::string("Bohrer")},
       {"dia", std::string("10.0")}, {"material", blob}, {"coating", bad}, {"holder", std::string()}}));
  ids.emplace_back("@tool2@", put("tools.db", "tools", {{"created_at", at}, {"updated_at", at}, {"tnr", std::string("12")},
                                                       {"name", std::string("Fräser")}}));
  ids.emplace_back("@job@", put("jobs.db", "jobs",
                                {{"created_at", at}, {"updated_at", at}, {"part_name", odd}, {"qty", blob}, {"notes", bad}}));
  ids.emplace_back("@machine@", put("machines.db", "machines",
                                    {{"created_at", at}, {"updated_at", at}, {"name", odd},
                                     {"travel_x", std::string("1e3")}, {"notes", bad}}));
  // An INTEGER column keeps what it cannot hold exactly as a floating-point number.
  int minute = 0;
  // Each program gets a later update time: minutes 10 to 15 for @p1@ to @p6@. The list, newest
  // first, is therefore p6 down to p1, then the unversioned program. A version of -7.0 fits an
  // integer and is answered as -7. The other five stay floating point, for example 0.1+0.2 gives
  // 0.30000000000000004.
  for (const double version : {2.5, 1e-05, 1e300, 0.1 + 0.2, 1e20, -7.0}) {
    const std::string saved = "2026-03-04T05:" + std::to_string(10 + minute++) + ":00";
    ids.emplace_back("@p" + std::to_string(minute) + "@",
                     put("programs.db", "programs",
                         {{"created_at", at}, {"updated_at", saved}, {"version", version}, {"name", odd}, {"code", std::string("G0")}}));
  }
  // This program has no version, and the expected answer shows it as 1.
  const std::int64_t program = put("programs.db", "programs",
                                   {{"created_at", at}, {"updated_at", at}, {"name", bad}, {"material", blob}});
  put("programs.db", "program_versions",
      {{"program_id", program}, {"version", 2.5}, {"saved_at", at}, {"code", std::string("G1")}});
  // The second version row has an invalid saved_at. The versions answer lists it first, as version
  // 3, ahead of 2.5.
  put("programs.db", "program_versions",
      {{"program_id", program}, {"version", std::int64_t{3}}, {"saved_at", bad}});
  ids.emplace_back("@program@", program);
  ids.emplace_back("@entry@", put("journal.db", "journal",
                                  {{"created_at", at}, {"updated_at", at}, {"title", odd}, {"customer", bad},
                                   {"quantity", blob}, {"tags", nullptr}}));
  // The answers with @owner@, @odd@, @bad@ and @blob@ standing for those values' JSON forms, and
  // the other marks for the rows' ids.
  std::vector<std::pair<std::string, std::string>> forms = {
      {"@owner@", owner()},
      {"@odd@", R"(q\"\\/ \u0001\u001f)" "\x7f" R"(\n\t\b\f\r ⌀10 🛠)"},
      {"@bad@", "ok\uFFFD\uFFFD x \uFFFD\\u0000"},
      {"@blob@", "\\u0000\uFFFDA"},
  };
  // Each row's mark is replaced by its decimal id.
  for (const auto& [mark, id] : ids) forms.emplace_back(mark, std::to_string(id));
  struct Case {
    std::string target;
    std::string body;
  };
  // The expected bodies fix the key order and null for unset columns. They also fix derived
  // members: a tool's life_parts "" and used "0", and a journal entry's photos [] and program_file
  // "". The choice lists are in German.
  const Case cases[] = {
      {"/api/tools/list",
       R"({"tools":[{"id":@tool1@,"license_id":"@owner@","author":"Meier","created_at":"2026-03-04T05:06:07","updated_at":"2026-03-04T05:06:07","tnr":null,"name":"@odd@","type":"Bohrer","dia":"10.0","teeth":null,"flute_len":null,"total_len":null,"corner_r":null,"material":"@blob@","coating":"@bad@","holder":"","projection":null,"cutdata":null,"tool_life":null,"cost":null,"notes":null,"life_parts":"","used":"0"},)"
       R"({"id":@tool2@,"license_id":"@owner@","author":"Meier","created_at":"2026-03-04T05:06:07","updated_at":"2026-03-04T05:06:07","tnr":"12","name":"Fräser","type":null,"dia":null,"teeth":null,"flute_len":null,"total_len":null,"corner_r":null,"material":null,"coating":null,"holder":null,"projection":null,"cutdata":null,"tool_life":null,"cost":null,"notes":null,"life_parts":"","used":"0"}],)"
       R"("count":2,"types":["Schaftfräser","Kugelfräser","Torusfräser","Planfräser","Bohrer","Zentrierbohrer","Gewindebohrer","Gewindefräser","Reibahle","Senker","Drehmeißel","Stechmeißel","Gewindedrehmeißel","Sonstige"]})"},
      {"/api/jobs/list",
       R"({"jobs":[{"id":@job@,"license_id":"@owner@","author":"Meier","created_at":"2026-03-04T05:06:07","updated_at":"2026-03-04T05:06:07","job_no":null,"part_name":"@odd@","part_no":null,"material":null,"charge":null,"qty":"@blob@","machine":null,"control":null,"program":null,"operator":null,"status":"Offen","notes":"@bad@"}],)"
       R"("count":1,"statuses":["Offen","Läuft","Fertig","Gesperrt"]})"},
      {"/api/machines/list",
       R"({"machines":[{"id":@machine@,"license_id":"@owner@","author":"Meier","created_at":"2026-03-04T05:06:07","updated_at":"2026-03-04T05:06:07","name":"@odd@","control":null,"travel_x":"1e3","travel_y":null,"travel_z":null,"max_rpm":null,"max_power":null,"tool_slots":null,"notes":"@bad@"}],)"
       R"("count":1,"controls":["fanuc","siemens","heidenhain","haas","okuma","mazak","sonstige"]})"},
      {"/api/programs/list",
       R"({"programs":[{"id":@p6@,"name":"@odd@","control":null,"machine":null,"material":null,"part_no":null,"status":"Entwurf","version":-7,"updated_at":"2026-03-04T05:15:00"},)"
       R"({"id":@p5@,"name":"@odd@","control":null,"machine":null,"material":null,"part_no":null,"status":"Entwurf","version":1e+20,"updated_at":"2026-03-04T05:14:00"},)"
       R"({"id":@p4@,"name":"@odd@","control":null,"machine":null,"material":null,"part_no":null,"status":"Entwurf","version":0.30000000000000004,"updated_at":"2026-03-04T05:13:00"},)"
       R"({"id":@p3@,"name":"@odd@","control":null,"machine":null,"material":null,"part_no":null,"status":"Entwurf","version":1e+300,"updated_at":"2026-03-04T05:12:00"},)"
       R"({"id":@p2@,"name":"@odd@","control":null,"machine":null,"material":null,"part_no":null,"status":"Entwurf","version":1e-05,"updated_at":"2026-03-04T05:11:00"},)"
       R"({"id":@p1@,"name":"@odd@","control":null,"machine":null,"material":null,"part_no":null,"status":"Entwurf","version":2.5,"updated_at":"2026-03-04T05:10:00"},)"
       R"({"id":@program@,"name":"@bad@","control":null,"machine":null,"material":"@blob@","part_no":null,"status":"Entwurf","version":1,"updated_at":"2026-03-04T05:06:07"}],)"
       R"("count":7,"statuses":["Entwurf","Freigegeben","Gesperrt"]})"},
      {"/api/programs/versions?id=" + std::to_string(program),
       R"({"versions":[{"version":3,"author":"Meier","saved_at":"@bad@"},{"version":2.5,"author":"Meier","saved_at":"2026-03-04T05:06:07"}]})"},
      {"/api/journal/list",
       R"({"entries":[{"id":@entry@,"license_id":"@owner@","author":"Meier","created_at":"2026-03-04T05:06:07","updated_at":"2026-03-04T05:06:07","title":"@odd@","customer":"@bad@","part_no":null,"drawing_rev":null,"order_no":null,"quantity":"@blob@","machine":null,"control":null,"process":null,"material":null,"program_ref":null,"tools":null,"cutting":null,"setup":null,"setup_time":null,"run_time":null,"results":null,"experience":null,"tags":null,"inserts":null,"chuck":null,"jaws":null,"photos":[],"program_file":""}],)"
       R"("facets":{"machines":[],"materials":[],"processes":[]},"count":1})"},
  };
  for (const Case& c : cases) {
    std::string expected = c.body;
    for (const auto& [mark, form] : forms) {
      // The search resumes after the inserted form, so a form that happened to contain a mark is
      // never replaced again.
      for (std::size_t at = expected.find(mark); at != std::string::npos; at = expected.find(mark, at + form.size()))
        expected.replace(at, mark.size(), form);
    }
    const Answer a = get(c.target);
    EXPECT_EQ(a.status, 200) << c.target;
    // The answer must be exact bytes with a JSON content type, so a re-serialized or reordered
    // body fails.
    EXPECT_EQ(a.headers.value("content-type"), "application/json") << c.target;
    EXPECT_EQ(a.body, expected) << c.target;
  }
}

TEST_F(StoreApi, QueryIntegersDefaultToZeroAndRefuseNonNumbersWithoutHeaderSet) {
  struct Case {
    const char* target;
    int status;
  };
  // A missing id means 0 and finds nothing (404). An empty, non-numeric, fractional or over-64-bit
  // id gives 422. "%2B5" decodes to +5, is taken and is not found. A missing or negative versions
  // id answers an empty list. A missing program id with v=1 gives 404.
  const Case cases[] = {
      {"/api/jobs/get", 404},           {"/api/jobs/get?id=", 422},          {"/api/jobs/get?id=abc", 422},
      {"/api/jobs/get?id=1.0", 422},    {"/api/jobs/get?id=%2B5", 404},      {"/api/jobs/get?id=99999999999999999999", 422},
      {"/api/programs/get?id=x", 422},  {"/api/programs/versions", 200},     {"/api/programs/versions?id=-3", 200},
      {"/api/programs/version?id=1&v=zwei", 422}, {"/api/programs/version?v=1", 404},
  };
  for (const Case& c : cases) {
    const Answer a = get(c.target);
    EXPECT_EQ(a.status, c.status) << c.target << ": " << a.body;
    if (c.status == 422) {
      EXPECT_TRUE(a.json().contains("detail")) << c.target;
      // A 422 answer has a "detail" member and none of the header set, unlike every other answer
      // here.
      EXPECT_EQ(a.headers.get("cache-control"), nullptr) << c.target;
    } else {
      EXPECT_TRUE(has_header_set(a)) << c.target;
    }
  }
}

TEST_F(StoreApi, ProgramVersionsFollowCodeChangesAndRecordTheSaver) {
  // The author named in the body is ignored. Only the saver the request acts for is recorded.
  const Answer created = post("/api/programs/save", {{"name", "O3000"}, {"code", "G0 X0\n"}, {"author", "Fremd"}});
  ASSERT_EQ(created.status, 200);
  EXPECT_EQ(created.json()["version"], 1);
  const std::int64_t id = created.json()["id"];
  struct Step {
    ojson code;
    const char* saver;
    int version;
  };
  // Tracing: the same code keeps version 1. New code gives version 2. The same code again under
  // another saver keeps 2. A missing code empties the program, which is a change, and gives 3.
  const Step steps[] = {
      {"G0 X0\n", "Meier", 1},           // unchanged code keeps the version
      {"G0 X0\nG1 X10 F200\n", "Huber", 2},
      {"G0 X0\nG1 X10 F200\n", "Meier", 2},
      {nullptr, "Meier", 3},  // no code: the program is emptied, which is a change
  };
  for (const Step& s : steps) {
    act_as(owner(), s.saver);
    // The id is sent as text, which save takes like the number.
    ojson body = {{"id", std::to_string(id)}, {"name", "O3000"}, {"author", "Fremd"}};
    // A null step leaves "code" out of the body altogether rather than sending null.
    if (!s.code.is_null()) body["code"] = s.code;
    const Answer a = post("/api/programs/save", body);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.json(), ojson({{"ok", true}, {"id", id}, {"version", s.version}}));
  }
  // Five saves produced three versions, listed newest first. Version 1 carries the saver of the
  // first unchanged save, not the author given in the creating body.
  const ojson versions = get("/api/programs/versions?id=" + std::to_string(id)).json()["versions"];
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(versions[0]["version"], 3);
  EXPECT_EQ(versions[1]["version"], 2);
  EXPECT_EQ(versions[1]["author"], "Huber");
  EXPECT_EQ(versions[2]["author"], "Meier");  // never the author the body named
  const ojson v2 = get("/api/programs/version?id=" + std::to_string(id) + "&v=2").json()["version"];
  EXPECT_EQ(v2["code"], "G0 X0\nG1 X10 F200\n");
  // An unknown version number of a known program and an unknown program both answer not found.
  EXPECT_EQ(get("/api/programs/version?id=" + std::to_string(id) + "&v=9").status, 404);
  EXPECT_EQ(get("/api/programs/version?id=" + std::to_string(id + 1000) + "&v=1").json(),
            ojson({{"error", "Nicht gefunden."}}));

  // Setup data goes with the program without touching code or version.
  const ojson sheet = {{"zero", "Mitte Rohteil"}, {"tools", {"T1", "T2"}}};
  // The setup sheet is sent as a JSON string. The next check shows it is stored as that text and
  // that the version stays 3.
  EXPECT_EQ(post("/api/programs/setup", {{"id", id}, {"setup", sheet.dump()}}).json(), ojson({{"ok", true}}));
  ojson p = get("/api/programs/get?id=" + std::to_string(id)).json()["program"];
  EXPECT_EQ(ojson::parse(p["setup"].get<std::string>()), sheet);
  EXPECT_EQ(p["version"], 3);
  // A sheet sent as an object is also accepted, and parsing the stored text gives the same sheet.
  EXPECT_EQ(post("/api/programs/setup", {{"id", id}, {"setup", sheet}}).status, 200);
  EXPECT_EQ(ojson::parse(get("/api/programs/get?id=" + std::to_string(id)).json()["program"]["setup"].get<std::string>()), sheet);
  // A setup request without a sheet stores an empty text.
  EXPECT_EQ(post("/api/programs/setup", {{"id", id}}).status, 200);
  EXPECT_EQ(get("/api/programs/get?id=" + std::to_string(id)).json()["program"]["setup"], "");
  EXPECT_EQ(post("/api/programs/setup", {{"id", id + 1000}, {"setup", "{}"}}).json(),
            ojson({{"error", "Programm nicht gefunden."}}));

  // Deleting a program removes its versions too. A second delete finds nothing and answers ok
  // false.
  EXPECT_EQ(post("/api/programs/delete", {{"id", id}}).json(), ojson({{"ok", true}}));
  EXPECT_EQ(get("/api/programs/versions?id=" + std::to_string(id)).json(), ojson({{"versions", ojson::array()}}));
  EXPECT_EQ(post("/api/programs/delete", {{"id", id}}).json(), ojson({{"ok", false}}));
}

TEST_F(StoreApi, MachineCheckUsesTheStoredMachineOrTheGivenOne) {
  const std::int64_t id = create(
      "machines", {{"name", "Fanuc Robodrill"}, {"travel_x", "500"}, {"travel_y", "400"}, {"travel_z", "330"},
                   {"max_rpm", "10000"}, {"tool_slots", "2"}});
  // The code spans 0 to 600 in X, asks for S12000 and calls three tools (T1, T2, T3). Against 500
  // mm of travel, a limit of 10000 and 2 slots, this gives three warnings, in the order travel,
  // speed, tools.
  const std::string code = "T1 M6\nG0 X0 Y0 S12000 M3\nG1 X600 F500\nT2 M6\nT3 M6\n";
  struct Case {
    ojson body;
    int status;
    ojson answer;
  };
  const ojson three_warnings = {{"extent", {{"span_x", 600.0}, {"span_y", 0.0}, {"span_z", 0.0}, {"max_s", 12000.0}, {"tools", 3}}},
                                {"warnings",
                                 {"Verfahrweg X: Programm-Spannweite 600 mm > Maschine 500 mm.",
                                  "Drehzahl: Programm fordert S12000 > max. 10000 1/min.",
                                  "Werkzeuge: 3 Werkzeuge im Programm > 2 Magazinplätze."}},
                                {"ok", false}};
  // An id given as text still uses the stored machine and ignores the "machine" object beside it.
  // A given machine with travel 0, an empty max_rpm and 5 slots produces no warnings. An unknown
  // id, no id without a machine, and id 0 with an empty machine object all give 404.
  const Case cases[] = {
      {{{"id", id}, {"code", code}}, 200, three_warnings},
      {{{"id", std::to_string(id)}, {"code", code}, {"machine", {{"travel_x", 1}}}}, 200, three_warnings},
      {{{"machine", {{"travel_x", "0"}, {"max_rpm", ""}, {"tool_slots", "5"}}}, {"code", code}},
       200,
       {{"extent", {{"span_x", 600.0}, {"span_y", 0.0}, {"span_z", 0.0}, {"max_s", 12000.0}, {"tools", 3}}},
        {"warnings", ojson::array()},
        {"ok", true}}},
      {{{"id", id + 1000}, {"code", code}}, 404, {{"error", "Maschine nicht gefunden."}}},
      {{{"code", code}}, 404, {{"error", "Maschine nicht gefunden."}}},
      {{{"id", 0}, {"machine", ojson::object()}, {"code", code}}, 404, {{"error", "Maschine nicht gefunden."}}},
  };
  for (const Case& c : cases) {
    const Answer a = post("/api/machines/check", c.body);
    EXPECT_EQ(a.status, c.status) << c.body.dump();
    EXPECT_EQ(a.json(), c.answer) << a.body;
  }
  // With a stored machine and no code, the check passes with ok true.
  const Answer empty = post("/api/machines/check", {{"id", id}});
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.json()["ok"], true);
}

TEST_F(StoreApi, PreflightAnswersBelowEveryPrefix) {
  // Preflight is answered below each prefix, including a bare prefix and paths of any depth. The
  // answer is 204 with an empty body, and the own origin is echoed.
  for (const char* path : {"/api/tools/", "/api/jobs/save", "/api/machines/check", "/api/programs/a/b/c"}) {
    const Answer a = send("OPTIONS", path, "", {{"Host", "127.0.0.1:9200"}, {"Origin", "http://127.0.0.1:9200"}});
    EXPECT_EQ(a.status, 204) << path;
    EXPECT_EQ(a.body, "") << path;
    EXPECT_TRUE(has_header_set(a)) << path;
    EXPECT_EQ(a.headers.value("access-control-allow-origin"), "http://127.0.0.1:9200");
  }
  // A foreign origin's preflight gets no allow-origin header at all.
  const Answer foreign = send("OPTIONS", "/api/tools/save", "", {{"Host", "127.0.0.1:9200"}, {"Origin", "http://evil.example"}});
  EXPECT_EQ(foreign.headers.get("access-control-allow-origin"), nullptr);
}

TEST_F(StoreApi, SaveRacingADeleteAnswersAVersionOrNotFound) {
  // Forty rounds are run so that the save and the delete meet in both orders.
  for (int round = 0; round < 40; ++round) {
    const std::int64_t id = create("programs", {{"name", "Race"}, {"code", "G0"}});
    std::atomic<int> status{0};
    std::string body;
    // The save runs on its own thread while this thread deletes the same program. status and body
    // are read only after join.
    std::thread saver([&] {
      const Answer a = post("/api/programs/save", {{"id", id}, {"name", "Race"}, {"code", "G1 X" + std::to_string(round)}});
      status = a.status;
      body = a.body;
    });
    post("/api/programs/delete", {{"id", id}});
    saver.join();
    // If the save wins, it changes the code and answers version 2. If the delete wins, the save
    // answers 404. No other status or body is allowed.
    if (status == 200) {
      EXPECT_EQ(ojson::parse(body), ojson({{"ok", true}, {"id", id}, {"version", 2}}));
    } else {
      EXPECT_EQ(status, 404);
      EXPECT_EQ(ojson::parse(body), ojson({{"error", "Nicht gefunden."}}));
    }
  }
}

}  // namespace

namespace {

TEST(StorePages, EachPageRendersItsChoicesAndApiBase) {
  struct Case {
    const char* path;
    std::vector<std::string> wanted;
  };
  const Case cases[] = {
      {"/werkzeuge", {"data-store-page=\"tools\" data-api-base=\"\"", ">Gewindedrehmeißel</option>", "name=\"life_parts\""}},
      {"/lose",
       {"data-store-page=\"jobs\" data-api-base=\"\"", ">Gesperrt</option>", "id=\"route-card\"",
        "<select name=\"control\" data-choices><option value=\"\"></option>", "<option value=\"mazak\">Mazak</option>"}},
      {"/maschinen", {"data-store-page=\"machines\" data-api-base=\"\"", "<option value=\"sonstige\">Sonstige</option>", "data-check-run"}},
      {"/programme-lib",
       {"data-store-page=\"programs\" data-api-base=\"\"", ">Freigegeben</option>", "<option value=\"siemens\">SINUMERIK</option>",
        "data-version-compare"}},
      {"/messprotokoll", {"data-store-page=\"inspection\" data-api-base=\"\"", "id=\"inspection-report\""}},
      {"/einrichteblatt",
       {"data-store-page=\"setup\" data-api-base=\"\" data-tools-api-base=\"\"", "id=\"setup-sheet\"",
        "<option data-index=\"0\">Entwurf</option><option data-index=\"1\">Freigegeben</option>"}},
  };
  for (const Case& c : cases) {
    // Pages are requested with no headers at all and must still render with 200.
    const Answer a = send("GET", c.path, "", {});
    ASSERT_EQ(a.status, 200) << c.path;
    for (const std::string& w : c.wanted) EXPECT_NE(a.body.find(w), std::string::npos) << c.path << " lacks " << w;
    // Every store page loads the shared store script.
    EXPECT_NE(a.body.find("/static/stores.js"), std::string::npos) << c.path;
  }
  // Translated pages keep the German values the stores need in the scripts' hands: the choices'
  // positions, which the list answers map to their German texts.
  const Answer en = send("GET", "/lose?lang=en", "", {});
  // On the English job page, the fourth status is addressed by its position, data-index 3.
  EXPECT_NE(en.body.find("<option data-index=\"3\">"), std::string::npos);
  EXPECT_NE(en.body.find(">Route card</li>"), std::string::npos);
  // The setup sheet prints a stored release state by its name in the page's language.
  const Answer sheet = send("GET", "/einrichteblatt?lang=en", "", {});
  // The setup sheet labels release state 1 in the page's language.
  EXPECT_NE(sheet.body.find("<option data-index=\"1\">Released</option>"), std::string::npos);
  // The forms' texts for a save under way and for a changed name or number, in the page's language.
  const std::pair<const char*, const char*> texts[] = {
      {"/werkzeuge?lang=ru", "<li data-k=\"saving\">Сохранение …</li>"},
      {"/werkzeuge?lang=ru", "<li data-k=\"changed_key\">Инструмент {0} → {1} изменён.</li>"},
      {"/lose?lang=nl", "<li data-k=\"changed_key\">Order {0} → {1} gewijzigd.</li>"},
      {"/maschinen?lang=tr", "<li data-k=\"changed_key\">Makine {0} → {1} değiştirildi.</li>"},
      {"/programme-lib?lang=fr", "<li data-k=\"changed_key\">Programme {0} → {1} modifié, version {2}.</li>"},
      {"/wissen?lang=es", "<li data-k=\"changed_key\">Entrada {0} → {1} modificada.</li>"},
      {"/wissen?lang=it", "<li data-k=\"saving\">Salvataggio …</li>"},
  };
  for (const auto& [path, text] : texts) EXPECT_NE(send("GET", path, "", {}).body.find(text), std::string::npos) << path << " lacks " << text;
}

TEST(StorePages, JobListColumnsHaveNamesApartInEveryLanguage) {
  for (const char* lang : {"de", "en", "it", "fr", "es", "ru", "nl", "tr"}) {
    const Answer a = send("GET", std::string("/lose?lang=") + lang, "", {});
    // Only the table head, from <thead> to </thead>, is searched for column names.
    const std::size_t start = a.body.find("<thead>");
    const std::string head = a.body.substr(start, a.body.find("</thead>", start) - start);
    std::vector<std::string> names;
    for (std::size_t at = head.find("<th>"); at != std::string::npos; at = head.find("<th>", at + 4)) {
      // The name is the text between <th> and the next </th>. An empty name is a column without a
      // heading and is skipped.
      const std::string name = head.substr(at + 4, head.find("</th>", at) - at - 4);
      if (name.empty()) continue;
      EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << lang << ": two columns named " << name;
      names.push_back(name);
    }
    // Each language must have eight named columns, and the check above makes sure no two share a
    // name.
    EXPECT_EQ(names.size(), 8u) << lang;
  }
}

}  // namespace

// Bodies are read into the same document the parser makes: order, repeated keys, every kind of
// number and text, and nothing at all for what is no JSON.
TEST(JsonBody, ReadsTheDocumentTheParserWouldMake) {
  // The bodies cover key order, repeated keys, all number forms (including 2^64−1, -0.0 and
  // 1e308), escapes, nesting, leading and trailing spaces around a 5,000-character text, and bare
  // scalars.
  const std::string bodies[] = {
      R"({"b":1,"a":[1,-2,18446744073709551615,1.5,-0.0,1e308,true,false,null,"x\u00e4\n\"",{},[]],"c":{"z":{"y":[[{}]]}}})",
      R"({"k":1,"j":2,"k":{"n":3},"j":null,"k":[4]})",
      R"( {"program":")" + std::string(5000, 'G') + R"(","rows":[{"t":1},{"t":2,"t":3}],"x":0} )",
      "null",
      "\"text\"",
      "-12",
  };
  for (const std::string& body : bodies) {
    const ojson got = routes::parse_json_body(body);
    EXPECT_EQ(got, ojson::parse(body)) << body.substr(0, 80);
    // The dumps are compared as well as the values, so member order and number text must also
    // match the library parser.
    EXPECT_EQ(got.dump(), ojson::parse(body).dump()) << body.substr(0, 80);
  }
  // Every one of these gives a discarded value: empty text, an unclosed object, a trailing comma,
  // a second value, a number out of range, an invalid UTF-8 byte, or an unquoted key.
  for (const char* body : {"", "{", "{\"a\":1,}", "{\"a\":1} 2", "[1e400]", "{\"a\":\"\xff\"}", "{name:1}"}) {
    EXPECT_TRUE(routes::parse_json_body(body).is_discarded()) << body;
  }
}
