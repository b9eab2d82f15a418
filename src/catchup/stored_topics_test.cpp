/*
 * Checks PackedTopicMap against RecordTopicMap's own reader over many file texts. It also checks
 * StoredTopics against a brute-force reading of the merged map: one Fixture is walked whole by
 * for_each, then compared with between over many bounds and with find over chosen names.
 */
#include "catchup/stored_topics.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "storage/store.h"
#include "support/test_support.h"

namespace tesselog::catchup {
namespace {

using testing::TempDir;
using testing::write_file;

// Fails on any name not strictly above the one before it, so an unsorted or duplicate packed entry
// shows up.
topic_map::RecordTopics packed_entries(const PackedTopicMap& packed) {
  topic_map::RecordTopics out;
  for (std::size_t i = 0; i < packed.size(); ++i) {
    EXPECT_TRUE(i == 0 || packed.name(i - 1) < packed.name(i)) << "names ascending, each once";
    out.emplace(std::string(packed.name(i)), packed.topic_list(i));
  }
  return out;
}

// The packed map holds what the map's reader answers, whatever the file holds.
TEST(PackedTopicMap, ReadsAsTheMapsReader) {
  const topic_map::RecordTopics written = {
      {"2025-01-01-a.md", {"工作", "学习/数学"}},
      {"2025-01-01-b.md", {}},
      {"2025-01-02-\"c\".md", {"a\\b", "x\ny", "A"}},
      {"2025-01-03-d.md", {"t"}},
  };
  // The texts run from the reader's own output through unsorted and duplicate keys, escapes, a
  // byte-order mark, wrong value types, trailing text and a raw non-UTF-8 byte, to an empty file.
  // Only agreement with whatever the reader makes of each is asserted.
  const std::string texts[] = {
      *topic_map::record_topics_text(written),
      "{}",
      R"({"b.md": ["2"], "a.md": ["1", "1"], "c.md": []})",
      R"({"a.md": ["1"], "a.md": ["2"], "b.md": ["3"]})",
      R"({"a.md": ["\u00e9", "\ud83d\ude00"], "\u0062.md": ["x"]})",
      "\xEF\xBB\xBF{\"a.md\": [\"1\"]}",
      R"({"a.md": ["1", 2]})",
      R"({"a.md": "1"})",
      R"(["a.md"])",
      R"({"a.md": ["1"]} x)",
      "{\"a.md\": [\"\xff\"]}",
      "",
  };
  for (const auto& text : texts) {
    TempDir dir;
    write_file(storage::record_topics_path(dir.path()), text);
    const topic_map::RecordTopics expected = topic_map::RecordTopicMap(dir.path()).read();
    const PackedTopicMap packed = PackedTopicMap::read(dir.path());
    EXPECT_EQ(packed_entries(packed), expected) << text;
    EXPECT_EQ(packed_entries(PackedTopicMap::of(expected)), expected) << text;
    for (const auto& [name, topics] : expected) {
      const auto found = packed.find(name);
      ASSERT_TRUE(found) << text << " " << name;
      EXPECT_EQ(packed.name(*found), name);
      EXPECT_EQ(packed.topic_list(*found), topics);
    }
    // Probes around the entries: empty, before every name, a prefix of one, one extended, past
    // every name; each is found exactly when the reader holds it.
    for (const std::string absent : {"", "0.md", "a", "a.md0", "zz.md"}) {
      EXPECT_EQ(packed.find(absent).has_value(), expected.contains(absent)) << text << " " << absent;
    }
  }
  // A workspace with no file gives an empty packed map.
  TempDir missing;
  EXPECT_EQ(PackedTopicMap::read(missing.path()).size(), 0u);
}

// The date is the name's first ten characters, so the fixture's names all start with one.
journal::Record record_of(std::string filename, std::vector<std::string> topics) {
  journal::Record r;
  r.date = filename.substr(0, 10);
  r.time = "09:00";
  r.title = filename;
  r.filename = std::move(filename);
  r.topics = std::move(topics);
  return r;
}

// The map the run read, under its records' topics: names of both sides interleave,
// share starts with the bounds, fall before and after every bound, and one name is
// set twice by the records (the later wins) and once held by the map too.
struct Fixture {
  PackedTopicMap before = PackedTopicMap::of({
      {"2024-02-27-held.md", {"h1"}},
      {"2024-03-01-both.md", {"old"}},
      {"2024-03-04-held.md", {"h2"}},
      {"2024-03-05", {"bare"}},
      {"2024-03-05-z.md", {"h3"}},
      {"2024-03-06-held.md", {"h4"}},
      {"2024-04-01-held.md", {"h5"}},
      {"notes.md", {"h6"}},
  });
  PackedRecords records;
  Fixture() {
    // Both 2024-03-05-a.md records carry topics, so the later {e} must win. 2024-03-05-none.md has
    // none, so it must not appear.
    for (const auto& r : {record_of("2024-02-28-own.md", {"a"}), record_of("2024-03-01-both.md", {"b"}),
                          record_of("2024-03-05-a.md", {"c", "d"}), record_of("2024-03-05-a.md", {"e"}),
                          record_of("2024-03-05-none.md", {}), record_of("2024-03-31-own.md", {"f"}),
                          record_of("2024-05-01-own.md", {"g"})}) {
      records.push_back(r);
    }
  }
};

// A range's entries are those of the whole walk whose names start, cut to each
// bound's length, from `first` to `last`.
TEST(CatchupStoredTopics, BetweenGivesTheEntriesWhoseStartsFallInTheRange) {
  const Fixture f;
  const StoredTopics stored(f.before, f.records);
  topic_map::RecordTopics all;
  std::string previous;
  stored.for_each([&](std::string_view name, const std::vector<std::string>& topics) {
    EXPECT_TRUE(all.empty() || previous < name) << "names ascending, each once: " << name;
    previous = name;
    all.emplace(std::string(name), topics);
  });
  EXPECT_EQ(all.at("2024-03-01-both.md"), std::vector<std::string>{"b"});
  EXPECT_EQ(all.at("2024-03-05-a.md"), std::vector<std::string>{"e"});
  EXPECT_EQ(all.count("2024-03-05-none.md"), 0u);
  // The eight map entries plus the four record names the map lacks (02-28-own, 03-05-a, 03-31-own,
  // 05-01-own); both.md counts once.
  EXPECT_EQ(all.size(), 12u);

  // Equal bounds, bare prefixes, an empty first, "~" sorting above every name here, a reversed
  // pair that must give nothing, and the undated notes.md.
  const struct {
    const char* first;
    const char* last;
  } ranges[] = {
      {"2024-03-05", "2024-03-05"}, {"2024-03", "2024-03"},       {"2024-02-27", "2024-03-05"},
      {"2024-02-28", "2024-03-04"}, {"2024-01-01", "2024-01-31"}, {"2024-06-01", "2024-06-30"},
      {"2024", "2024"},             {"", "2024-03-01"},           {"2024-03-05", "~"},
      {"2024-03-06", "2024-03-05"}, {"2024-03-31", "2024-05-01"}, {"notes.md", "notes.md"},
  };
  for (const auto& range : ranges) {
    const std::string_view first = range.first, last = range.last;
    // Expected is a plain filter over every entry, so walk's early stop is checked against no stop
    // at all.
    topic_map::RecordTopics expected;
    for (const auto& [name, topics] : all) {
      const std::string_view n = name;
      if (n.substr(0, first.size()) >= first && n.substr(0, last.size()) <= last) expected.emplace(name, topics);
    }
    EXPECT_EQ(stored.between(first, last), expected) << first << " .. " << last;
  }
}

TEST(CatchupStoredTopics, FindGivesTheRecordsTopicsOverTheMaps) {
  const Fixture f;
  const StoredTopics stored(f.before, f.records);
  // Cases where the record wins over the map and where each side answers alone. A record without
  // topics, a prefix of a name and the empty name give none.
  const struct {
    const char* name;
    std::optional<std::vector<std::string>> topics;
  } cases[] = {
      {"2024-03-05-a.md", std::vector<std::string>{"e"}},
      {"2024-03-01-both.md", std::vector<std::string>{"b"}},
      {"2024-03-04-held.md", std::vector<std::string>{"h2"}},
      {"2024-02-28-own.md", std::vector<std::string>{"a"}},
      {"notes.md", std::vector<std::string>{"h6"}},
      {"2024-03-05-none.md", std::nullopt},
      {"2024-03-05-a", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stored.find(c.name), c.topics) << c.name;
}

}  // namespace
}  // namespace tesselog::catchup
