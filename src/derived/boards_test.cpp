#include "derived/boards.h"

#include <gtest/gtest.h>

namespace tesselog::derived {
namespace {

// The answers written straight to text are the trees' compact form, byte for byte.
TEST(BoardText, SameBytesAsTheTree) {
  const BoardRecord card{"r_1", "2025-01-05-a.md", "2025-01-05", "09:00", "t\"\n", "内容\x01", "目标"};
  const BoardRecord odd{"r_2", "f", "d", "t", "bad \xff", "", ""};
  TopicBoardData topics{{{"t_a", "a", {card, odd}}, {"t_b", "b", {}}}, {card}};
  for (const auto& b : {topics, TopicBoardData{}}) {
    EXPECT_EQ(topic_board_text(b), json::dump_compact(topic_board_to_json(b)));
  }
  GoalBoardData goals{{{"g_a", "目标", 100, {{"t_a", "a", 3, 0.8f}, {"t_b", "b", 0, 2.0f}}}, {"g_b", "b", 0, {}}},
                      {{"t_c", "c", 1, 1e15f}}};
  for (const auto& b : {goals, GoalBoardData{}}) {
    EXPECT_EQ(goal_board_text(b), json::dump_compact(goal_board_to_json(b)));
  }
}

}  // namespace
}  // namespace tesselog::derived
