/*
 * Tests the template engine by rendering template texts and comparing the exact output. Each test
 * builds an Environment, adds named texts, and sometimes calls check(). It then renders one
 * template by name with a context Map. Templates reach one another only by name, through include,
 * extends and block. Some tests render the same Environment repeatedly to show that rendered parts
 * reused across renders still follow the values each render passes in.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <new>

#include "template/environment.hpp"

using namespace werkkalk::tmpl;

namespace {

// Each call uses a fresh Environment with the one text under "t.html", so nothing rendered before
// can carry over. Without check(), a malformed text fails only when rendered.
std::string render(const std::string& src, const Map& ctx = {}) {
  Environment env;
  env.add("t.html", src);
  return env.render("t.html", ctx);
}

// Args::get finds an argument by keyword or by position, so flen(3, 0) and flen(x=3, dec=0) both
// give "3|0". When dec is absent it yields a null pointer, shown as "-", as in flen(12.5) giving
// "12.5|-".
Value adder() {
  return Value(Function([](const Args& a) {
    const Value* x = a.get("x", 0);
    const Value* dec = a.get("dec", 1);
    return Value(x->str() + "|" + (dec ? dec->str() : "-"));
  }));
}

}  // namespace

// One context serves all cases. The int 1401 prints as "1401" and the double 1401.0 as "1401.0".
// None prints "None", while a missing name, or any member of one, prints nothing. Worked values:
// -7 % 3 is 2 and 7 // 2 is 3, both floored; n / 2 is 700.5 even for an int. 2.675|round(2) is
// 2.67 because the double stored for 2.675 lies just below it.
TEST(Template, Expressions) {
  const Map ctx{{"n", 1401},
                {"f", 1401.0},
                {"tiny", 1e-05},
                {"s", "Welle"},
                {"none", Value::none()},
                {"items", List{1, 2, 3}},
                {"m", Map{{"b", 2}, {"a", 1}}}};
  struct Case {
    const char* src;
    const char* out;
  };
  const Case cases[] = {
      {"{{ n }} {{ f }} {{ tiny }}", "1401 1401.0 1e-05"},
      {"{{ n + 1 }} {{ n / 2 }} {{ 7 // 2 }} {{ -7 % 3 }} {{ 2 * 1.5 }}", "1402 700.5 3 2 3.0"},
      {"{{ s ~ '-' ~ n }}", "Welle-1401"},
      {"{{ 'ja' if n > 1000 else 'nein' }}", "ja"},
      {"{{ none }}|{{ missing }}|{{ missing.deep.x }}", "None||"},
      {"{{ n == 1401.0 }} {{ 2 in items }} {{ 'a' in m }} {{ 'x' not in s }}", "True True True True"},
      {"{{ not items or s }}", "Welle"},
      {"{{ items|length }} {{ s|length }} {{ m|length }}", "3 5 2"},
      {"{{ items|join(', ') }} {{ items|sum }} {{ items|last }} {{ items[-1] }}", "1, 2, 3 6 3 3"},
      {"{{ s|upper }} {{ 'STRASSE'|lower }} {{ '  x '|trim }}", "WELLE strasse x"},
      {"{{ 2.675|round(2) }} {{ 6.25|round(1) }} {{ 2.5|int }}", "2.67 6.2 2"},
      {"{{ missing|default('leer') }} {{ ''|default('leer', true) }}", "leer leer"},
      {"{{ m.get('a') }} {{ m.get('z', 0) }} {{ m['b'] }}", "1 0 2"},
      {"{{ '%.2f'|format(2.675) }} {{ 2.675|fixed(2) }}", "2.67 2.67"},
      {"{{ n is number }} {{ missing is defined }} {{ none is none }} {{ 3 is odd }}", "True False True True"},
      {"{{ [1, 'a'] }} {{ {'k': 1.5} }}", "[1, &#39;a&#39;] {&#39;k&#39;: 1.5}"},
      {"{{ s.startswith('We') }} {{ 'a,b'.split(',')|length }}", "True 2"},
  };
  // The case's source is printed with a failure, as one loop covers every case.
  for (const Case& c : cases) EXPECT_EQ(render(c.src, ctx), c.out) << c.src;
}

// from_json of ordered JSON keeps its members in insertion order, so items() yields z, a, m in
// turn, and loop.index counts from 1.
TEST(Template, LoopsOverOrderedMappingsAndLists) {
  const Map ctx{{"result", Value::from_json(nlohmann::ordered_json::parse(R"({"z": 1, "a": 2.0, "m": [1, 2]})"))}};
  EXPECT_EQ(render("{% for k, v in result.items() %}{{ loop.index }}:{{ k }}={{ v }};{% endfor %}", ctx),
            "1:z=1;2:a=2.0;3:m=[1, 2];");
  EXPECT_EQ(render("{% for k in result %}{{ k }}{% if not loop.last %},{% endif %}{% endfor %}", ctx), "z,a,m");
  EXPECT_EQ(render("{% for x in [] %}x{% else %}leer{% endfor %}"), "leer");
  // The loop's if-clause drops odd items before the body runs, so only 2 and 4 are printed.
  EXPECT_EQ(render("{% for x in [1,2,3,4] if x is even %}{{ x }}{% endfor %}"), "24");
  // The body prints loop.length, which is 2, twice; total is never changed from 0, giving "220".
  EXPECT_EQ(render("{% set total = 0 %}{% for x in [1,2] %}{{ loop.length }}{% endfor %}{{ total }}"), "220");
  EXPECT_EQ(render("{% for row in rows %}{{ row.a }}{% endfor %}",
                   Map{{"rows", List{Map{{"a", 1}}, Map{{"a", 2}}}}}),
            "12");
}

// Values are handed around by reference while rendering: entries of computed values, loop
// records of nested loops, names set again and values kept past their loop must all hold.
TEST(Template, ScopesAndValuesThatOutliveTheirExpression) {
  // mk builds a new Map on every call, so mk().a reads from a value that exists only for that
  // expression.
  const Map ctx{{"groups", Map{{"Stahl", List{Map{{"id", "1.0503"}}, Map{{"id", "1.7225"}}}},
                               {"Alu", List{Map{{"id", "3.3547"}}}}}},
                {"icons", Map{{"home", Markup{"<path/>"}}}},
                {"mk", Value(Function([](const Args&) { return Value(Map{{"a", "x"}, {"b", List{"y", "z"}}}); }))}};
  struct Case {
    const char* src;
    const char* out;
  };
  // An inner loop gets its own loop.index and leaves the outer record as it was. `set l = loop`
  // keeps the outer record past an inner loop: l.index and loop.length give 12 then 22. A set
  // inside the loop changes only that round's a, so the outer a prints 1 after the loop. A string
  // loops by UTF-8 letters, so 'Ø5' gives two rounds.
  const Case cases[] = {
      {"{% for g, ms in groups.items() %}{{ loop.index }}{{ g }}:{% for m in ms %}{{ loop.index }}{{ m.id }}"
       "{% endfor %}/{{ loop.index }}{{ loop.last }};{% endfor %}",
       "1Stahl:11.050321.7225/1False;2Alu:13.3547/2True;"},
      {"{% for x in [1, 2] %}{% set l = loop %}{% for y in [7, 8, 9] %}{% endfor %}{{ l.index }}{{ loop.length }}"
       "{% endfor %}",
       "1222"},
      {"{% set a = 1 %}{% for x in [1, 2] %}{% set a = x * 10 %}{{ a }}{% set a = a + 1 %}{{ a }} {% endfor %}{{ a }}",
       "1011 2021 1"},
      {"{{ mk().a }} {{ mk()['b'][1] }} {{ mk().b|last }} {{ {'k': 'v'}.k }} {{ [4, 5][0] }}", "x z z v 4"},
      {"{{ (icons.home or icons.x)|safe }} {{ icons['home'] }} {{ (mk().a ~ '<')|safe }}", "<path/> <path/> x<"},
      {"{% for k, v in mk().items() %}{{ k }}={{ v|length }};{% else %}leer{% endfor %}", "a=1;b=2;"},
      {"{% for k, v in {}.items() %}x{% else %}leer{% endfor %}", "leer"},
      {"{% for c in 'Ø5' %}[{{ c }}]{% endfor %}", "[Ø][5]"},
      // Broken bytes are one mark each, in a loop and in a filter alike.
      {"{% for c in 'a\xC3\xFF€' %}[{{ c }}]{% endfor %} {{ ('\xE2\x82x'|list)|join('|') }}",
       "[a][\uFFFD][\uFFFD][€] \uFFFD|x"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(c.src, ctx), c.out) << c.src;
}

// A loop makes its `loop` record only when its rounds may read it: by name, through an include or
// through a block that a derived template fills; a loop that does not leaves the outer record seen.
TEST(Template, LoopRecordsReachWhateverReadsThem) {
  // The record reaches row.html through the include and cell.html through the block that
  // base.html's loop fills.
  Environment env;
  env.add("row.html", "{{ loop.index }}{{ r }}");
  env.add("inc.html", "{% for r in 'ab' %}{% include 'row.html' %};{% endfor %}");
  env.add("base.html", "{% for r in 'ab' %}{% block cell %}{{ r }}{% endblock %};{% endfor %}");
  env.add("cell.html", "{% extends 'base.html' %}{% block cell %}{{ loop.index }}{{ r }}{% endblock %}");
  env.add("super.html", "{% extends 'cell.html' %}{% block cell %}<{{ super() }}>{% endblock %}");
  // In outer.html, the first inner loop never reads loop, so the following loop.index still shows
  // the outer 1. The innermost loop prints its own index 1 in each of its two rounds, giving
  // "78111False" for the first outer round.
  env.add("outer.html",
          "{% for x in [1, 2] %}{% for y in [7, 8] %}{{ y }}{% endfor %}{{ loop.index }}"
          "{% for y in [7, 8] %}{% for z in [0] %}{{ loop.index }}{% endfor %}{% endfor %}{{ loop.last }};{% endfor %}");
  env.check();
  const std::pair<const char*, const char*> cases[] = {
      {"inc.html", "1a;2b;"},
      {"base.html", "a;b;"},
      {"cell.html", "1a;2b;"},
      {"super.html", "<1a>;<2b>;"},
      {"outer.html", "78111False;78211True;"},
  };
  for (const auto& [name, out] : cases) EXPECT_EQ(env.render(name, {}), out) << name;
}

// Positional and keyword arguments reach the same function. Calling a name that is not defined
// throws TemplateError instead of printing nothing, as a plain missing name would.
TEST(Template, CallablesWithArguments) {
  const Map ctx{{"flen", adder()}, {"tr", Value(Function([](const Args& a) { return Value("EN:" + a.pos.at(0).str()); }))}};
  EXPECT_EQ(render("{{ flen(12.5) }} {{ flen(3, 0) }} {{ flen(x=1, dec=2) }}", ctx), "12.5|- 3|0 1|2");
  EXPECT_EQ(render("{{ tr('Drehzahl') }}", ctx), "EN:Drehzahl");
  EXPECT_THROW(render("{{ missing(1) }}", ctx), TemplateError);
}

TEST(Template, AutoescapeAndMarkup) {
  const Map ctx{{"user", "<script>alert('x')</script> & \"q\""},
                {"svg", Markup{"<svg><path d=\"M0 0\"/></svg>"}},
                {"json_text", "</script><b>\xE2\x80\xA8"},
                {"json_more", "a&b'c\xE2\x80\xA9" "d\xE2\x82\xAC"}};
  EXPECT_EQ(render("{{ user }}", ctx), "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &#34;q&#34;");
  EXPECT_EQ(render("{{ svg }}", ctx), "<svg><path d=\"M0 0\"/></svg>");
  EXPECT_EQ(render("{{ user|safe }}", ctx), "<script>alert('x')</script> & \"q\"");
  EXPECT_EQ(render("{{ svg ~ user }}", ctx).find("<script>"), std::string::npos);
  EXPECT_EQ(render("<script>var p = {{ json_text|tojson }};</script>", ctx),
            "<script>var p = \"\\u003c/script\\u003e\\u003cb\\u003e\\u2028\";</script>");
  EXPECT_EQ(render("{{ json_more|tojson }}", ctx), "\"a\\u0026b\\u0027c\\u2029d\xE2\x82\xAC\"");
  EXPECT_EQ(render("{{ user|e|safe }}", ctx), render("{{ user }}", ctx));
}

// One text as script-safe JSON, written in one pass, is what the JSON writer and the script
// escapes make of it together: control characters, quotes, markup, multi-byte letters, the
// line separators, and broken UTF-8 (the writer's replacement).
TEST(Template, ScriptSafeTextEqualsTheWritersJson) {
  // NUL is built with std::string(1, '\0') because a literal would end at it. The pieces also
  // include truncated sequences ("\xE2\x82", "\xC3"), a lone "\xff", an encoded surrogate and
  // U+2027, which sits next to the two line separators.
  const std::string pieces[] = {"a", "G01 X1.5", "\"", "\\", "<", ">", "&", "'", "/", "\n", "\r", "\t",
                                std::string(1, '\0'), "\x01", "\x1f", "\x7f", "\b", "\f", "ä", "€", "😀",
                                "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xA7", "\xE2\x82", "\xff", "\xC3",
                                "\xED\xA0\x80", "</script>"};
  // The fixed seed makes every run draw the same texts, so a failure can be repeated.
  std::uint64_t state = 20261215;
  const auto next = [&state] {
    // This is a 64-bit linear congruential step; the high 31 bits, taken by >> 33, are used
    // because they vary more than the low ones.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>(state >> 33);
  };
  for (int k = 0; k < 20000; ++k) {
    std::string text;
    // Each of the 20,000 texts joins 0 to 11 pieces drawn at random.
    for (std::size_t n = next() % 12; n > 0; --n) text += pieces[next() % std::size(pieces)];
    std::string out = "p=";
    // The text is appended to existing contents, which must stay untouched ahead of the JSON.
    append_script_safe_json(out, text);
    ASSERT_EQ(out.substr(0, 2), "p=");
    ASSERT_EQ(out.substr(2), script_safe_json(nlohmann::ordered_json(text))) << text;
  }
}

// page.html extends mid.html, which extends base.html. super() in mid.html brings in base.html's
// title. Text outside blocks in a child is dropped, but a set there still holds, so x shows 5. The
// nested block "inner" keeps its default "I".
TEST(Template, InheritanceIncludeAndSuper) {
  Environment env;
  env.add("base.html",
          "<html lang=\"de\"><title>{% block title %}Werkkalk{% endblock %}</title>"
          "{% include 'nav.html' %}<main>{% block content %}leer{% endblock %}</main>"
          "{% block foot %}F{% endblock %}</html>");
  env.add("nav.html", "<nav>{% for i in nav %}[{{ i }}]{% endfor %}</nav>");
  env.add("mid.html", "{% extends 'base.html' %}{% block title %}{{ super() }} · Mitte{% endblock %}");
  env.add("page.html",
          "{% extends \"mid.html\" %}ignored text{% set x = 5 %}"
          "{% block content %}<p>{{ x }} {{ label }}</p>{% block inner %}I{% endblock %}{% endblock %}");
  env.check();
  const Map ctx{{"nav", List{"a", "b"}}, {"label", "<Drehen>"}};
  EXPECT_EQ(env.render("page.html", ctx),
            "<html lang=\"de\"><title>Werkkalk · Mitte</title><nav>[a][b]</nav>"
            "<main><p>5 &lt;Drehen&gt;</p>I</main>F</html>");
}

// Includes and loops that read only shared tables are rendered once and then taken from a
// memo: what they show must still follow every value they read, each time.
TEST(Template, RepeatedIncludesAndLoopsFollowTheirValues) {
  Environment env;
  env.add("list.html", "<ul>{% for g, rows in groups.items() %}{% for r in rows %}<li>{{ r }}·{{ g }}</li>{% endfor %}{% endfor %}</ul>");
  env.add("row.html", "[{{ item }}{{ mark if item == active }}]");
  env.add("page.html",
          "{% include 'list.html' %}|{% for item in nav %}{% include 'row.html' %}{% endfor %}"
          "|{% for x in nav %}{{ loop.index }}{% set z = x ~ active %}{{ z }}{% endfor %}|{% include 'set.html' %}{{ y }}"
          "|{% for c in [['k', 1], ['l', 2]] %}{% include 'set.html' %}{{ c[0] }}{{ y }}{% endfor %}"
          "|{% for x in nav %}{{ t.count() }}{% endfor %}");
  env.add("set.html", "{% set y = active %}");
  env.check();
  int calls = 0;
  // count is a function, so a reused render cannot replay its output. calls captured by reference
  // counts every call across renders.
  const Value counter(Map{{"count", Value(Function([&calls](const Args&) { return Value(++calls); }))}});
  const Value groups(Map{{"Stahl", List{"1.0503", "1.4301"}}, {"Alu", List{"3.3547"}}});
  const Value nav(List{"a", "b"});
  // Each render gets a new Map, but groups and nav are the same Values each time.
  const auto ctx = [&](const Value& g, const char* active) {
    return Map{{"groups", g}, {"nav", nav}, {"active", active}, {"mark", "*"}, {"t", counter}};
  };
  // calls is reset each round, so the two renders of a round show 12 and 34. Repeating the round
  // three times makes the later renders the ones that could come from a memo.
  for (int i = 0; i < 3; ++i) {
    calls = 0;
    EXPECT_EQ(env.render("page.html", ctx(groups, "a")),
              "<ul><li>1.0503·Stahl</li><li>1.4301·Stahl</li><li>3.3547·Alu</li></ul>|[a*][b]|1aa2ba|a|kala|12");
    EXPECT_EQ(env.render("page.html", ctx(groups, "b")),
              "<ul><li>1.0503·Stahl</li><li>1.4301·Stahl</li><li>3.3547·Alu</li></ul>|[a][b*]|1ab2bb|b|kblb|34");
  }
  // Another table with other rows, and the same rows in a new table.
  const Value other(Map{{"Stahl", List{"1.0503"}}});
  // calls keeps counting after the loop: 56 here, 78 next, then 910.
  EXPECT_EQ(env.render("page.html", ctx(other, "a")), "<ul><li>1.0503·Stahl</li></ul>|[a*][b]|1aa2ba|a|kala|56");
  EXPECT_EQ(env.render("page.html", ctx(Value(Map{{"Alu", List{"3.3547"}}}), "a")),
            "<ul><li>3.3547·Alu</li></ul>|[a*][b]|1aa2ba|a|kala|78");
  // A template replaced after its first renders shows its new text.
  env.add("row.html", "({{ item }})");
  EXPECT_EQ(env.render("page.html", ctx(groups, "a")),
            "<ul><li>1.0503·Stahl</li><li>1.4301·Stahl</li><li>3.3547·Alu</li></ul>|(a)(b)|1aa2ba|a|kala|910");
}

// The buffer is reused: each List is built at the address of the one before, so only its contents
// tell the renders apart, and a repeated row such as R0 must show again.
TEST(Template, TablesMadeAnewAtTheSameAddressRenderTheirOwnRows) {
  Environment env;
  env.add("list.html", "{% for r in rows %}<li>{{ r }}</li>{% endfor %}");
  env.add("page.html", "{% include 'list.html' %}");
  env.check();
  // Each render's table lives where the last one did, as a table made for one request may.
  alignas(List) unsigned char place[sizeof(List)];
  for (const std::string row : {"R0", "R1", "R2", "R0", "R1", "R2"}) {
    const List* at = new (place) List{Value(row)};
    // The deleter only runs the destructor because the storage is the local buffer, not heap
    // memory. The List is destroyed when rows goes at the end of the round, before the next List
    // is built in its place.
    const Value rows(std::shared_ptr<const List>(at, [](const List* l) { std::destroy_at(l); }));
    EXPECT_EQ(env.render("page.html", Map{{"rows", rows}}), "<li>" + row + "</li>");
  }
}

// push appends even when the key is already there, and find returns the first entry with that key.
// set replaces k8 where it stands and appends "neu". That makes the size 100 + 1 (second k7) + 1
// (neu) = 102, and m.k7 renders 7, not 700.
TEST(Template, LargeMappingsFindEveryKeyAndKeepTheFirstOfTwo) {
  const auto key = [](int i) { return std::string(1, 'k').append(std::to_string(i)); };
  Map m;
  for (int i = 0; i < 100; ++i) m.push(key(i), Value(i));
  m.push("k7", Value(700));  // pushed twice: the first stays the one found, as with few keys
  m.set("k8", Value(800));
  m.set("neu", Value(-1));
  for (int i = 0; i < 100; ++i) {
    ASSERT_NE(m.find(key(i)), nullptr) << i;
    EXPECT_EQ(m.find(key(i))->as_int(), i == 8 ? 800 : i);
  }
  EXPECT_EQ(m.find("neu")->as_int(), -1);
  EXPECT_EQ(m.find("k100"), nullptr);
  EXPECT_EQ(m.find(""), nullptr);
  EXPECT_EQ(m.size(), 102u);
  const Map copy = m;
  EXPECT_EQ(copy.find("k99")->as_int(), 99);
  EXPECT_EQ(render("{{ m.k42 }}/{{ m.k7 }}/{{ m.neu }}", Map{{"m", Value(std::move(m))}}), "42/7/-1");
}

// A "-" beside a tag strips whitespace on that side only. "a  {%- if true -%}  b  {%- endif %} c"
// keeps " c" and gives "ab c". In the last case the quoted string keeps its own spaces, giving "x
// y z".
TEST(Template, WhitespaceControlCommentsAndRaw) {
  EXPECT_EQ(render("a  {%- if true -%}  b  {%- endif %} c{# note #}"), "ab c");
  EXPECT_EQ(render("{% raw %}{{ not parsed }}{% endraw %}"), "{{ not parsed }}");
  EXPECT_EQ(render("x {{- ' y ' -}} z"), "x y z");
}

TEST(Template, ErrorsNameTemplateAndLine) {
  struct Case {
    const char* src;
    const char* where;
  };
  // Some errors are found while parsing (a missing endif, an unknown filter or tag, an unclosed
  // string) and some only while rendering (1 / 0, unpacking [1] into two names, a missing
  // include). Each message must carry "t.html:" and the line number, or the missing template's
  // name.
  const Case cases[] = {
      {"a\nb\n{% if x %}\nno end", "t.html:"},
      {"line1\n{{ x | nosuchfilter }}", "t.html:2:"},
      {"1\n2\n3\n{% frobnicate %}", "t.html:4:"},
      {"{{ 'unclosed }}", "t.html:1:"},
      {"x\n{{ 1 / 0 }}", "t.html:2:"},
      {"x\n\n{% for a, b in [1] %}{% endfor %}", "t.html:3:"},
      {"{% include 'missing.html' %}", "missing.html"},
  };
  // add, check and render are all inside the try, so an error from any of them counts; ADD_FAILURE
  // marks a case that raised none.
  for (const Case& c : cases) {
    try {
      Environment env;
      env.add("t.html", c.src);
      env.check();
      env.render("t.html", {});
      ADD_FAILURE() << "no error for " << c.src;
    } catch (const TemplateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.where), std::string::npos) << e.what();
    }
  }
}

// from_json keeps 1401 an integer and 1401.0 a decimal. to_json writes them back the same way,
// with the ".0" and the key order kept.
TEST(Template, ValuesFromJsonKeepIntegersApartFromDecimals) {
  const Value v = Value::from_json(nlohmann::ordered_json::parse(R"({"n": 1401, "d": 1401.0, "t": true, "z": null})"));
  EXPECT_EQ(render("{{ r.n }} {{ r.d }} {{ r.t }} {{ r.z }}", Map{{"r", v}}), "1401 1401.0 True None");
  EXPECT_EQ(to_json(v).dump(), R"({"n":1401,"d":1401.0,"t":true,"z":null})");
}
