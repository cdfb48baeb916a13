/*
 * Exercises the journal store through its public calls, with a fresh temporary folder for each
 * test. Entry rows live in an SQLite file, while photos and NC program texts are kept as files
 * beside it. Most tests use the JournalStore fixture, whose store shares the fixture's folder and
 * test clock. A few tests open the database file directly with SQLite to plant an old layout or
 * many rows, and one forks a writer process and kills it mid-run to check that photo writes leave
 * no partial file. Errors are compared by the exact message of the ValueError the store throws.
 */
#include "calc/stores/journal.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "calc/common/errors.hpp"
#include "stores/fixture.hpp"

using namespace werkkalk;
using journal::Journal;
using store::Fields;
namespace fs = std::filesystem;

namespace {

// Builds a size-byte fake photo: the three marker bytes the store's JPEG check accepts, then fill
// for the rest. size must be at least 3. Different fill values give photos of equal size but
// different content.
std::string jpeg(std::size_t size, char fill = 'j') {
  std::string bytes(size, fill);
  bytes[0] = '\xFF';
  bytes[1] = '\xD8';
  bytes[2] = '\xFF';
  return bytes;
}

// Runs f and returns the message of the ValueError it throws, or "(no error)" when it returns
// normally; any other exception passes through to the test.
template <typename F>
std::string error_of(F&& f) {
  try {
    f();
  } catch (const ValueError& e) {
    return e.what();
  }
  return "(no error)";
}

// Fixture giving each test an empty temporary folder, a test clock and a Journal built on both.
class JournalStore : public ::testing::Test {
 protected:
  tstore::TempDir tmp;
  tstore::TestClock clock;
  // Declared after tmp and clock because members are built in declaration order and the store
  // takes both at construction.
  Journal db{tmp.path(), clock.clock()};

  // Creates a minimal valid entry for the given owner and returns its id.
  std::int64_t entry(const char* owner = "L1") { return db.create_entry(owner, "Anna", {{"title", "Welle 40"}}); }
  // Reads the photo numbers listed on an entry; it always looks under owner L1, so it only suits
  // L1 entries.
  std::vector<std::int64_t> photos(std::int64_t id) {
    return db.get_entry("L1", id).value()["photos"].get<std::vector<std::int64_t>>();
  }
};

}  // namespace

TEST_F(JournalStore, NewFileLayoutAndRecordShape) {
  const auto id = db.create_entry("L1", "Anna", {{"title", " Welle 40 "}, {"quantity", 12}, {"machine", "DMG"}});
  const auto rec = db.get_entry("L1", id).value();
  const auto k = tstore::keys(rec);
  // The count of 29 is fixed, so any added or removed column changes the record shape that callers
  // see.
  ASSERT_EQ(k.size(), 29u);  // 27 columns, photos, program_file
  // The last three table columns come just before the two derived keys, which are appended after
  // all columns.
  EXPECT_EQ(std::vector<std::string>(k.begin() + 24, k.end()),
            (std::vector<std::string>{"inserts", "chuck", "jaws", "photos", "program_file"}));
  // Text fields are trimmed on create, and numbers are stored as text, so the quantity 12 reads
  // back as "12".
  EXPECT_EQ(rec["title"], "Welle 40");
  EXPECT_EQ(rec["quantity"], "12");
  // The creation time comes from the test clock, at minute precision.
  EXPECT_EQ(rec["created_at"], "2026-03-09 14:05");
  EXPECT_EQ(rec["photos"], Result::array());
  EXPECT_EQ(rec["program_file"], "");
  // A title of only spaces counts as missing once trimmed, and the refused create inserts nothing,
  // so the count stays 1.
  EXPECT_EQ(error_of([&] { db.create_entry("L1", "a", {{"title", "  "}}); }), "Titel ist Pflicht.");
  EXPECT_EQ(db.count("L1"), 1);
  // An update needs no title.
  EXPECT_TRUE(db.update_entry("L1", id, {{"machine", "Index"}}));
  // Fields left out of an update are written as empty text, so the title is cleared rather than
  // kept.
  EXPECT_EQ(db.get_entry("L1", id).value()["title"], "");
  // Updating an id that does not exist returns false instead of throwing.
  EXPECT_FALSE(db.update_entry("L1", id + 1, {{"title", "x"}}));
}

TEST_F(JournalStore, OlderFileGainsTheTenColumnsInOrder) {
  {
    // This runs after the fixture built db, yet CREATE TABLE succeeds, so the store has not made
    // its table yet; its first call later finds this seventeen-column table.
    SQLite::Database raw((tmp.path() / "journal.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    raw.exec(R"(CREATE TABLE journal (id INTEGER PRIMARY KEY AUTOINCREMENT, license_id TEXT NOT NULL,
      author TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, title TEXT NOT NULL,
      part_no TEXT, order_no TEXT, machine TEXT, control TEXT, material TEXT, program_ref TEXT, tools TEXT,
      cutting TEXT, setup TEXT, experience TEXT, tags TEXT))");
    raw.exec(R"(INSERT INTO journal (license_id, author, created_at, updated_at, title)
      VALUES ('L1', 'alt', 't', 't', 'Alt'))");
  }
  // The first call adds the ten newer columns after the seventeen old ones, in the listed order,
  // and keeps the old row.
  const auto rec = db.get_entry("L1", 1).value();
  const auto k = tstore::keys(rec);
  EXPECT_EQ(std::vector<std::string>(k.begin() + 17, k.begin() + 27),
            (std::vector<std::string>{"customer", "drawing_rev", "quantity", "process", "setup_time", "run_time",
                                      "results", "inserts", "chuck", "jaws"}));
  // Columns added to an old row hold SQL NULL, which reads back as null rather than as empty text.
  EXPECT_EQ(rec["customer"], nullptr);
  // A copy of an old row reads its nulls as empty text.
  const auto copy = db.duplicate_entry("L1", 1, "b").value();
  EXPECT_EQ(db.get_entry("L1", copy).value()["customer"], "");
}

TEST_F(JournalStore, PhotoChecksInOrder) {
  const auto id = entry();
  // The entry lookup comes first: a missing id fails with the not-found message even though the
  // data is no JPEG.
  EXPECT_EQ(error_of([&] { db.save_photo("L1", id + 1, "png"); }), "Eintrag nicht gefunden.");
  // An entry of another owner is reported exactly like a missing one.
  EXPECT_EQ(error_of([&] { db.save_photo("L2", id, jpeg(10)); }), "Eintrag nicht gefunden.");
  // The size limit is 3,000,000 bytes; one byte more is refused.
  EXPECT_EQ(error_of([&] { db.save_photo("L1", id, jpeg(3000001)); }), "Foto zu groß (nach Kompression max 3 MB).");
  EXPECT_EQ(error_of([&] { db.save_photo("L1", id, "\x89PNG\r\n"); }), "Nur JPEG-Fotos werden gespeichert.");
  // Two marker bytes are not enough; the check needs the full three-byte start.
  EXPECT_EQ(error_of([&] { db.save_photo("L1", id, "\xFF\xD8"); }), "Nur JPEG-Fotos werden gespeichert.");
  EXPECT_FALSE(fs::exists(tmp.path() / "journal-photos"));  // refused before anything is written
  // A photo of exactly the limit is accepted and, as the first photo, gets number 0.
  EXPECT_EQ(db.save_photo("L1", id, jpeg(3000000)), 0);
  EXPECT_EQ(db.get_photo("L1", id, 0).value(), jpeg(3000000));
}

TEST_F(JournalStore, PhotoNumbersReuseFreedIndexes) {
  const auto id = entry();
  // Numbers are handed out from 0 upwards, so the first three saves get 0, 1 and 2.
  for (int n = 0; n < 3; ++n) EXPECT_EQ(db.save_photo("L1", id, jpeg(100, static_cast<char>('a' + n))), n);
  // Deleting a photo that is already gone returns false.
  EXPECT_TRUE(db.delete_photo("L1", id, 1));
  EXPECT_FALSE(db.delete_photo("L1", id, 1));
  EXPECT_EQ(photos(id), (std::vector<std::int64_t>{0, 2}));
  // A new save takes the lowest free number, here the freed 1, before going past the highest.
  EXPECT_EQ(db.save_photo("L1", id, jpeg(100, 'x')), 1);
  EXPECT_EQ(db.save_photo("L1", id, jpeg(100)), 3);
  EXPECT_EQ(db.save_photo("L1", id, jpeg(100)), 4);
  EXPECT_EQ(db.save_photo("L1", id, jpeg(100)), 5);
  // With six photos present, the seventh save is refused, so numbers run from 0 to 5.
  EXPECT_EQ(error_of([&] { db.save_photo("L1", id, jpeg(100)); }), "Maximal 6 Fotos je Eintrag.");
  EXPECT_EQ(photos(id), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(db.get_photo("L1", id, 1).value(), jpeg(100, 'x'));
  // Numbers outside 0 to 5 read as absent rather than failing.
  EXPECT_FALSE(db.get_photo("L1", id, 6).has_value());
  EXPECT_FALSE(db.get_photo("L1", id, -1).has_value());
  // Only digit names count as photos; the folder holds nothing but the final files.
  std::vector<std::string> names;
  // Photos of an L1 entry live in journal-photos/L1/<id>, one file per number.
  for (const auto& f : fs::directory_iterator(tmp.path() / "journal-photos" / "L1" / std::to_string(id))) {
    names.push_back(f.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"0.jpg", "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg"}));
}

TEST_F(JournalStore, ProgramChecksAndNames) {
  const auto id = entry();
  // The entry check again comes before the content checks.
  EXPECT_EQ(error_of([&] { db.save_program("L1", id + 1, "G0"); }), "Eintrag nicht gefunden.");
  // Text made only of whitespace, including vertical tab and form feed, counts as empty.
  EXPECT_EQ(error_of([&] { db.save_program("L1", id, " \n\t\r\n\v\f"); }), "Die Programmdatei ist leer.");
  EXPECT_EQ(error_of([&] { db.save_program("L1", id, ""); }), "Die Programmdatei ist leer.");
  // The program limit is 2,000,000 bytes; one byte more is refused.
  EXPECT_EQ(error_of([&] { db.save_program("L1", id, std::string(2000001, 'G')); }), "Programm zu groß (max 2 MB).");
  // A NUL byte marks the text as no NC file, even with normal program text around it.
  EXPECT_EQ(error_of([&] { db.save_program("L1", id, std::string("G0\0X1", 5)); }),
            "Das sieht nicht nach einer NC-Textdatei aus.");
  // None of the refused saves leaves a program or a name behind.
  EXPECT_FALSE(db.get_program("L1", id).has_value());
  EXPECT_EQ(db.program_name("L1", id), "");

  // Each given file name is paired with the name the store keeps. Trailing forward slashes are
  // dropped first, and only the part after the last forward slash survives. A blank result becomes
  // programm.nc, and backslashes are kept as ordinary characters.
  struct Case {
    const char* given;
    const char* stored;
  } names[] = {{"C:/NC/O1234.nc", "O1234.nc"}, {"", "programm.nc"},       {"/", "programm.nc"},
               {"   ", "programm.nc"},         {"a/b/", "b"},               {"C:\\NC\\O1.nc", "C:\\NC\\O1.nc"},
               {"../../etc/passwd", "passwd"}, {"dir/  ", "programm.nc"}};
  for (const auto& c : names) {
    // Each save replaces the previous program and returns the stored name, which program_name then
    // reports.
    EXPECT_EQ(db.save_program("L1", id, "G0 X0", c.given), c.stored) << c.given;
    EXPECT_EQ(db.program_name("L1", id), c.stored) << c.given;
  }
  // Long names are cut to their first 120 characters.
  EXPECT_EQ(db.save_program("L1", id, "G0", std::string(200, 'n')), std::string(120, 'n'));

  // A program of exactly 2,000,000 bytes is accepted and read back whole.
  const std::string exact(2000000, 'G');
  db.save_program("L1", id, exact, "gross.nc");
  EXPECT_EQ(db.get_program("L1", id).value().size(), exact.size());

  // CRLF and lone CR both become LF, and the invalid byte 0xFF is replaced by U+FFFD.
  db.save_program("L1", id, "N10 G0\r\nN20 G1\rN30 M30\n\xFFX", "O1.nc");
  EXPECT_EQ(db.get_program("L1", id).value(), "N10 G0\nN20 G1\nN30 M30\n\uFFFDX");
  // The entry's program_file field mirrors the stored name.
  EXPECT_EQ(db.get_entry("L1", id).value()["program_file"], "O1.nc");
  // A second delete returns false, and the name is cleared together with the program.
  EXPECT_TRUE(db.delete_program("L1", id));
  EXPECT_FALSE(db.delete_program("L1", id));
  EXPECT_EQ(db.program_name("L1", id), "");
}

TEST(JournalOwnerFolder, CleansTheKey) {
  // Each owner key is paired with its folder name. Spaces, slashes and dots are removed, while
  // letters, digits, underscore, hyphen and non-ASCII characters stay. An empty result becomes x,
  // and at most 64 characters are kept.
  struct Case {
    std::string owner, folder;
  } cases[] = {{"Werk 1/A", "Werk1A"},
               {"/../..", "x"},
               {"", "x"},
               {"a_b-c.d", "a_b-cd"},
               {"Müller²", "Müller²"},
               {std::string(100, 'k'), std::string(64, 'k')}};
  for (const auto& c : cases) EXPECT_EQ(journal::owner_folder(c.owner), c.folder) << c.owner;
  // 64 four-byte letters would be 256 bytes: the name stays within 255.
  std::string wide;
  // Seventy four-byte characters: 64 of them would take 256 bytes, so the cut stops at 63 whole
  // characters, which is 252 bytes.
  for (int i = 0; i < 70; ++i) wide += "\U00020000";
  const auto folder = journal::owner_folder(wide);
  EXPECT_LE(folder.size(), 255u);
  EXPECT_EQ(folder.size(), 63u * 4);
}

TEST_F(JournalStore, ListFacetsAndLimit) {
  // Three entries are created in order, and lists come newest first, so the third one, Deckel,
  // leads.
  db.create_entry("L1", "a", {{"title", "Welle"}, {"machine", "DMG MORI CTX"}, {"material", "C45"}, {"process", "Drehen"}});
  db.create_entry("L1", "a", {{"title", "Flansch"}, {"machine", "Hermle C42"}, {"material", "1.4301"},
                              {"experience", "Späne 50% kürzer"}});
  db.create_entry("L1", "a", {{"title", "Deckel"}, {"machine", "DMG MORI CTX"}, {"tags", "eilig"}});
  // Lists the titles matching the text filter q plus the machine and material filters.
  auto titles = [&](std::string_view q, std::string_view machine, std::string_view material = {}) {
    std::vector<std::string> out;
    for (const auto& r : db.list_entries("L1", q, machine, material)) out.push_back(r["title"]);
    return out;
  };
  using V = std::vector<std::string>;
  // The machine filter matches any case-insensitive part of the machine text.
  EXPECT_EQ(titles("", "dmg"), (V{"Deckel", "Welle"}));
  EXPECT_EQ(titles("", "dmg", "c45"), (V{"Welle"}));
  // The text filter is case-insensitive and also searches the tags and experience fields. A
  // percent sign in it still finds the text containing it.
  EXPECT_EQ(titles("EILIG", ""), (V{"Deckel"}));
  EXPECT_EQ(titles("50%", ""), (V{"Flansch"}));
  EXPECT_EQ(titles(" welle", ""), V{});  // the journal's text filter is not trimmed
  // Facets are the distinct non-empty values of each field, sorted, so the empty process values of
  // two entries add nothing.
  EXPECT_EQ(db.facets("L1"), (Result{{"machines", {"DMG MORI CTX", "Hermle C42"}},
                                     {"materials", {"1.4301", "C45"}},
                                     {"processes", {"Drehen"}}}));
  {
    // Rows are inserted directly, in one transaction, to pass the list cap quickly.
    SQLite::Database raw((tmp.path() / "journal.db").string(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(raw);
    for (int i = 0; i < 520; ++i) {
      raw.exec("INSERT INTO journal (license_id, author, created_at, updated_at, title) VALUES ('L1','a','t','t','x')");
    }
    tx.commit();
  }
  // Without a limit, at most 200 rows are returned; a larger limit is capped at 500.
  EXPECT_EQ(db.list_entries("L1").size(), 200u);
  EXPECT_EQ(db.list_entries("L1", "", "", "", "", 1000).size(), 500u);
  EXPECT_EQ(db.list_entries("L1", "", "", "", "", -1).size(), 0u);  // no way around the cap
  // A small limit is taken as given.
  EXPECT_EQ(db.list_entries("L1", "", "", "", "", 2).size(), 2u);
  // count has no cap: 3 entries plus 520 inserted rows gives 523.
  EXPECT_EQ(db.count("L1"), 523);
}

TEST_F(JournalStore, DuplicateEmptiesTheOrderFields) {
  const auto id = db.create_entry("L1", "Anna", {{"title", "Welle 40"}, {"order_no", "A-1"}, {"quantity", 5},
                                                 {"results", "gut"}, {"setup_time", "30"}, {"run_time", "4"},
                                                 {"chuck", "Dreibacken"}});
  // A photo and a program are attached to check that the copy gets neither.
  db.save_photo("L1", id, jpeg(10));
  db.save_program("L1", id, "G0", "O1.nc");
  const auto before = db.get_entry("L1", id).value();
  const auto copy_id = db.duplicate_entry("L1", id, "Bert").value();
  const auto copy = db.get_entry("L1", copy_id).value();
  // The copy's title gains " (Kopie)". Order-bound fields are emptied, while setup fields such as
  // the chuck are kept.
  EXPECT_EQ(copy["title"], "Welle 40 (Kopie)");
  for (const char* f : {"order_no", "quantity", "setup_time", "run_time", "results"}) EXPECT_EQ(copy[f], "") << f;
  EXPECT_EQ(copy["chuck"], "Dreibacken");
  // The copy is credited to the author passed to duplicate_entry, not to the original's author.
  EXPECT_EQ(copy["author"], "Bert");
  EXPECT_EQ(copy["photos"], Result::array());
  EXPECT_EQ(copy["program_file"], "");
  // Duplicating leaves the original record unchanged.
  EXPECT_EQ(db.get_entry("L1", id).value(), before);
  // Another owner cannot copy the entry and gets no id.
  EXPECT_FALSE(db.duplicate_entry("L2", id, "x").has_value());
  // A title at the limit loses the end of the suffix.
  const auto long_id = db.create_entry("L1", "a", {{"title", std::string(3995, 't')}});
  EXPECT_EQ(db.get_entry("L1", db.duplicate_entry("L1", long_id, "a").value()).value()["title"],
            std::string(3995, 't') + " (Kop");
}

TEST_F(JournalStore, DeleteRemovesTheFilesOfThatEntryOnly) {
  const auto id = entry();
  const auto other = entry("L2");
  db.save_photo("L1", id, jpeg(10));
  db.save_program("L1", id, "G0", "O1.nc");
  db.save_photo("L2", other, jpeg(10));
  // A delete under the wrong owner fails and leaves the photo in place.
  EXPECT_FALSE(db.delete_entry("L2", id));
  EXPECT_EQ(photos(id), (std::vector<std::int64_t>{0}));
  EXPECT_TRUE(db.delete_entry("L1", id));
  // Deleting the entry removes its photo folder and both program files, the text and the stored
  // name.
  EXPECT_FALSE(fs::exists(tmp.path() / "journal-photos" / "L1" / std::to_string(id)));
  EXPECT_FALSE(fs::exists(tmp.path() / "journal-programs" / "L1" / (std::to_string(id) + ".txt")));
  EXPECT_FALSE(fs::exists(tmp.path() / "journal-programs" / "L1" / (std::to_string(id) + ".name")));
  EXPECT_TRUE(fs::exists(tmp.path() / "journal-photos" / "L1"));  // the owner folder stays
  // The other owner's photo is untouched.
  EXPECT_TRUE(db.get_photo("L2", other, 0).has_value());
}

TEST(JournalCrash, KilledPhotoWriterLeavesNoHalfFile) {
  tstore::TempDir tmp;
  // The entry is made with its own store, which closes at the end of the block before the fork, so
  // the child copies no open connection.
  std::int64_t id = 0;
  {
    tstore::TestClock clock;
    Journal db(tmp.path(), clock.clock());
    id = db.create_entry("L1", "a", {{"title", "T"}});
  }
  // Pipe the child uses to tell the parent it has passed its fourth save.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    // The child opens its own store, without a test clock.
    Journal db(tmp.path());
    // Full-size photos make each write long, so the kill is likely to land during one.
    const std::string photo = jpeg(journal::MAX_PHOTO_BYTES);
    // Each round saves a photo and deletes the number just below it, or 5 after a 0. From an empty
    // folder this gives {0}, {1}, {0, 1} and then {0, 2} after four rounds.
    for (int i = 0; i < 100000; ++i) {
      const auto n = db.save_photo("L1", id, photo);
      // Signals readiness after the fourth save; the negated cast silences the unused-result
      // warning on write.
      if (i == 3) (void)!write(ready[1], "r", 1);
      db.delete_photo("L1", id, n == 0 ? 5 : n - 1);
    }
    // _exit ends the child without running exit handlers or static destructors of the test run.
    _exit(0);
  }
  // With the parent's copy of the write end closed, the read below returns 0 instead of blocking
  // if the child dies before signalling.
  close(ready[1]);
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // Gives the child about 20 ms of further saves and deletes before the kill.
  usleep(20000);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  // Confirms the child ended by a signal rather than by finishing the loop.
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string whole = jpeg(journal::MAX_PHOTO_BYTES);
  // A fresh store on the same folder reads what the killed writer left.
  Journal db(tmp.path());
  // From the fourth save on the writer's folder holds two to six photos whenever it is killed;
  // a temporary file it left is no photo.
  const auto entry = db.get_entry("L1", id);
  ASSERT_TRUE(entry.has_value());
  const auto numbers = (*entry)["photos"].get<std::vector<std::int64_t>>();
  EXPECT_GE(numbers.size(), 2u);
  EXPECT_LE(numbers.size(), journal::MAX_PHOTOS);
  // Every listed photo must be complete and byte-identical, so no listed number can refer to a
  // partly written file.
  for (const std::int64_t n : numbers) {
    const auto photo = db.get_photo("L1", id, n);
    ASSERT_TRUE(photo.has_value()) << n;
    EXPECT_EQ(photo->size(), whole.size()) << n;
    EXPECT_TRUE(*photo == whole) << n;
  }
  // A later save still works beside any leftover temporary file.
  EXPECT_GE(db.save_photo("L1", id, jpeg(10)), 0);
}
