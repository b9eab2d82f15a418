// Date-sensitive suites: TodoChanges
#include "journal/todos.h"

#include <gtest/gtest.h>

#include <limits>
#include <regex>
#include <set>

namespace tesselog::journal {
namespace {

// The exact text dump_pretty writes: two-space indent, keys in writer order; fractional seconds in
// the timestamps are kept as text.
constexpr const char* kOneTodo = R"({
  "version": 3,
  "todos": [
    {
      "id": "a",
      "title": "写周报",
      "done": true,
      "createdAt": "2024-05-01T09:30:00+08:00",
      "updatedAt": "2024-05-01T10:00:00.5+08:00",
      "completedAt": "2024-05-01T10:00:00.5+08:00",
      "order": 7,
      "content": "备注"
    }
  ]
})";

TEST(TodoFileJson, WritesTheLayoutItReads) {
  auto file = json::decode_text<TodoFile>(kOneTodo);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->version, 3u);
  ASSERT_EQ(file->todos.size(), 1u);
  EXPECT_EQ(file->todos[0].order, 7);
  // Decoding and writing again gives the input byte for byte.
  EXPECT_EQ(*json::dump_pretty(todo_file_to_json_value(*file)), kOneTodo);

  TodoFile empty;
  // An empty file value still writes both keys.
  EXPECT_EQ(*json::dump_pretty(todo_file_to_json_value(empty)), "{\n  \"version\": 0,\n  \"todos\": []\n}");
}

TEST(TodoFileJson, LenientWhereAllowed) {
  struct Case {
    const char* text;
    std::uint32_t version;
    std::size_t count;
  } cases[] = {
      {"{}", 0, 0},
      {R"({"version":null,"todos":null})", 0, 0},
      {" [5, []] \n", 5, 0},
      {R"({"todos":[{"id":"a","title":"t","done":false,"createdAt":"c","updatedAt":"u","order":-3,"priority":1}],
          "extra":{"x":[1,2]}})",
       0, 1},
      {R"({"todos":[["a","t",false,"c","u",null,0,null]]})", 0, 1},
      {R"({"version":4294967295})", 4294967295u, 0},
  };
  for (const auto& c : cases) {
    auto f = json::decode_text<TodoFile>(c.text);
    ASSERT_TRUE(f) << c.text << ": " << f.error();
    EXPECT_EQ(f->version, c.version) << c.text;
    EXPECT_EQ(f->todos.size(), c.count) << c.text;
    for (const auto& t : f->todos) {
      // None of these inputs gives completedAt or content, so both must read as absent.
      EXPECT_EQ(t.completed_at, std::nullopt);
      EXPECT_EQ(t.content, std::nullopt);
    }
  }
}

// Refused: an order that is missing, fractional, written as 2.0, or one past the largest i64;
// duplicate keys, reported as duplicates even when the second value has the wrong type; wrong
// kinds; versions outside u32; trailing text. An empty error_part matches any message, so those
// rows check failure alone.
TEST(TodoFileJson, StrictWhereItMatters) {
  const std::string todo = R"("id":"a","title":"t","done":false,"createdAt":"c","updatedAt":"u")";
  struct Case {
    std::string text;
    const char* error_part;
  } cases[] = {
      {R"({"todos":[{)" + todo + "}]}", "missing field `order`"},
      {R"({"todos":[{)" + todo + R"(,"order":1.5}]})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"todos":[{)" + todo + R"(,"order":2.0}]})", "invalid type: floating point `2.0`, expected i64"},
      {R"({"todos":[{)" + todo + R"(,"order":9223372036854775808}]})", "expected i64"},
      {R"({"todos":[{)" + todo + R"(,"order":1,"order":2}]})", "duplicate field `order`"},
      {R"({"todos":[{)" + todo + R"(,"order":1,"done":"no"}]})", "duplicate field `done`"},
      {R"({"todos":[{)" + todo + R"(,"order":1,"content":5}]})", "expected a string"},
      {R"({"version":-1})", "expected u32"},
      {R"({"version":4294967296})", "expected u32"},
      {R"({"version":1,"version":1})", "duplicate field `version`"},
      {R"({"todos":{}})", "expected a sequence"},
      {R"({} x)", ""},
      {R"({"todos":[]}{})", ""},
      {R"([1])", "expected struct TodoFile with 2 elements"},
      {R"({"todos":[[1]]})", "expected struct Todo with 8 elements"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto f = json::decode_text<TodoFile>(c.text);
    ASSERT_FALSE(f) << c.text;
    EXPECT_NE(f.error().message.find(c.error_part), std::string::npos) << c.text << ": " << f.error();
  }
}

TEST(TodoPatchJson, NullAndAbsentLeaveFieldsAlone) {
  // Null and absent read the same; the unknown key is ignored.
  auto p = json::decode_text<TodoPatch>(R"({"content":null,"other":1})");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->title, std::nullopt);
  EXPECT_EQ(p->content, std::nullopt);
  // The array form is positional, and an empty content stays an empty string here; trimming
  // happens later, in apply_todo_patch.
  auto arr = json::decode_text<TodoPatch>(R"(["t",""])");
  ASSERT_TRUE(arr);
  EXPECT_EQ(arr->title, "t");
  EXPECT_EQ(arr->content, "");
  EXPECT_FALSE(json::decode_text<TodoPatch>(R"({"title":1})"));
  EXPECT_FALSE(json::decode_text<TodoPatch>(R"({"title":"a","title":"b"})"));
  // A null top-level value is not a patch.
  EXPECT_FALSE(json::decode_text<TodoPatch>("null"));
}

Todo todo(std::string id, std::int64_t order, bool done = false) {
  // Title t, stamps c and u, note n; completedAt is set only when done, as the writer keeps it.
  return {std::move(id), "t", done, "c", "u", done ? std::optional<std::string>("c") : std::nullopt, order, "n"};
}

// depth brackets opened and then closed: depth 2 gives [[]].
std::string deeply_nested_list(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// todos.json texts the one-pass reader and the strict reader must agree on: valid
// ones in every form the format allows, and damaged ones.
std::vector<std::string> todo_file_texts() {
  const std::string todo = R"("id":"a","title":"t","done":false,"createdAt":"c","updatedAt":"u")";
  const auto one = [&](const std::string& more) { return R"({"version":1,"todos":[{)" + todo + more + "}]}"; };
  // Each text must get the same answer from both readers, whether accepted or refused; the nested
  // lists at several depths make the readers agree on deep nesting too.
  return {
      kOneTodo,
      "{}",
      R"({"version":null,"todos":null})",
      R"({"todos":[]})",
      R"({"todos":[{"priority":[1,{"p":null}],"order":-3,"updatedAt":"u","createdAt":"c","done":true,"title":"t","id":"a"}],
          "extra":{"x":[1,2]},"extra":"again"})",
      R"({"version":4294967295,"todos":[]})",
      one(R"(,"order":0,"completedAt":"c","content":"")"),
      one(R"(,"order":9223372036854775807,"completedAt":null,"content":null)"),
      one(R"(,"order":-9223372036854775808)"),
      one(R"(,"order":-0)"),
      one(R"(,"order":7,"priority":1,"priority":2)"),
      one(R"(,"order":7,"title2":"x","content":"多行\n\"引号\"\t\\ 斜杠 \/")"),
      one(R"(,"order":7,"content":"\u4e3b\u0000\u001f\ud83d\ude00")"),
      one(R"(,"order":7,"content":"\ud800x")"),
      one(R"(,"order":7,"content":"\udc00")"),
      one(R"(,"order":7,"extra":)" + deeply_nested_list(125) + ""),
      one(R"(,"order":7,"extra":)" + deeply_nested_list(126) + ""),
      one(R"(,"order":7,"extra":)" + deeply_nested_list(127) + ""),
      // Refused: by the format's rules...
      one(""),
      one(R"(,"order":1.5)"),
      one(R"(,"order":2.0)"),
      one(R"(,"order":1e2)"),
      one(R"(,"order":9223372036854775808)"),
      one(R"(,"order":18446744073709551616)"),
      one(R"(,"order":null)"),
      one(R"(,"order":"1")"),
      one(R"(,"order":1,"order":2)"),
      one(R"(,"order":1,"done":"no")"),
      one(R"(,"order":1,"content":5)"),
      one(R"(,"order":1,"completedAt":false)"),
      R"({"todos":[{"id":null,"title":"t","done":false,"createdAt":"c","updatedAt":"u","order":1}]})",
      R"({"todos":[{"id":"a","title":"t","done":0,"createdAt":"c","updatedAt":"u","order":1}]})",
      R"({"version":-1})",
      R"({"version":-0})",
      R"({"version":1.0})",
      R"({"version":4294967296})",
      R"({"version":"1"})",
      R"({"version":1,"version":1})",
      R"({"todos":[],"todos":[]})",
      R"({"todos":{}})",
      R"({"todos":[null]})",
      R"({"todos":[7]})",
      // ...in the array form (read by the strict reader alone)...
      " [5, []] \n",
      R"([1])",
      R"([1, [], 2])",
      R"({"todos":[["a","t",false,"c","u",null,0,null]]})",
      R"({"todos":[["a","t",false,"c","u",null,0]]})",
      R"({"todos":[[1]]})",
      // ...and damage to the text itself.
      R"({} x)",
      R"({"todos":[]}{})",
      std::string(R"({"todos":[]})") + '\0' + "x",
      "\xEF\xBB\xBF{\"todos\":[]}",
      "{\"todos\":[],\"x\":\"a\tb\"}",
      "{\"todos\":[],\"x\":\"\xff\"}",
      R"({"todos":[],"x":01})",
      R"({"todos":[],"x":1e400})",
      R"({"todos":[],"x":)" + deeply_nested_list(128) + "}",
      R"({"todos":[],"x":)" + deeply_nested_list(200) + "}",
      R"({"todos":[)",
      "null",
      "[]",
      "",
      "  ",
  };
}

TEST(TodoFileText, OnePassReaderAnswersWhatTheStrictReaderAnswers) {
  for (const auto& text : todo_file_texts()) {
    const auto strict = json::decode_text<TodoFile>(text);
    // Read where it lies (room past the end) and from a copy without that room.
    std::string roomy = text;
    // roomy has spare capacity past its last byte; tight has at least its size reserved, so the
    // answer must not depend on what lies beyond the text.
    roomy.reserve(text.size() + 256);
    std::string tight;
    tight.reserve(text.size());
    tight.assign(text);
    for (const std::string* given : {&roomy, &tight}) {
      const auto fast = read_todo_file_text(*given);
      // This message is built only when the two disagree, so the error it reads exists: the fast
      // error when strict succeeded, otherwise the strict one.
      ASSERT_EQ(fast.has_value(), strict.has_value()) << text << ": " << (strict ? fast.error() : strict.error());
      if (!strict) {
        EXPECT_EQ(fast.error().message, strict.error().message) << text;
        EXPECT_EQ(fast.error().code, strict.error().code) << text;
        continue;
      }
      EXPECT_EQ(fast->version, strict->version) << text;
      EXPECT_EQ(fast->todos, strict->todos) << text;
    }
  }
}

// The hand-written compact text must equal the tree writer's output for an empty list, the i64
// extremes, escapes, NUL and control characters, and strings that are not UTF-8.
TEST(TodoFileText, CompactAnswerIsTheTreeWritersText) {
  const std::vector<std::vector<Todo>> lists = {
      {},
      {todo("a", 0)},
      {todo("a", std::numeric_limits<std::int64_t>::min(), true), todo("b", std::numeric_limits<std::int64_t>::max())},
      {Todo{"\"引号\" \\", "多行\n\t标题 \u3000", false, "c", "u", std::nullopt, -1, std::nullopt},
       Todo{"x", std::string("nul\0ctl\x1f", 8), true, "", "", "", 0, ""},
       Todo{"bad", "not utf-8: \xff\xfe", false, "c", "u", "\xc3", 1, "\xe4\xb8"}},
  };
  for (const auto& list : lists) {
    EXPECT_EQ(todos_compact_text(list), json::dump_compact(todos_to_json_value(list)));
  }
}

// Orders 0, 5, 1 give 6, and -9 gives -8; a list already at the largest i64 gives none instead of
// overflowing.
TEST(TodoChanges, NextOrderIsMaxPlusOneAndRefusesOverflow) {
  EXPECT_EQ(next_todo_order({}), 0);
  EXPECT_EQ(next_todo_order({todo("a", 0), todo("b", 5), todo("c", 1)}), 6);
  EXPECT_EQ(next_todo_order({todo("a", -9)}), -8);
  EXPECT_EQ(next_todo_order({todo("a", std::numeric_limits<std::int64_t>::max())}), std::nullopt);
}

TEST(TodoChanges, FirstMatchIsChangedAndEveryMatchRemoved) {
  std::vector<Todo> list = {todo("x", 0), todo("dup", 1), todo("dup", 2, true), todo("y", 3, true)};

  EXPECT_TRUE(toggle_todo_done(list, "dup", "T1"));
  EXPECT_TRUE(list[1].done);
  EXPECT_EQ(list[1].completed_at, "T1");
  EXPECT_EQ(list[1].updated_at, "T1");
  // Only the first dup changed; the second keeps its stamp u.
  EXPECT_EQ(list[2].updated_at, "u");
  EXPECT_TRUE(toggle_todo_done(list, "dup", "T2"));
  EXPECT_FALSE(list[1].done);
  EXPECT_EQ(list[1].completed_at, std::nullopt);
  EXPECT_EQ(list[1].updated_at, "T2");
  EXPECT_FALSE(toggle_todo_done(list, "none", "T3"));

  // The absent title keeps t, and the blank note clears content.
  EXPECT_TRUE(apply_todo_patch(list, "dup", {std::nullopt, "  "}, "T4"));
  EXPECT_EQ(list[1].title, "t");
  EXPECT_EQ(list[1].content, std::nullopt);
  // The U+3000 and the trailing space are trimmed from the title; the absent note keeps n.
  EXPECT_TRUE(apply_todo_patch(list, "x", {"\u3000新标题 ", std::nullopt}, "T5"));
  EXPECT_EQ(list[0].title, "新标题");
  EXPECT_EQ(list[0].content, "n");
  EXPECT_EQ(list[0].updated_at, "T5");
  // The second dup was left alone by the patch too.
  EXPECT_EQ(list[2].content, "n");

  // Both dup entries go, and x and y keep their order.
  remove_todos_with_id(list, "dup");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, "x");
  EXPECT_EQ(list[1].id, "y");

  std::vector<Todo> mixed = {todo("a", 0, true), todo("b", 1), todo("c", 2, true), todo("d", 3), todo("e", 4, true)};
  // a, c and e are done and removed; b and d stay in order.
  remove_completed_todos(mixed);
  ASSERT_EQ(mixed.size(), 2u);
  EXPECT_EQ(mixed[0].id, "b");
  EXPECT_EQ(mixed[1].id, "d");
}

TEST(TodoHelpers, TrimToOptionAndIds) {
  EXPECT_EQ(trim_to_option(std::nullopt), std::nullopt);
  EXPECT_EQ(trim_to_option(" \u3000\t"), std::nullopt);
  EXPECT_EQ(trim_to_option(""), std::nullopt);
  // Non-breaking space and newline are trimmed along with ordinary spaces.
  EXPECT_EQ(trim_to_option("\u00A0备注 \n"), "备注");

  // Version 4: the third group begins with 4 and the fourth with 8, 9, a or b, all lower-case.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    const std::string id = new_todo_id();
    EXPECT_TRUE(std::regex_match(id, v4)) << id;
    seen.insert(id);
  }
  // A hundred ids, all distinct.
  EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace tesselog::journal
