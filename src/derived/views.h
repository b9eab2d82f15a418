// The derived pages of a workspace — the goal index, the topic index and one page
// per topic — computed from the data files, and the records of the window the graph
// is rebuilt from. This layer writes no file: it answers what each page holds and
// where it lies, and pages/writer.h writes them; the steps that make the data files
// follow a change, and ask for the pages, are the use cases' (usecases/follow_ups.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "goals/store.h"
#include "graph/compact.h"
#include "graph/model.h"
#include "journal/record.h"
#include "util/result.h"

namespace tesselog::derived {

namespace fs = std::filesystem;

// The kinds of change that ask for the derived pages (and the graph) to follow
// (usecases::refresh_derived_views).
enum class DerivedChange { Full, RecordDeleted, GoalCreated, GoalDeleted, GoalProgress, GoalRenamed, TopicLinks, TopicRenamed };

// The number of local calendar days the graph is rebuilt from.
inline constexpr int kGraphWindowDays = 400;

// Today's local date and the days before it, newest first: whole civil days, so a
// summer-time change neither skips nor repeats a date.
std::vector<std::string> recent_dates(int days);

// The records of the window, newest day first, each day in time order (equal times
// in folder order). Each month folder is listed once.
std::vector<journal::Record> recent_records(const fs::path& root);

// The text of `.system/goals/_index.md`, from the goals (their headers suffice).
std::string goals_index_text(const std::vector<goals::Goal>& goals);
// The text of `.system/topics/_index.md`.
std::string topics_index_text(const graph::Graph& g);
std::string topics_index_text(const graph::CompactGraph& g);

// One topic's page: the topic's name, where the page lies and what it holds.
struct TopicPage {
  std::string_view name;
  const fs::path& path;
  const std::string& text;
};

// Hands `page` each topic node's page in node order, one at a time (a page's text
// lives only during its call), passing over a topic whose name has no page
// (topic_page_path). The first failure `page` answers ends the walk and is answered.
Status for_each_topic_page(const fs::path& root, const graph::Graph& g,
                           const std::function<Status(const TopicPage&)>& page);
Status for_each_topic_page(const fs::path& root, const graph::CompactGraph& g,
                           const std::function<Status(const TopicPage&)>& page);

// Sorts (name, count) by count, larger first, then name by bytes; stable.
void sort_topic_counts(std::vector<std::pair<std::string, std::uint64_t>>& counts);

// Where a topic's page lies: `topics/{name}.md` ("/" makes sub-folders). None for a
// name that could leave the topics folder (a ".." segment, an absolute name, NUL)
// or would overwrite the index ("_index").
std::optional<fs::path> topic_page_path(const fs::path& root, std::string_view name);

}  // namespace tesselog::derived
