// The two board arrangements of a workspace, built fresh on every call and never
// stored: the topic board (each topic with the record cards linked to it, and the
// records no topic holds) joins the graph with the record files on disk; the goal
// board (each goal with its topics as chips, and the topics no goal holds) joins the
// graph with the goal files.
//
// Orders: topics and goals by name; cards newest first (date, then time, descending);
// chips by weight descending then name; unassigned topics by record count descending
// then name. Every sort compares bytes and is stable. A card's content is cut to its
// first 50 characters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "graph/model.h"
#include "util/json.h"
#include "util/result.h"

namespace tesselog::derived {

struct BoardRecord {
  std::string node_id;
  std::string filename;
  std::string date;
  std::string time;
  std::string title;
  std::string content;  // at most 50 characters
  std::string goal;     // "" when the record has none
  bool operator==(const BoardRecord&) const = default;
};

// The ids a graph names (its nodes and both ends of its edges), which are the only
// cards the topic board can show. A card's id is record_node_id of its date and time,
// so a record file dated `date` can be on the board only when an id starts with
// record_node_id(date, "").
struct BoardIds {
  std::set<std::string> ids;
  // For dates shaped "YYYY-MM-DD" (others are looked for in `ids`): the eight bytes
  // after "r_" of each id shaped "r_…_…", as numbers, sorted.
  std::vector<std::uint64_t> day_keys;
  bool may_hold(std::string_view date) const;
};
BoardIds board_ids(const graph::Graph& g);

struct BoardTopic {
  std::string node_id;
  std::string name;
  std::vector<BoardRecord> records;
};

struct TopicBoardData {
  std::vector<BoardTopic> topics;
  std::vector<BoardRecord> unclassified;
};

struct BoardTopicItem {
  std::string node_id;
  std::string name;
  std::uint64_t record_count = 0;
  float weight = 0;
};

struct BoardGoal {
  std::string node_id;
  std::string name;
  std::uint8_t progress = 0;
  std::vector<BoardTopicItem> topics;
};

struct GoalBoardData {
  std::vector<BoardGoal> goals;
  std::vector<BoardTopicItem> unassigned;
};

// The number of characters a card keeps of a record's content.
inline constexpr std::size_t kBoardContentChars = 50;

// Never fails: an unreadable graph is empty; folders and files that cannot be listed,
// read or parsed are skipped. Folder entries are taken in name order, so of two
// records of the same date and time the one whose file name sorts last gives the card.
TopicBoardData build_topic_board(const std::filesystem::path& root);

// Never fails in practice: the goal listing reports no error.
Result<GoalBoardData> build_goal_board(const std::filesystem::path& root);

json::Json topic_board_to_json(const TopicBoardData& b);
json::Json goal_board_to_json(const GoalBoardData& b);
// The same as compact JSON text, written without the tree.
std::string topic_board_text(const TopicBoardData& b);
std::string goal_board_text(const GoalBoardData& b);

}  // namespace tesselog::derived
