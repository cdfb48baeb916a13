// Computed pages that the throughput work touches, byte for byte as recorded under
// tests/data/pages, asked twice (a kept answer must equal a fresh one) and in other languages
// and units. A page changed on purpose gets its file written anew:
// WERKKALK_WRITE_PAGES=1 tests/test_web --gtest_filter='PageBytes.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "application.hpp"
#include "http/app.hpp"
#include "support/first_difference.hpp"
#include "support/tsv.hpp"

using namespace werkkalk;

TEST(PageBytes, ComputedPagesStayAsRecorded) {
  const http::App app = application::build(std::filesystem::path(WERKKALK_SOURCE_ROOT) / "app");
  struct Case {
    const char* target;
    const char* cookie;
    const char* file;
  };
  const Case cases[] = {
      {"/drehzahl?material=1.0503&diameter=50&lang=en", "", "drehzahl.en.html"},
      {"/drehzahl?material=1.0503&diameter=2", "brisvel_unit=imperial", "drehzahl.imperial.html"},
      {"/drehzahl?material=1.0503&diameter=-5&lang=fr", "", "drehzahl.error.fr.html"},
      {"/simulator?demo=bhc", "", "simulator.bhc.html"},
      {"/simulator?demo=bhc&z_safe=2", "brisvel_lang=ru", "simulator.bhc.ru.html"},
      {"/simulator?demo=square&z_safe=5&travel_x=40", "", "simulator.square.html"},
      {"/simulator?demo=helix&lang=en", "brisvel_unit=imperial", "simulator.helix.en.html"},
      {"/gewinde?lang=en", "", "gewinde.en.html"},
      {"/gewinde?series=UNC", "brisvel_lang=nl; brisvel_unit=imperial", "gewinde.unc.nl.html"},
      {"/werkstoffe", "", "werkstoffe.html"},
      {"/werkstoffe", "brisvel_lang=tr", "werkstoffe.tr.html"},
  };
  const bool write = std::getenv("WERKKALK_WRITE_PAGES") != nullptr;
  for (const Case& c : cases) {
    const std::string path = tdata::data_path(std::string("pages/") + c.file);
    for (int round = 0; round < 2; ++round) {
      http::Headers h;
      if (*c.cookie) h.add("cookie", c.cookie);
      http::Request r = http::Request::make("GET", c.target, std::move(h));
      const http::Response res = app.answer_copied(r);
      ASSERT_EQ(res.status, 200) << c.target;
      if (write && round == 0) std::ofstream(path, std::ios::binary) << res.body;
      const std::string want = tdata::read_file(path);
      EXPECT_TRUE(res.body == want) << c.target << " (" << c.cookie << ") differs from " << c.file << ", "
                                    << tdata::first_difference(want, res.body);
    }
  }
}
