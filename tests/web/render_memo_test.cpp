#include "template/render_memo.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <initializer_list>
#include <string>
#include <vector>

using namespace werkkalk::tmpl;

namespace {

void offer_twice(RenderMemo& memo, const Node* n, std::initializer_list<const Value*> values, const std::string& out) {
  const RenderMemo::Key key(values.begin(), values.size());
  memo.offer(1, n, key, out);
  memo.offer(1, n, key, out);
}

// Offers the same output twice for node `n` and these values, and gives what find() then has.
const std::string* offered_twice(RenderMemo& memo, const Node* n, std::initializer_list<const Value*> values,
                                 const std::string& out) {
  offer_twice(memo, n, values, out);
  return memo.find(1, n, RenderMemo::Key(values.begin(), values.size()));
}

}  // namespace

TEST(RenderMemo, KeepsAnOutputTheSecondTimeItComes) {
  RenderMemo memo;
  const Node n;
  const Value table(List{"1.0503", "1.4301"});
  const Value lang("en");
  const Value* values[] = {&table, &lang};
  const RenderMemo::Key key(values);
  memo.offer(1, &n, key, "<li>1</li>");
  EXPECT_EQ(memo.find(1, &n, key), nullptr);
  memo.offer(1, &n, key, "<li>1</li>");
  ASSERT_NE(memo.find(1, &n, key), nullptr);
  EXPECT_EQ(*memo.find(1, &n, key), "<li>1</li>");
  // Another node, another text, or a copy of the table made anew is another key.
  const Node other;
  const Value de("de");
  const Value copy(List{"1.0503", "1.4301"});
  const Value* with_de[] = {&table, &de};
  const Value* with_copy[] = {&copy, &lang};
  EXPECT_EQ(memo.find(1, &other, key), nullptr);
  EXPECT_EQ(memo.find(1, &n, RenderMemo::Key(with_de)), nullptr);
  EXPECT_EQ(memo.find(1, &n, RenderMemo::Key(with_copy)), nullptr);
  EXPECT_EQ(memo.find(1, &n, RenderMemo::Key(values, 1)), nullptr);
  // The same address in another environment (a template replaced, or parsed anew where an old
  // one stood) is another node.
  EXPECT_EQ(memo.find(2, &n, key), nullptr);
}

TEST(RenderMemo, ValuesThatRenderApartAreNeverOneKey) {
  struct Case {
    Value a;
    Value b;
  };
  const Case cases[] = {
      {Value(0.0), Value(-0.0)},
      {Value(1), Value(1.0)},
      {Value(1), Value(true)},
      {Value("a"), Value(Markup{"a"})},
      {Value(), Value::none()},
  };
  for (const Case& c : cases) {
    RenderMemo memo;
    const Node n;
    ASSERT_NE(offered_twice(memo, &n, {&c.a}, "A"), nullptr) << c.a.repr();
    const Value* b[] = {&c.b};
    EXPECT_EQ(memo.find(1, &n, RenderMemo::Key(b)), nullptr) << c.a.repr() << " / " << c.b.repr();
  }
}

TEST(RenderMemo, KeepsNothingThatMayRenderOtherwiseOrIsTooLarge) {
  RenderMemo memo;
  const Node n;
  // A table holding a callable may give other output each time.
  const Value with_callable(Map{{"count", Value(Function([](const Args&) { return Value(1); }))}});
  EXPECT_EQ(offered_twice(memo, &n, {&with_callable}, "1"), nullptr);
  const Value lang("de");
  EXPECT_EQ(offered_twice(memo, &n, {&lang}, std::string(RenderMemo::MAX_OUTPUT + 1, 'x')), nullptr);
  EXPECT_NE(offered_twice(memo, &n, {&lang}, std::string(RenderMemo::MAX_OUTPUT, 'x')), nullptr);
}

TEST(RenderMemo, ATableThatDiedBetweenItsSightingsIsNotKept) {
  RenderMemo memo;
  const Node n;
  auto first = std::make_shared<const List>(List{"R0"});
  const Value* values[1];
  {
    const Value rows(first);
    values[0] = &rows;
    memo.offer(1, &n, RenderMemo::Key(values), "<li>R0</li>");
  }
  first.reset();  // the first request's table is gone; the next one's stands in its place
  const Value rows(std::make_shared<const List>(List{"R0"}));
  values[0] = &rows;
  memo.offer(1, &n, RenderMemo::Key(values), "<li>R0</li>");
  EXPECT_EQ(memo.find(1, &n, RenderMemo::Key(values)), nullptr);
  memo.offer(1, &n, RenderMemo::Key(values), "<li>R0</li>");
  EXPECT_NE(memo.find(1, &n, RenderMemo::Key(values)), nullptr);
}

TEST(RenderMemo, HoldsNoMoreThanItsBound) {
  RenderMemo memo;
  std::vector<Node> nodes(3 * RenderMemo::LIMITS.entries);
  const Value lang("de");
  for (const Node& n : nodes) offer_twice(memo, &n, {&lang}, "x");
  EXPECT_LE(memo.size(), RenderMemo::LIMITS.entries);
  EXPECT_GT(memo.size(), 0u);
  // Outputs of 200 KiB: the byte bound holds about twenty.
  const std::string large(200 * 1024, 'y');
  for (std::size_t i = 0; i < 64; ++i) offer_twice(memo, &nodes[i], {&lang}, large);
  EXPECT_LE(memo.size(), RenderMemo::LIMITS.bytes / large.size());
  // What is taken again survives the room made for newcomers.
  RenderMemo kept;
  const Node& hot = nodes[0];
  ASSERT_NE(offered_twice(kept, &hot, {&lang}, "hot"), nullptr);
  const Value* key[] = {&lang};
  for (std::size_t i = 1; i < nodes.size(); ++i) {
    offer_twice(kept, &nodes[i], {&lang}, "x");
    ASSERT_NE(kept.find(1, &hot, RenderMemo::Key(key)), nullptr) << i;
  }
}
