/*
 * Tests for `forward_server_output`, which copies the server's stdout and stderr events to two
 * files. Each line gets a "[kernwerk] " prefix and an added newline. Error events write nothing. A
 * `Terminated` event writes an exit line to the error file and ends forwarding, so later events
 * are dropped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "sidecar.hpp"

using namespace werkkalk::desktop;

namespace {

// Rewinds the temporary file and reads everything written to it.
std::string contents(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[256];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

// Builds an output event with neither exit code nor signal.
ChildEvent line(ChildEvent::Kind kind, std::string bytes) { return {kind, std::move(bytes), {}, {}}; }

}  // namespace

TEST(ForwardServerOutput, PrefixesLinesKeepsLineEndsAndReportsTheEnd) {
  auto events = std::make_shared<Channel<ChildEvent>>();
  events->send(line(ChildEvent::Kind::Stderr, "abc\n"));
  events->send(line(ChildEvent::Kind::Stdout, "Größe\r\n"));
  events->send({ChildEvent::Kind::Error, "read failed", {}, {}});
  events->send(line(ChildEvent::Kind::Stderr, "bad \xff\xfe!\r"));
  events->send(line(ChildEvent::Kind::Stdout, "xyz"));
  events->send({ChildEvent::Kind::Terminated, {}, 1, {}});
  events->send(line(ChildEvent::Kind::Stdout, "after the end"));
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  forward_server_output(events, out, err);
  EXPECT_EQ(contents(out), "[kernwerk] Größe\r\n\n[kernwerk] xyz\n");
  EXPECT_EQ(contents(err),
            "[kernwerk] abc\n\n[kernwerk] bad \xEF\xBF\xBD\xEF\xBF\xBD!\r\n[kernwerk exited] code=Some(1)\n");
  std::fclose(out);
  std::fclose(err);
}

TEST(ForwardServerOutput, ExitWithoutCodeAndStreamEnd) {
  for (const bool terminated : {true, false}) {
    auto events = std::make_shared<Channel<ChildEvent>>();
    // An exit by signal has no code and prints "code=None". If the channel closes without a
    // `Terminated` event, nothing is printed.
    if (terminated) events->send({ChildEvent::Kind::Terminated, {}, {}, 9});
    events->close();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    forward_server_output(events, out, err);
    EXPECT_EQ(contents(err), terminated ? "[kernwerk exited] code=None\n" : "");
    EXPECT_EQ(contents(out), "");
    std::fclose(out);
    std::fclose(err);
  }
}
