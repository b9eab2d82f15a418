#include "topic_map/record_topic_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "storage/disk.h"
#include "storage/store.h"
#include "support/test_support.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/text.h"

namespace tesselog::topic_map {
namespace {

namespace fs = std::filesystem;
using storage::ReadableFile;
using storage::record_topics_path;
using storage::system_dir;

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// A file in memory that counts what is read of it.
class MemoryFile final : public ReadableFile {
 public:
  explicit MemoryFile(std::string data) : data_(std::move(data)) {}
  std::uint64_t size() const override { return data_.size(); }
  std::error_code read_at(std::uint64_t offset, std::size_t length, std::string& out) override {
    if (offset < data_.size()) out.append(std::string_view(data_).substr(offset, length));
    bytes_read += std::min<std::uint64_t>(length, data_.size() - std::min<std::uint64_t>(offset, data_.size()));
    return {};
  }
  std::uint64_t bytes_read = 0;

 private:
  std::string data_;
};

TEST(RecordTopics, WriterOrdersKeysByBytesAndKeepsListOrder) {
  TempDir dir;
  ASSERT_TRUE(*RecordTopicMap(dir.path()).update("2024-06-01-b.md", {"Z", "AI"}));
  ASSERT_TRUE(*RecordTopicMap(dir.path()).update("2024-05-01-a.md", {"写作"}));
  EXPECT_EQ(read_file(record_topics_path(dir.path())),
            "{\n  \"2024-05-01-a.md\": [\n    \"写作\"\n  ],\n  \"2024-06-01-b.md\": [\n    \"Z\",\n    \"AI\"\n  ]\n}");
}

TEST(RecordTopics, UpdateWritesOnlyOnChange) {
  TempDir dir;
  const auto path = record_topics_path(dir.path());
  // Removing an absent key writes nothing, not even an empty file.
  EXPECT_FALSE(*RecordTopicMap(dir.path()).update("x.md", {}));
  EXPECT_FALSE(fs::exists(path));

  ASSERT_TRUE(*RecordTopicMap(dir.path()).update("x.md", {"a", "b"}));
  const auto stamp = fs::last_write_time(path);
  EXPECT_FALSE(*RecordTopicMap(dir.path()).update("x.md", {"a", "b"}));
  EXPECT_EQ(fs::last_write_time(path), stamp);
  EXPECT_TRUE(*RecordTopicMap(dir.path()).update("x.md", {"b", "a"}));
  EXPECT_EQ(RecordTopicMap(dir.path()).read().at("x.md"), (std::vector<std::string>{"b", "a"}));

  EXPECT_TRUE(*RecordTopicMap(dir.path()).update("x.md", {}));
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
    EXPECT_EQ(RecordTopicMap(dir.path()).read().size(), c.entries) << c.text;
  }
  write_file(path, R"({"a.md":["x"],"a.md":["y","z"]})");
  EXPECT_EQ(RecordTopicMap(dir.path()).read().at("a.md"), (std::vector<std::string>{"y", "z"}));
}

TEST(RecordTopics, DamagedFileIsSetAsideBeforeItIsReplaced) {
  TempDir dir;
  testing::LogCapture logs;
  const auto path = record_topics_path(dir.path());
  const std::string damaged = R"({"old.md":["kept"], oops)";
  write_file(path, damaged);
  ASSERT_TRUE(*RecordTopicMap(dir.path()).update("new.md", {"t"}));
  EXPECT_EQ(RecordTopicMap(dir.path()).read().size(), 1u);
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(path.parent_path())) {
    if (e.path().filename().string().starts_with("record_topics.json.bad-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file(aside[0]), damaged);
  EXPECT_EQ(logs.count("record_topics.json could not be parsed"), 1u);

  // A healthy file is simply replaced.
  ASSERT_TRUE(*RecordTopicMap(dir.path()).update("new2.md", {"t"}));
  EXPECT_EQ(logs.count("could not be parsed"), 1u);
}

// A map larger than one piece of the writer is written as its whole text; a map
// that cannot be written at all leaves a damaged file where it was, not set aside.
TEST(RecordTopics, WholeMapIsWrittenInPiecesAndAnUnwritableOneLeavesTheFile) {
  TempDir dir;
  RecordTopics map;
  for (int i = 0; i < 20000; ++i) map["2024-05-01-文档" + std::to_string(i) + ".md"] = {"主题" + std::to_string(i % 7), "x"};
  ASSERT_TRUE(RecordTopicMap(dir.path()).write(map));
  const std::string written = read_file(record_topics_path(dir.path()));
  ASSERT_GT(written.size(), std::size_t{1} << 20);
  EXPECT_TRUE(written == *record_topics_text(map));

  testing::LogCapture logs;
  const auto path = record_topics_path(dir.path());
  const std::string damaged = R"({"old.md":["kept"], oops)";
  write_file(path, damaged);
  map["2024-05-02-b.md"] = {std::string("bad\xff")};
  const auto refused = RecordTopicMap(dir.path()).write(map);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, ErrorCode::InvalidArgument);
  EXPECT_TRUE(refused.error().message.starts_with("写入 record_topics.json 失败: 序列化失败: ")) << refused.error();
  EXPECT_EQ(read_file(path), damaged);
  EXPECT_EQ(logs.count("could not be parsed"), 0u);
}

// Damaged twice within one second: both damaged files are kept, neither over the other.
TEST(RecordTopics, DamagedTwiceInOneSecondKeepsBothCopies) {
  TempDir dir;
  clock::ScopedFixedClock fixed(clock::TimePoint(std::chrono::seconds(1700000000)));
  const auto path = record_topics_path(dir.path());
  const std::string first = R"({"a.md":["one"], oops)", second = R"({"b.md":["two"], oops)";
  write_file(path, first);
  ASSERT_TRUE(*RecordTopicMap(dir.path()).update("new.md", {"t"}));
  write_file(path, second);
  ASSERT_TRUE(*RecordTopicMap(dir.path()).update("new.md", {"t"}));
  std::set<std::string> kept;
  for (const auto& e : fs::directory_iterator(path.parent_path())) {
    if (e.path().filename().string().starts_with("record_topics.json.bad-")) kept.insert(read_file(e.path()));
  }
  EXPECT_EQ(kept, (std::set<std::string>{first, second}));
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
    const auto file = RecordTopicMap(dir.path()).read_file();
    EXPECT_EQ(file.map, c.map) << c.text;
    EXPECT_EQ(file.damaged, c.damaged) << c.text;
    EXPECT_EQ(RecordTopicMap(dir.path()).read(), c.map) << c.text;
    const auto it = c.map.find("a");
    EXPECT_EQ(RecordTopicMap(dir.path()).topics_of("a"), it == c.map.end() ? std::vector<std::string>{} : it->second)
        << c.text;
    RecordTopics only_a;
    if (it != c.map.end()) only_a.insert(*it);
    EXPECT_EQ(RecordTopicMap(dir.path()).read_of([](const std::string& name) { return name == "a"; }), only_a)
        << c.text;
  }
  TempDir empty;
  EXPECT_FALSE(RecordTopicMap(empty.path()).read_file().damaged);
  EXPECT_TRUE(RecordTopicMap(empty.path()).topics_of("a").empty());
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
// answer what the strict reader does (a file this small is read whole).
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
    EXPECT_EQ(RecordTopicMap(dir.path()).read(), expected) << text;
    for (const auto& name : names) {
      const auto it = expected.find(name);
      EXPECT_EQ(RecordTopicMap(dir.path()).topics_of(name),
                it == expected.end() ? std::vector<std::string>{} : it->second)
          << name << " in " << text;
    }
    // All the names at once (asked in the file's order, whatever that is).
    RecordTopics expected_named;
    for (const auto& [name, topics] : expected) {
      if (std::ranges::find(names, name) != names.end()) expected_named.emplace(name, topics);
    }
    EXPECT_EQ(RecordTopicMap(dir.path()).named({names.rbegin(), names.rend()}), expected_named) << text;
    const std::set<std::string> some = {"2024-01-01-a.md", "2024-01-04-d.md", "zz.md"};
    RecordTopics expected_some;
    for (const auto& [name, topics] : expected) {
      if (some.contains(name)) expected_some.emplace(name, topics);
    }
    EXPECT_EQ(RecordTopicMap(dir.path()).read_of([&](const std::string& n) { return some.contains(n); }), expected_some)
        << text;
  }
}

// The search over the written form against the strict reader, over files long
// enough for it to halve (and read in windows of a few bytes, so that entries cross
// the windows' edges), for one name at a time and for many at once. `Same` files
// answer exactly as the strict reader; the others differ only where the search does
// not read: damage elsewhere (the strict reader answers nothing; the search the
// entry as the undamaged file holds it, or nothing) and names out of order or
// repeated far from the search's path (the entry either reader may take, or nothing).
TEST(RecordTopicsSearch, AnswersWhatTheStrictReaderAnswersWhereItCanTell) {
  RecordTopics map;
  for (int i = 0; i < 2000; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "%04d-%02d-%02d-%04d.md", 2020 + i / 336, 1 + i / 28 % 12, 1 + i % 28, i);
    std::vector<std::string> topics;
    for (int t = 0; t < i % 4; ++t) topics.push_back("t" + std::to_string(t * 7 + i % 5) + (i % 9 == 0 ? "\"写\\" : ""));
    map.emplace(name, std::move(topics));
  }
  map.emplace("2022-03-01-\"quoted\".md", std::vector<std::string>{"q"});
  map.emplace("2022-03-01-ß.md", std::vector<std::string>{"ü"});
  const std::string written = *record_topics_text(map);
  const std::vector<std::string> names_in = [&] {
    std::vector<std::string> out;
    for (const auto& [name, topics] : map) out.push_back(name);
    return out;
  }();
  const auto entry_text = [&](const std::string& name) {
    const auto at = written.find("\n  " + json::Json(name).dump() + ": [");
    return written.substr(at, written.find("\n  \"", at + 1) - at);
  };
  const auto replaced = [&](std::string text, const std::string& what, const std::string& with) {
    return text.replace(text.find(what), what.size(), with);
  };
  const auto crlf = [&](std::string text, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' && i >= from && i < to) out += '\r';
      out += text[i];
    }
    return out;
  };
  ASSERT_GT(written.size(), std::size_t{64} << 10);  // searched, not read whole
  const std::string first = names_in.front(), middle = names_in[1000], last = names_in.back();
  const std::string e10 = entry_text(names_in[10]), e11 = entry_text(names_in[11]);
  const std::string e12 = entry_text(names_in[12]);
  enum Kind { Same, DamagedElsewhere, Misplaced };
  struct Case {
    const char* what;
    std::optional<std::string> text;  // none: no file
    Kind kind;
  };
  const Case cases[] = {
      {"the written form", written, Same},
      {"an empty map", std::string("{}"), Same},
      {"an empty file", std::string(), Same},
      {"no file", std::nullopt, Same},
      {"CRLF throughout", crlf(written, 0, written.size()), Same},
      {"CRLF in one part", crlf(written, written.size() / 3, written.size() / 3 + 200), Same},
      {"four-space indent", json::Json(json::Json::parse(written)).dump(4), Same},
      {"compact", json::Json::parse(written).dump(), Same},
      {"a blank line after the map", written + "\n", Same},
      {"cut short", written.substr(0, written.size() - 1), Same},
      {"cut in the middle", written.substr(0, written.size() / 2), Same},
      {"two neighbours swapped", replaced(written, e10 + e11, e11 + e10), Same},
      {"a name repeated beside itself", replaced(written, e11, e11 + e11), Same},
      {"a name repeated beside itself, other topics",
       replaced(written, e11, e11 + replaced(e11, "[", "[\n    \"other\",")), Same},
      {"an entry moved far", replaced(replaced(written, e12, ""), entry_text(names_in[1500]),
                                      entry_text(names_in[1500]) + e12),
       Misplaced},
      {"a name repeated far", replaced(written, entry_text(names_in[1500]), entry_text(names_in[1500]) + e12),
       Misplaced},
      {"a number far", replaced(written, "\"t0\"", "0"), DamagedElsewhere},
      {"not UTF-8 far", replaced(written, "ü", "\xff"), DamagedElsewhere},
      {"a control byte far", replaced(written, "ü", "\x01"), DamagedElsewhere},
      {"a byte-order mark", "\xef\xbb\xbf" + written, Same},
      {"an array", std::string("[]"), Same},
  };
  std::vector<std::string> names = names_in;
  for (const char* absent : {"", "0.md", "2020-01-01-0000.mc", "2020-01-01-0000.md0", "2022-05-15-9999.md", "zz.md"}) {
    names.push_back(absent);
  }
  const RecordTopics intact = map;
  for (const auto& c : cases) {
    TempDir dir;
    const auto path = record_topics_path(dir.path());
    if (c.text) write_file(path, *c.text);
    const RecordTopics strict = reference_map(c.text.value_or("{}"));
    const auto allowed = [&](const std::string& name, const std::optional<std::vector<std::string>>& got) {
      const auto s = strict.find(name);
      const std::optional<std::vector<std::string>> want =
          s == strict.end() ? std::nullopt : std::optional<std::vector<std::string>>(s->second);
      if (got == want) return true;
      if (c.kind == Same) return false;
      if (!got) return true;
      const auto i = intact.find(name);
      return i != intact.end() && *got == i->second;
    };
    const auto check = [&](const RecordTopics& got, const std::vector<std::string>& asked, const std::string& how) {
      for (const auto& name : asked) {
        const auto g = got.find(name);
        EXPECT_TRUE(allowed(name, g == got.end() ? std::nullopt : std::optional(g->second)))
            << c.what << ", " << how << ": " << name;
      }
      for (const auto& [name, topics] : got) {
        EXPECT_TRUE(std::find(asked.begin(), asked.end(), name) != asked.end()) << c.what << ": " << name;
      }
    };
    // One name at a time through the file: every eleventh name, the ends, the middle
    // and the absent ones (all of them are asked at once below).
    std::vector<std::string> singles;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i % 11 == 0 || i + 6 >= names.size() || names[i] == first || names[i] == middle || names[i] == last) {
        singles.push_back(names[i]);
      }
    }
    for (const auto& name : singles) {
      auto got = RecordTopicMap(dir.path()).topics_of(name);
      RecordTopics one;
      if (!got.empty()) one.emplace(name, std::move(got));
      // An empty list and no entry read alike here.
      const auto s = strict.find(name);
      if (s != strict.end() && s->second.empty() && one.empty()) continue;
      check(one, {name}, "one name");
    }
    check(RecordTopicMap(dir.path()).named(names), names, "all names");
    std::vector<std::string> some;
    for (std::size_t i = 0; i < names.size(); i += 7) some.push_back(names[i]);
    some.push_back(last);
    some.push_back(first);
    check(RecordTopicMap(dir.path()).named(some), some, "every seventh name");
    if (!c.text) continue;
    for (std::size_t window : {3u, 64u, 4096u}) {
      MemoryFile file(*c.text);
      for (const auto& asked : {window == 3 ? some : names, some, std::vector<std::string>{middle}, std::vector<std::string>{last}}) {
        const auto searched = search_record_topics(file, asked, window);
        if (std::string_view(c.what) == "the written form") {
          EXPECT_TRUE(searched.has_value()) << window;
        }
        if (c.kind == Same && searched) {
          RecordTopics want;
          for (const auto& name : asked) {
            if (strict.contains(name)) want.insert_or_assign(name, strict.at(name));
          }
          EXPECT_EQ(*searched, want) << c.what << ", window " << window;
        }
        if (searched) check(*searched, asked, "window " + std::to_string(window));
      }
    }
  }
}

// The search reads a few windows of a long file in the written form, not all of it.
TEST(RecordTopicsSearch, ReadsOnlyTheWindowsItSearches) {
  RecordTopics map;
  for (int i = 0; i < 20000; ++i) map.emplace("2024-01-01-" + std::to_string(100000 + i) + ".md", std::vector<std::string>{"t"});
  MemoryFile file(*record_topics_text(map));
  const auto found = search_record_topics(file, {"2024-01-01-119999.md", "2024-01-01-100000.md", "x.md"}, 4096);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->size(), 2u);
  EXPECT_LT(file.bytes_read, file.size() / 10);
}

TEST(RecordTopicsFile, ADamagedFileIsSetAsideOnceBeforeItIsReplaced) {
  TempDir dir;
  write_file(record_topics_path(dir.path()), "{broken");
  auto file = RecordTopicMap(dir.path()).read_file();
  file.map["a.md"] = {"x"};
  ASSERT_TRUE(RecordTopicMap(dir.path()).write_file(file));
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

// The edit through the reader and the writer alone, by hand: the whole map read,
// the changes set in it and the map written when that changed it (a damaged file set
// aside first). What every edit must leave and answer.
struct WholeMapEdit {
  bool written = false;
  RecordTopics kept;  // as the file holds them afterwards
  Status status;
};
WholeMapEdit whole_map_edit(const fs::path& root, const RecordTopics& changes,
                            const std::function<bool(const std::string&)>& keep) {
  const auto held = RecordTopicMap(root).read_file();
  RecordTopics map = held.map;
  bool changed = false;
  for (const auto& [name, topics] : changes) {
    const auto it = map.find(name);
    // An empty list removes the entry, even one stored empty.
    if (topics.empty() ? it != map.end() : it == map.end() || it->second != topics) changed = true;
    if (topics.empty()) {
      map.erase(name);
    } else {
      map[name] = topics;
    }
  }
  WholeMapEdit out;
  if (changed) {
    out.status = RecordTopicMap(root).write_file({map, held.damaged});
    out.written = out.status.has_value();
  }
  for (const auto& [name, topics] : out.status ? map : held.map) {
    if (keep(name)) out.kept[name] = topics;
  }
  return out;
}

std::size_t set_aside_count(const fs::path& root) {
  std::size_t aside = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(system_dir(root), ec)) {
    aside += e.path().filename().string().starts_with("record_topics.json.bad-");
  }
  return aside;
}

// An edit, on the file `text` (none when absent), against the whole-map road on the
// same file: the same bytes left, the same answer, the same files set aside.
void expect_edit_as_whole_map(const std::optional<std::string>& text, const RecordTopics& change,
                              const std::function<bool(const std::string&)>& keep, const std::string& what,
                              const std::function<RecordTopicsEdit(const RecordTopicMap&)>& edit_with) {
  TempDir fast, slow;
  if (text) {
    write_file(record_topics_path(fast.path()), *text);
    write_file(record_topics_path(slow.path()), *text);
  }
  const auto expected = whole_map_edit(slow.path(), change, keep);
  const auto edit = edit_with(RecordTopicMap(fast.path()));
  ASSERT_EQ(edit.status.has_value(), expected.status.has_value()) << what;
  if (!expected.status) {
    EXPECT_EQ(edit.status.error().code, expected.status.error().code) << what;
    EXPECT_EQ(edit.status.error().message, expected.status.error().message) << what;
  }
  EXPECT_EQ(edit.written, expected.written) << what;
  EXPECT_TRUE(edit.kept == expected.kept) << what;
  const auto fast_path = record_topics_path(fast.path()), slow_path = record_topics_path(slow.path());
  ASSERT_EQ(fs::exists(fast_path), fs::exists(slow_path)) << what;
  if (fs::exists(slow_path)) {
    const bool same_bytes = read_file(fast_path) == read_file(slow_path);
    EXPECT_TRUE(same_bytes) << what << "\n--- edit:\n" << read_file(fast_path).substr(0, 600)
                            << "\n--- whole map:\n" << read_file(slow_path).substr(0, 600);
  }
  EXPECT_EQ(set_aside_count(fast.path()), set_aside_count(slow.path())) << what;
}

// The edit leaves the very file the whole-map road leaves (the writer's text of the
// changed map), answers the same kept entries, the same written flag and the same
// failure, whatever the file held: the writer's form (escapes spelled as the writer
// spells them or otherwise), the same map in another spacing, out of order,
// duplicates, empty lists, damage (set aside first), or no file at all; and wherever
// the change falls: before, between or after the entries, the first or the last
// entry replaced or removed, every entry removed.
TEST(EditRecordTopics, LeavesWhatTheWholeMapRoadLeaves) {
  const std::string written_form =
      "{\n  \"b.md\": [\n    \"x\"\n  ],\n  \"d.md\": [],\n"
      "  \"f.md\": [\n    \"q\\\"\\\\\\n\\u0001\",\n    \"写作\"\n  ]\n}";
  const std::vector<std::optional<std::string>> files = {
      std::nullopt,
      "{}",
      written_form,
      "{\n  \"b.md\": [\n    \"x\"\n  ]\n}",  // one entry
      // The writer's form with more entries: runs of untouched entries are kept whole.
      "{\n  \"a2.md\": [],\n  \"b.md\": [\n    \"x\"\n  ],\n  \"c2.md\": [\n    \"p\",\n    \"q\"\n  ],\n"
      "  \"e.md\": [\n    \"y\"\n  ],\n  \"f.md\": [\n    \"z\"\n  ],\n  \"g.md\": [\n    \"w\"\n  ]\n}",
      // Escapes the writer spells otherwise, in names and topics, far from the change.
      "{\n  \"b.md\": [\n    \"\\u0041\\/\"\n  ],\n  \"d\\u002emd\": [],\n"
      "  \"f.md\": [\n    \"\\u5199\\t\\u001F\"\n  ]\n}",
      R"({"b.md":["x"],"d.md":[],"f.md":["y"]})",    // in order, not the writer's spacing
      written_form + "\n",                            // a line break after the map
      "\xEF\xBB\xBF" + written_form,                  // a byte-order mark before it
      "{\n\t\"b.md\": [\n    \"x\"\n  ]\n}",          // a tab for the indent
      R"({"f.md":["y"],"b.md":["x"]})",               // out of order
      "{\n  \"f.md\": [\n    \"y\"\n  ],\n  \"b.md\": [\n    \"x\"\n  ]\n}",  // out of order, the writer's spacing
      R"({"b.md":["x"],"b.md":["z"],"f.md":["y"]})",  // a duplicate: the later wins
      "{\n  \"b.md\": [\n    \"x\"\n  ],\n  \"b.md\": [\n    \"z\"\n  ]\n}",  // the same in the writer's spacing
      R"({"b.md":["x"], oops)",                       // damaged
      "{\n  \"b.md\": [\n    \"\xff\"\n  ]\n}",       // the writer's form, but not UTF-8: damaged
      "{\n  \"b.md\": [\n    \"x\"\n  ],\n  \"f.md\": [\n    1\n  ]\n}",  // a number for a topic
      written_form.substr(0, written_form.size() - 1),                   // cut short
      "{\n  \"b.md\": [\n    \"a\tb\"\n  ]\n}",       // a raw tab inside a string
      "{\n  \"b.md\": [\n    \"\\x\"\n  ]\n}",        // an escape JSON has not
  };
  const std::vector<RecordTopics> changes = {
      {},
      {{"a.md", {"new"}}},                        // before every entry
      {{"c.md", {"t", "u"}}},                     // between two
      {{"z.md", {"last"}}},                       // after every entry
      {{"b.md", {"x"}}},                          // equal: nothing to write
      {{"b.md", {"x", "more"}}},                  // the first replaced
      {{"f.md", {"写作", "q\"\\\n\x01"}}},        // the last replaced
      {{"b.md", {}}},                             // the first removed
      {{"f.md", {}}},                             // the last removed
      {{"b.md", {}}, {"f.md", {}}},               // both ends removed
      {{"a2.md", {}}, {"b.md", {}}, {"c2.md", {}}, {"d.md", {}}, {"e.md", {}}, {"f.md", {}}, {"g.md", {}}},  // all
      {{"nope.md", {}}},                          // removing what is not there
      {{"d.md", {}}},                             // removing an entry stored empty
      {{"d.md", {"now"}}},                        // an entry stored empty given a list
      {{"a.md", {"1"}}, {"b.md", {}}, {"z.md", {"2"}}},
      {{"a.md", {"1"}}, {"b.md", {"2"}}, {"c.md", {"3"}}, {"f.md", {}}, {"g.md", {"4"}}},
      {{"b.md\n", {"a name with a line break"}}, {"c\"d.md", {"\t"}}},  // names the writer escapes
      {{"c.md", {std::string("bad\xff")}}},      // a topic that is not UTF-8: refused, nothing written
  };
  const auto keep = [](const std::string& name) { return name != "f.md"; };
  for (const auto& file : files) {
    for (const auto& change : changes) {
      const std::string what = file.value_or("(no file)") + " / " + std::to_string(change.size()) + " change(s)" +
                               (change.empty() ? "" : " from " + change.begin()->first);
      expect_edit_as_whole_map(file, change, keep, what,
                               [&](const RecordTopicMap& map) { return map.edit(change, keep); });
    }
  }
}

// The edit of a large map leaves what the whole-map road leaves, and answers the
// same entries, wherever the change falls (before, between, after the
// entries, next to a run of hundreds) and whatever the file holds far from the change
// (a duplicate or a name out of order, bytes that are not UTF-8, a file cut short:
// a damaged file is set aside, never copied on).
TEST(EditRecordTopicsOf, LeavesWhatTheWholeMapRoadLeaves) {
  using Entries = std::vector<std::pair<std::string, std::vector<std::string>>>;
  const auto text_of = [](const Entries& entries) {
    std::string out = "{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
      out += i ? ",\n  \"" : "\n  \"";
      out += entries[i].first + "\": [";
      for (std::size_t k = 0; k < entries[i].second.size(); ++k) out += (k ? ",\n    \"" : "\n    \"") + entries[i].second[k] + "\"";
      out += entries[i].second.empty() ? "]" : "\n  ]";
    }
    return out + "\n}";
  };
  const auto pad = [](char lead, int n) {
    Entries out;
    for (int i = 0; i < n; ++i) out.push_back({std::string(1, lead) + "-pad-" + std::to_string(10000 + i) + ".md", {"填充主题"}});
    return out;
  };
  const Entries core = {{"b.md", {"x"}},      {"c2.md", {"p", "q"}}, {"d.md", {}},
                        {"e.md", {"\\u5199"}}, {"f.md", {"z"}},       {"g.md", {"w"}}};
  struct Variant {
    std::string what;
    Entries before, middle, after;
  };
  Entries swapped = core;
  std::swap(swapped[3], swapped[4]);  // e.md and f.md out of order
  Entries doubled = core;
  doubled.insert(doubled.begin() + 1, {"b.md", {"y"}});  // b.md twice
  const std::vector<Variant> variants = {
      {"runs before", pad('0', 1600), core, {}},
      {"runs after", {}, core, pad('y', 1600)},
      {"runs around", pad('0', 900), core, pad('y', 900)},
      {"out of order", pad('0', 1600), swapped, {}},
      {"a duplicate", pad('0', 1600), doubled, {}},
  };
  const std::vector<RecordTopics> changes = {
      {},
      {{"a.md", {"new"}}},                        // before the core (after the leading run)
      {{"0-pad-10000.md", {"first"}}},            // the very first entry
      {{"0-0.md", {"before all"}}},               // before every entry
      {{"c.md", {"t", "u"}}},                     // between two
      {{"z.md", {"last"}}},                       // after every entry
      {{"b.md", {"x"}}},                          // equal: nothing to write
      {{"b.md", {"x", "more"}}},                  // replaced
      {{"e.md", {"写"}}},                          // replaced (its escape was another spelling)
      {{"b.md", {}}, {"g.md", {}}},               // removed
      {{"nope.md", {}}},                          // removing what is not there
      {{"d.md", {}}},                             // removing an entry stored empty
      {{"a.md", {"1"}}, {"b.md", {}}, {"c.md", {"2"}}, {"g.md", {}}, {"z.md", {"3"}}},
      {{"y-pad-10899.md", {}}},                   // the last entry of a long run
  };
  const std::vector<std::string> names = {"a.md", "b.md", "c.md", "e.md", "0-pad-10001.md", "y-pad-10000.md", "z.md"};
  const auto keep = [&](const std::string& name) { return std::ranges::find(names, name) != names.end(); };
  for (const auto& v : variants) {
    Entries all = v.before;
    all.insert(all.end(), v.middle.begin(), v.middle.end());
    all.insert(all.end(), v.after.begin(), v.after.end());
    std::vector<std::string> files = {text_of(all)};
    files.push_back(files[0].substr(0, files[0].size() - 1));  // cut short
    files.push_back(files[0]);
    files.back().replace(files.back().find("填充主题"), 1, "\xff");  // not UTF-8, far from the changes
    // A number for a topic a quarter into the file, well away from every change: the
    // file is no map, and an edit must set it aside rather than write it on.
    files.push_back(files[0]);
    files.back().replace(files.back().find("\"填充主题\"", files.back().size() / 4), std::string_view("\"填充主题\"").size(),
                         "1");
    for (std::size_t f = 0; f < files.size(); ++f) {
      ASSERT_GT(files[f].size(), 64u << 10);
      for (const auto& change : changes) {
        const std::string what = v.what + " / file " + std::to_string(f) + " / " + std::to_string(change.size()) +
                                 " change(s)" + (change.empty() ? "" : " from " + change.begin()->first);
        expect_edit_as_whole_map(files[f], change, keep, what,
                                 [&](const RecordTopicMap& map) { return map.edit_of(change, names); });
      }
    }
  }
}

// Names out of order far from the change: the file is still read whole as a map (not
// set aside), and comes out as the writer writes the changed map, in order.
TEST(EditRecordTopicsOf, ALargeMapOutOfOrderComesOutInOrder) {
  RecordTopics map;
  for (int i = 0; i < 3000; ++i) map["0-pad-" + std::to_string(10000 + i) + ".md"] = {"填充主题"};
  map["b.md"] = {"x"};
  std::string text = *record_topics_text(map);
  const auto at = text.find("0-pad-10500.md"), other = text.find("0-pad-10501.md");
  text[at + 10] = '1', text[other + 10] = '0';  // 10501 before 10500
  TempDir dir;
  write_file(record_topics_path(dir.path()), text);
  const auto edit = RecordTopicMap(dir.path()).edit_of({{"c.md", {"y"}}}, {"b.md", "c.md"});
  ASSERT_TRUE(edit.status) << edit.status.error();
  EXPECT_TRUE(edit.written);
  EXPECT_EQ(edit.kept, (RecordTopics{{"b.md", {"x"}}, {"c.md", {"y"}}}));
  map["c.md"] = {"y"};
  EXPECT_TRUE(read_file(record_topics_path(dir.path())) == *record_topics_text(map));
  auto reread = RecordTopicMap(dir.path()).read_file();
  EXPECT_FALSE(reread.damaged);
  EXPECT_EQ(reread.map.size(), 3002u);
}

// A map of many distinct topics, some stored with escapes and some sharing their
// first and last bytes: each topic is asked once, and the file comes out as writing
// the renamed map.
TEST(RenameRecordTopics, ManyDistinctTopicsAreEachAskedOnce) {
  TempDir dir;
  RecordTopics map;
  std::set<std::string> stored;
  for (int i = 0; i < 3000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "2024-01-01-%05d.md", i);
    auto& topics = map[name];
    for (int k = 0; k < 3; ++k) {
      // "主题 0123 尾" and the like: the same first and last eight bytes, many numbers.
      char topic[64];
      std::snprintf(topic, sizeof topic, "主题 %04d 尾%s", (i * 7 + k * 131) % 900, k == 2 ? "\"" : "");
      topics.emplace_back(topic);
    }
  }
  write_file(record_topics_path(dir.path()), *record_topics_text(map));
  std::map<std::string, int> asked;
  const auto takes = [](const std::string& t) { return t.find('5') != std::string::npos; };
  const auto renamed = RecordTopicMap(dir.path()).rename(
      [&](const std::string& t) {
        ++asked[t];
        return takes(t);
      },
      "新名");
  ASSERT_TRUE(renamed.has_value());
  EXPECT_TRUE(*renamed);
  std::size_t distinct = 0;
  for (const auto& [_, topics] : map) {
    for (const auto& t : topics) stored.insert(t);
  }
  for (const auto& [t, n] : asked) {
    EXPECT_EQ(n, 1) << t;
    ++distinct;
  }
  EXPECT_EQ(distinct, stored.size());
  for (auto& [_, topics] : map) {
    for (auto& t : topics) {
      if (takes(t)) t = "新名";
    }
  }
  EXPECT_EQ(read_file(record_topics_path(dir.path())), *record_topics_text(map));
}

// The rename reads every string as the whole-map reader reads it: an escape, a quote
// or a control byte at every place in strings of every length, and names that first
// differ at every place, in order or not, or twice.
TEST(RenameRecordTopics, FindsEveryStringsEndWhereverItFalls) {
  TempDir dir;
  const auto renamed_text = [&](const std::string& text) -> std::optional<std::string> {
    write_file(record_topics_path(dir.path()), text);
    const auto renamed = RecordTopicMap(dir.path()).rename([](const std::string& t) { return t.starts_with("T"); }, "新");
    if (!renamed) return std::nullopt;
    return read_file(record_topics_path(dir.path()));
  };
  // What the whole-map road makes of the text: the map renamed and written, or the
  // text as it stands when it is no map.
  const auto expected_text = [&](const std::string& text) -> std::optional<std::string> {
    write_file(record_topics_path(dir.path()), text);
    auto file = RecordTopicMap(dir.path()).read_file();
    if (file.damaged) return text;
    auto* map = &file.map;
    bool renamed = false;
    for (auto& [_, topics] : *map) {
      for (auto& t : topics) {
        if (!t.starts_with("T")) continue;
        t = "新";
        renamed = true;
      }
    }
    return renamed ? *record_topics_text(*map) : text;
  };
  std::vector<std::pair<std::string, std::string>> cases;  // what, text
  for (const std::size_t length : {1, 7, 8, 9, 15, 16, 17, 24, 33}) {
    for (std::size_t at = 0; at < length; ++at) {
      for (const std::string_view special : {"\\u0041", "\\\"", "\x01", "é"}) {
        std::string topic = "T" + std::string(length - 1, 'x');
        topic.replace(at == 0 ? 1 : at, 0, special);
        std::string name(length, 'n');
        name.replace(at, 0, special);
        const std::string what = std::to_string(length) + "/" + std::to_string(at) + "/" + std::string(special);
        // The special byte in a topic, then in a name; the string last in the text too.
        cases.emplace_back(what + " topic", "{\n  \"a.md\": [\n    \"" + topic + "\",\n    \"Tz\"\n  ]\n}");
        cases.emplace_back(what + " last topic", "{\n  \"a.md\": [\n    \"" + topic + "\"\n  ]\n}");
        cases.emplace_back(what + " name", "{\n  \"" + name + "\": [\n    \"Tz\"\n  ]\n}");
      }
    }
  }
  for (std::size_t differ = 0; differ < 30; ++differ) {
    const std::string common(differ, 'd');
    for (const bool in_order : {true, false}) {
      const std::string first = common + (in_order ? "a" : "b") + "-tail.md";
      const std::string second = common + (in_order ? "b" : "a") + "-tail.md";
      cases.emplace_back("names differ at " + std::to_string(differ) + (in_order ? "" : ", out of order"),
                         "{\n  \"" + first + "\": [\n    \"Tq\"\n  ],\n  \"" + second + "\": [\n    \"u\"\n  ]\n}");
    }
    cases.emplace_back("a name twice, length " + std::to_string(differ),
                       "{\n  \"" + common + ".md\": [\n    \"Tq\"\n  ],\n  \"" + common + ".md\": [\n    \"u\"\n  ]\n}");
  }
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    EXPECT_EQ(renamed_text(text), expected_text(text));
  }
}

}  // namespace
}  // namespace tesselog::topic_map
