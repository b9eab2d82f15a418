#include "catchup/stored_topics.h"

#include <gtest/gtest.h>

#include "storage/store.h"
#include "support/test_support.h"

namespace tesselog::catchup {
namespace {

using testing::TempDir;
using testing::write_file;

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
    for (const std::string absent : {"", "0.md", "a", "a.md0", "zz.md"}) {
      EXPECT_EQ(packed.find(absent).has_value(), expected.contains(absent)) << text << " " << absent;
    }
  }
  TempDir missing;
  EXPECT_EQ(PackedTopicMap::read(missing.path()).size(), 0u);
}

}  // namespace
}  // namespace tesselog::catchup
