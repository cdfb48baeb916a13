// Template parser: statements and their bodies, from the segments of the lexer; expressions
// are parsed by ExprParser.
#include <cctype>
#include <memory>
#include <set>

#include "template/ast.hpp"
#include "template/lex.hpp"
#include "template/parse_expr.hpp"
#include "template/walk.hpp"

namespace werkkalk::tmpl {

namespace {


// Whether an expression reads `name` or calls `super` (which renders what a parent block reads).
bool reads(const Expr& e, const Name* name) {
  if (e.kind == Expr::Kind::Name && (e.name == name || e.name == SUPER)) return true;
  // The callback is false for an operand that reads the name; the result is negated so that such
  // an operand makes reads() true.
  return !for_each_operand(e, [&](const Expr& a) { return !reads(a, name); });
}

// Whether rendering `body` may read `loop`: by name, or through an include or a block, whose
// text may be another template's.
bool reads_loop(const Body& body) {
  for (const Node& n : body) {
    if (n.kind == Node::Kind::Include || n.kind == Node::Kind::Block || n.kind == Node::Kind::Super) return true;
    if (!for_each_expr(n, [](const Expr& e) { return !reads(e, LOOP); })) return true;
    if (!for_each_body(n, [](const Body& b) { return !reads_loop(b); })) return true;
  }
  return false;
}

// Reads segments in order through pos_, shared by all nested body() calls. A nested call stops at
// one of its end words and leaves that tag's remaining text and line in end_rest_ and end_line_,
// which the caller reads for an elif condition.
class Parser {
 public:
  Parser(std::string name, std::vector<Segment> segs) : name_(std::move(name)), segs_(std::move(segs)) {}

  std::unique_ptr<Template> run() {
    auto t = std::make_unique<Template>();
    t->name = name_;
    std::string end;
    // Only the top-level body gets a place for the parent name, so extends is accepted there
    // alone; with no end words, the body runs to the last segment.
    t->body = body({}, end, &t->parent);
    return t;
  }

 private:
  static std::string first_word(std::string_view s, std::string_view& rest) {
    s = trim(s);
    std::size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
    rest = s.substr(i);
    return std::string(s.substr(0, i));
  }

  // Parses nodes until one of `ends` (returned in `end`); at top level `ends` is empty.
  Body body(const std::set<std::string>& ends, std::string& end, std::string* parent = nullptr) {
    Body out;
    while (pos_ < segs_.size()) {
      const Segment& seg = segs_[pos_++];
      if (seg.kind == Segment::Kind::Text) {
        Node n;
        n.kind = Node::Kind::Text;
        n.line = seg.line;
        n.text = seg.text;
        out.push_back(std::move(n));
        continue;
      }
      if (seg.kind == Segment::Kind::Output) {
        ExprParser p(name_, seg.line, seg.text);
        Node n;
        n.kind = Node::Kind::Output;
        n.line = seg.line;
        n.expr = p.expression();
        p.expect_end();
        out.push_back(std::move(n));
        continue;
      }
      std::string_view rest;
      const std::string word = first_word(seg.text, rest);
      // End words are matched before statements, and only the ones the enclosing body expects: a
      // stray "endfor" at top level falls through to "unknown statement 'endfor'".
      if (ends.count(word)) {
        end = word;
        end_rest_ = std::string(rest);
        end_line_ = seg.line;
        return out;
      }
      ExprParser p(name_, seg.line, rest);
      Node n;
      n.line = seg.line;
      if (word == "if") {
        n.kind = Node::Kind::If;
        ExprPtr cond = p.expression();
        p.expect_end();
        std::string e;
        Body b = body({"elif", "else", "endif"}, e);
        n.branches.emplace_back(std::move(cond), std::move(b));
        // Each elif parses the condition left in end_rest_ by the body that stopped at it; the
        // next body call then rewrites e with the following end word.
        while (e == "elif") {
          ExprParser q(name_, end_line_, end_rest_);
          ExprPtr c = q.expression();
          q.expect_end();
          Body bb = body({"elif", "else", "endif"}, e);
          n.branches.emplace_back(std::move(c), std::move(bb));
        }
        if (e == "else") n.else_body = body({"endif"}, e);
        if (e != "endif") fail(seg.line, "missing endif");
      } else if (word == "for") {
        n.kind = Node::Kind::For;
        n.targets.push_back(intern(p.expect_identifier()));
        while (p.accept_op(",")) n.targets.push_back(intern(p.expect_identifier()));
        if (!p.accept_name("in")) p.fail("expected 'in'");
        // The iterable is parsed without the conditional form, so a following "if" is the loop's
        // filter, as in "for x in xs if x > 0".
        n.expr = p.expression_no_cond();
        if (p.accept_name("if")) n.cond = p.expression();
        p.expect_end();
        std::string e;
        n.body = body({"else", "endfor"}, e);
        n.reads_loop = reads_loop(n.body);
        if (e == "else") n.else_body = body({"endfor"}, e);
        if (e != "endfor") fail(seg.line, "missing endfor");
      } else if (word == "set") {
        n.kind = Node::Kind::Set;
        n.targets.push_back(intern(p.expect_identifier()));
        p.expect_op("=");
        n.expr = p.expression();
        p.expect_end();
      } else if (word == "block") {
        n.kind = Node::Kind::Block;
        n.text = p.expect_identifier();
        p.expect_end();
        std::string e;
        n.body = body({"endblock"}, e);
        if (e != "endblock") fail(seg.line, "missing endblock");
      } else if (word == "include") {
        n.kind = Node::Kind::Include;
        // The included name must be a string literal, so it is fixed when the template is parsed.
        n.text = p.expect_string();
        p.expect_end();
      } else if (word == "extends") {
        // parent is null inside any nested body and non-empty after a first extends, so both cases
        // fail; extends itself adds no node.
        if (!parent || !parent->empty()) fail(seg.line, "extends only once, at top level");
        *parent = p.expect_string();
        p.expect_end();
        continue;
      } else {
        fail(seg.line, word.empty() ? "empty statement" : "unknown statement '" + word + "'");
      }
      out.push_back(std::move(n));
    }
    // Segments ran out inside a nested body. The error names the last segment's line (1 when there
    // are none) and the greatest end word in set order, e.g. "endif" for {elif, else, endif}.
    if (!ends.empty()) fail(segs_.empty() ? 1 : segs_.back().line, "unexpected end of template, expected " + *ends.rbegin());
    return out;
  }

  [[noreturn]] void fail(int line, const std::string& msg) { throw TemplateError(name_, line, msg); }

  std::string name_;
  std::vector<Segment> segs_;
  std::size_t pos_ = 0;
  std::string end_rest_;
  int end_line_ = 0;
};

// Gathers blocks at any depth, inside if, for or other blocks too, into one map by name, holding
// pointers into the body. A second definition of a name throws with its own line.
void collect_blocks(const Body& body, std::map<std::string, const Node*>& blocks, const std::string& name) {
  for (const Node& n : body) {
    if (n.kind == Node::Kind::Block && !blocks.emplace(n.text, &n).second)
      throw TemplateError(name, n.line, "block '" + n.text + "' defined twice");
    for_each_body(n, [&](const Body& b) { collect_blocks(b, blocks, name); });
  }
}

}  // namespace

std::unique_ptr<Template> parse_template(std::string name, std::string_view source) {
  auto segs = segment(name, source);
  Parser p(name, std::move(segs));
  auto t = p.run();
  collect_blocks(t->body, t->blocks, t->name);
  // Each block name starts a list holding this template's own definition and the template. t.get()
  // stays valid after return, since moving the unique_ptr does not move the Template.
  for (const auto& [block, node] : t->blocks) t->own_blocks[block].push_back({node, t.get()});
  return t;
}

}  // namespace werkkalk::tmpl
