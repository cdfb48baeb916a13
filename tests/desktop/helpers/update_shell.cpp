// The shell for the update test: the release shell, but checking a private update server
// (endpoint, key and certificate authority from the test's environment), with every question
// answered "Jetzt aktualisieren" and its running version read from VERSION beside it.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dialog.hpp"
#include "platform/updater.hpp"
#include "startup.hpp"
#include "update_check.hpp"

int main() {
  using namespace werkkalk::desktop;
  auto env = [](const char* name) {
    const char* v = std::getenv(name);
    return std::string(v ? v : "");
  };
  std::string version;
  std::ifstream(updater::executable_path().parent_path() / "VERSION") >> version;
  override_update_settings_for_tests({env("UPDATE_ENDPOINT"), env("UPDATE_PUBKEY"), env("UPDATE_CA"), version});
  answer_questions_for_tests(true);
  run();
}
