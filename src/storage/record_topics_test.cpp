#include "storage/record_topics.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "storage/store.h"
#include "support/test_support.h"
#include "util/json.h"
#include "util/text.h"

namespace tesselog::storage {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(RecordTopics, WriterOrdersKeysByBytesAndKeepsListOrder) {
  TempDir dir;
  ASSERT_TRUE(*update_record_topics(dir.path(), "2024-06-01-b.md", {"Z", "AI"}));
  ASSERT_TRUE(*update_record_topics(dir.path(), "2024-05-01-a.md", {"写作"}));
  EXPECT_EQ(read_file(record_topics_path(dir.path())),
            "{\n  \"2024-05-01-a.md\": [\n    \"写作\"\n  ],\n  \"2024-06-01-b.md\": [\n    \"Z\",\n    \"AI\"\n  ]\n}");
}

TEST(RecordTopics, UpdateWritesOnlyOnChange) {
  TempDir dir;
  const auto path = record_topics_path(dir.path());
  // Removing an absent key writes nothing, not even an empty file.
  EXPECT_FALSE(*update_record_topics(dir.path(), "x.md", {}));
  EXPECT_FALSE(fs::exists(path));

  ASSERT_TRUE(*update_record_topics(dir.path(), "x.md", {"a", "b"}));
  const auto stamp = fs::last_write_time(path);
  EXPECT_FALSE(*update_record_topics(dir.path(), "x.md", {"a", "b"}));
  EXPECT_EQ(fs::last_write_time(path), stamp);
  EXPECT_TRUE(*update_record_topics(dir.path(), "x.md", {"b", "a"}));
  EXPECT_EQ(read_record_topics(dir.path()).at("x.md"), (std::vector<std::string>{"b", "a"}));

  EXPECT_TRUE(*update_record_topics(dir.path(), "x.md", {}));
  EXPECT_EQ(read_file(path), "{}");
}

TEST(RecordTopics, ReaderTable) {
  TempDir dir;
  const auto path = record_topics_path(dir.path());
  struct Case {
    const char* text;
    std::size_t entries;
  } cases[] = {
      {R"({"a.md":["x"],"b.md":[]})", 2},
      {R"( {"a.md":["x"],"a.md":["y","z"]} )", 1},  // a later duplicate replaces the earlier one
      {R"({"a.md":["x"],"b.md":"y"})", 0},          // one bad value spoils the whole file
      {R"({"a.md":["x"]} trailing)", 0},
      {R"(["a.md"])", 0},
      {"", 0},
  };
  for (const auto& c : cases) {
    write_file(path, c.text);
    EXPECT_EQ(read_record_topics(dir.path()).size(), c.entries) << c.text;
  }
  write_file(path, R"({"a.md":["x"],"a.md":["y","z"]})");
  EXPECT_EQ(read_record_topics(dir.path()).at("a.md"), (std::vector<std::string>{"y", "z"}));
}

TEST(RecordTopics, DamagedFileIsSetAsideBeforeItIsReplaced) {
  TempDir dir;
  testing::LogCapture logs;
  const auto path = record_topics_path(dir.path());
  const std::string damaged = R"({"old.md":["kept"], oops)";
  write_file(path, damaged);
  ASSERT_TRUE(*update_record_topics(dir.path(), "new.md", {"t"}));
  EXPECT_EQ(read_record_topics(dir.path()).size(), 1u);
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(path.parent_path())) {
    if (e.path().filename().string().starts_with("record_topics.json.bad-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), damaged);
  EXPECT_EQ(logs.count("record_topics.json could not be parsed"), 1u);

  // A healthy file is simply replaced.
  ASSERT_TRUE(*update_record_topics(dir.path(), "new2.md", {"t"}));
  EXPECT_EQ(logs.count("could not be parsed"), 1u);
}

// The writer's text is the pretty JSON of the map, byte for byte, whatever the names hold.
TEST(RecordTopicsFile, TextIsThePrettyJsonOfTheMap) {
  const RecordTopics maps[] = {
      {},
      {{"a.md", {}}},
      {{"2024-05-01-周报.md", {"AI", "写作"}}, {"b.md", {"x"}}, {"a.md", {}}},
      {{"q\"uote\\.md", {"tab\there", "nl\nand\r", std::string("nul\0x", 5), "\x01\x1f\x7f", "/slash", "é😀"}}},
  };
  for (const auto& map : maps) {
    json::Json value = json::Json::object();
    for (const auto& [name, topics] : map) value[name] = topics;
    auto text = record_topics_text(map);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, *json::dump_pretty(value));
  }
  EXPECT_FALSE(record_topics_text({{"bad\xff", {"x"}}}));  // not UTF-8: refused as before
}

TEST(RecordTopicsFile, ReadsOnlyAMapOfNameToTopicList) {
  struct Case {
    std::string text;
    RecordTopics map;
    bool damaged;
  } cases[] = {
      {"{}", {}, false},
      {" {\"a\": [\"x\", \"y\"], \"b\": []}\n", {{"a", {"x", "y"}}, {"b", {}}}, false},
      {"{\"a\": [\"x\"], \"a\": [\"z\"]}", {{"a", {"z"}}}, false},  // a later duplicate wins
      {"{\"b\": [1], \"a\": [\"x\"]}", {}, true},  // damage before the entry spoils it too
      {"{\"b\": [\"y\"], \"a\": [], \"c\": []}", {{"a", {}}, {"b", {"y"}}, {"c", {}}}, false},
      {"{\"a\": [\"\\u5199\\n\"]}", {{"a", {"写\n"}}}, false},
      {"", {}, true},
      {"[]", {}, true},
      {"\"a\"", {}, true},
      {"{\"a\": \"x\"}", {}, true},
      {"{\"a\": null}", {}, true},
      {"{\"a\": [1]}", {}, true},
      {"{\"a\": [[\"x\"]]}", {}, true},
      {"{\"a\": [{}]}", {}, true},
      {"{\"a\": {}}", {}, true},
      {"{\"a\": [\"x\"]} {}", {}, true},
      {"{\"a\": [\"x\"],}", {}, true},
      {"{\"a\": [\"x\"]", {}, true},
      {"{\"a\": [\"x\"]} // c", {}, true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_file(record_topics_path(dir.path()), c.text);
    const auto file = read_record_topics_file(dir.path());
    EXPECT_EQ(file.map, c.map) << c.text;
    EXPECT_EQ(file.damaged, c.damaged) << c.text;
    EXPECT_EQ(read_record_topics(dir.path()), c.map) << c.text;
    const auto it = c.map.find("a");
    EXPECT_EQ(read_topics_of_record(dir.path(), "a"), it == c.map.end() ? std::vector<std::string>{} : it->second)
        << c.text;
    RecordTopics only_a;
    if (it != c.map.end()) only_a.insert(*it);
    EXPECT_EQ(read_record_topics_of(dir.path(), [](const std::string& name) { return name == "a"; }), only_a) << c.text;
  }
  TempDir empty;
  EXPECT_FALSE(read_record_topics_file(empty.path()).damaged);
  EXPECT_TRUE(read_topics_of_record(empty.path(), "a").empty());
}

// The map as a plain JSON tree reads it (a later duplicate name wins): the reference
// the readers are held to. Anything but an object of string arrays is no map.
RecordTopics reference_map(const std::string& text) {
  RecordTopics map;
  if (!text::is_valid_utf8(text)) return {};
  const auto tree = json::Json::parse(text, nullptr, false);
  if (!tree.is_object()) return {};
  for (const auto& [name, list] : tree.items()) {
    if (!list.is_array()) return {};
    std::vector<std::string> topics;
    for (const auto& t : list) {
      if (!t.is_string()) return {};
      topics.push_back(t.get<std::string>());
    }
    map[name] = std::move(topics);
  }
  return map;
}

// Whatever the file holds (the written form, other spacing, names out of order or
// repeated, damage near or far from the entry asked for, bad escapes, control bytes,
// bad UTF-8), the one-record look-up, the filtered reader and the whole-map reader
// answer what the strict reader does.
TEST(RecordTopicsFile, LookUpsAnswerWhatTheStrictReaderAnswers) {
  const std::string written =
      "{\n  \"2024-01-01-a.md\": [\n    \"x\",\n    \"写作\"\n  ],\n  \"2024-01-02-b.md\": [],\n"
      "  \"2024-01-03-c.md\": [\n    \"q\\\"\\\\\\n\\u00e9\"\n  ],\n  \"2024-01-04-d.md\": [\n    \"y\"\n  ]\n}";
  const auto damaged_at = [&](std::string_view what, std::string_view with) {
    std::string t = written;
    return t.replace(t.find(what), what.size(), with);
  };
  const std::vector<std::string> texts = {
      written,
      "{}",
      "{\n  \"2024-01-01-a.md\": [\n    \"x\"\n  ]\n}",
      R"({"2024-01-01-a.md":["x"],"2024-01-04-d.md":["y"]})",  // compact
      damaged_at("\"2024-01-02-b.md\"", "\"2024-01-05-e.md\""),  // out of order
      damaged_at("\"2024-01-02-b.md\"", "\"2024-01-01-a.md\""),  // a repeated name, earlier and later
      damaged_at("\"2024-01-04-d.md\"", "\"2024-01-03-c.md\""),
      damaged_at("\"y\"", "1"),                                  // damage far after the entry
      damaged_at("\"x\",", "\"x\",,"),
      damaged_at("\n}", ",\n}"),                                 // a trailing comma
      damaged_at("\n}", "\n} x"),                                // text after the map
      damaged_at("\n}", "\n}\n"),                                // a blank after the map
      damaged_at("\n}", ""),                                     // cut short
      damaged_at("[]", "[\n  ]"),                                // an empty list on two lines
      damaged_at("[]", "null"),
      damaged_at("\\u00e9", "\\u00g9"),                           // a bad escape
      damaged_at("\\u00e9", "\\ud800"),                          // a lone surrogate
      damaged_at("\\u00e9", "\\ud83d\\ude00"),                   // a surrogate pair
      damaged_at("\\n", "\n"),                                   // a raw line feed in a string
      damaged_at("写作", "\xff"),                                  // not UTF-8
      damaged_at("写作", "\t"),
      "\xef\xbb\xbf" + written,                                  // a byte-order mark
      "\n" + written,
      damaged_at("\"2024-01-01-a.md\"", "\"2024-01-01-\\u0061.md\""),  // an escaped name, still in order
      damaged_at("\"2024-01-03-c.md\"", "\"2024-01-01-a\\u002emd\""),  // an escaped repeat
      "",
      "[]",
  };
  const std::vector<std::string> names = {"2024-01-01-a.md", "2024-01-02-b.md", "2024-01-03-c.md",
                                          "2024-01-04-d.md", "2024-01-05-e.md", "zz.md"};
  for (const auto& text : texts) {
    TempDir dir;
    write_file(record_topics_path(dir.path()), text);
    const RecordTopics expected = reference_map(text);
    EXPECT_EQ(read_record_topics(dir.path()), expected) << text;
    for (const auto& name : names) {
      const auto it = expected.find(name);
      EXPECT_EQ(read_topics_of_record(dir.path(), name), it == expected.end() ? std::vector<std::string>{} : it->second)
          << name << " in " << text;
    }
    const std::set<std::string> some = {"2024-01-01-a.md", "2024-01-04-d.md", "zz.md"};
    RecordTopics expected_some;
    for (const auto& [name, topics] : expected) {
      if (some.contains(name)) expected_some.emplace(name, topics);
    }
    EXPECT_EQ(read_record_topics_of(dir.path(), [&](const std::string& n) { return some.contains(n); }), expected_some)
        << text;
  }
}

TEST(RecordTopicsFile, ADamagedFileIsSetAsideOnceBeforeItIsReplaced) {
  TempDir dir;
  write_file(record_topics_path(dir.path()), "{broken");
  auto file = read_record_topics_file(dir.path());
  file.map["a.md"] = {"x"};
  ASSERT_TRUE(write_record_topics_file(dir.path(), file));
  EXPECT_EQ(read_file(record_topics_path(dir.path())), "{\n  \"a.md\": [\n    \"x\"\n  ]\n}");
  std::size_t aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(system_dir(dir.path()))) {
    if (e.path().filename().string().starts_with("record_topics.json.bad-")) {
      ++aside;
      EXPECT_EQ(read_file(e.path()), "{broken");
    }
  }
  EXPECT_EQ(aside, 1u);
}

}  // namespace
}  // namespace tesselog::storage

namespace tesselog::storage {
namespace {

// The one-pass edit leaves the very file the whole-map road leaves (the writer's
// text of the changed map), answers the same kept entries and the same written
// flag, whatever the file held: in order or not, duplicates, empty lists, escapes,
// damage (set aside first), or no file at all.
TEST(EditRecordTopics, LeavesWhatTheWholeMapRoadLeaves) {
  const std::vector<std::optional<std::string>> files = {
      std::nullopt,
      "{}",
      "{\n  \"b.md\": [\n    \"x\"\n  ],\n  \"d.md\": [],\n  \"f.md\": [\n    \"q\\\"\\\\\\n\",\n    \"写作\"\n  ]\n}",
      R"({"b.md":["x"],"d.md":[],"f.md":["y"]})",    // in order, not the writer's spacing
      R"({"f.md":["y"],"b.md":["x"]})",              // out of order
      R"({"b.md":["x"],"b.md":["z"],"f.md":["y"]})",  // a duplicate: the later wins
      R"({"b.md":["x"], oops)",                       // damaged
      // The writer's form with more entries: runs of untouched entries are kept whole.
      "{\n  \"a2.md\": [],\n  \"b.md\": [\n    \"x\"\n  ],\n  \"c2.md\": [\n    \"p\",\n    \"q\"\n  ],\n"
      "  \"e.md\": [\n    \"y\"\n  ],\n  \"f.md\": [\n    \"z\"\n  ],\n  \"g.md\": [\n    \"w\"\n  ]\n}",
      "{\n  \"b.md\": [\n    \"\xff\"\n  ]\n}",  // the writer's form, but not UTF-8: damaged
  };
  const std::vector<RecordTopics> changes = {
      {},
      {{"a.md", {"new"}}},                        // before every entry
      {{"c.md", {"t", "u"}}},                     // between two
      {{"z.md", {"last"}}},                       // after every entry
      {{"b.md", {"x"}}},                          // equal: nothing to write
      {{"b.md", {"x", "more"}}},                  // replaced
      {{"b.md", {}}, {"f.md", {}}},               // removed
      {{"nope.md", {}}},                          // removing what is not there
      {{"d.md", {}}},                             // removing an entry stored empty
      {{"a.md", {"1"}}, {"b.md", {}}, {"z.md", {"2"}}},
  };
  const auto keep = [](const std::string& name) { return name != "f.md"; };
  for (const auto& file : files) {
    for (const auto& change : changes) {
      const std::string what = file.value_or("(no file)") + " / " + std::to_string(change.size()) + " change(s)" +
                               (change.empty() ? "" : " from " + change.begin()->first);
      TempDir fast, slow;
      if (file) {
        write_file(record_topics_path(fast.path()), *file);
        write_file(record_topics_path(slow.path()), *file);
      }
      // The whole-map road, by hand.
      auto held = read_record_topics_file(slow.path());
      RecordTopics map = held.map;
      bool written = false;
      for (const auto& [name, topics] : change) {
        const auto it = map.find(name);
        if (topics.empty() ? it != map.end() : it == map.end() || it->second != topics) written = true;
        if (topics.empty()) {
          map.erase(name);
        } else {
          map[name] = topics;
        }
      }
      if (written) {
        ASSERT_TRUE(write_record_topics_file(slow.path(), {map, held.damaged})) << what;
      }
      RecordTopics kept;
      for (const auto& [name, topics] : map) {
        if (keep(name)) kept[name] = topics;
      }

      const auto edit = edit_record_topics(fast.path(), change, keep);
      ASSERT_TRUE(edit.status) << what << ": " << edit.status.error();
      EXPECT_EQ(edit.written, written) << what;
      EXPECT_EQ(edit.kept, kept) << what;
      const auto path_of = [](const TempDir& d) { return record_topics_path(d.path()); };
      EXPECT_EQ(std::filesystem::exists(path_of(fast)), std::filesystem::exists(path_of(slow))) << what;
      if (std::filesystem::exists(path_of(slow))) {
        EXPECT_EQ(read_file(path_of(fast)), read_file(path_of(slow))) << what;
      }
      std::size_t aside = 0;
      std::error_code ec;
      for (const auto& e : std::filesystem::directory_iterator(system_dir(fast.path()), ec)) {
        aside += e.path().filename().string().starts_with("record_topics.json.bad-");
      }
      EXPECT_EQ(aside, held.damaged && written ? 1u : 0u) << what;
    }
  }
}

}  // namespace
}  // namespace tesselog::storage
