/*
 * Writes the pages rebuilt from the data files: the goal index, the topic index and one page per
 * topic, with texts from derived/. Each index is written only when its file's text differs; topic
 * pages are written always, or with `only_changed` only where they differ. Every write first moves
 * aside anything that is not a regular file at the target path, then replaces the file atomically
 * with Rebuilt durability. Storage errors are turned into Status values that keep the error code
 * and name the file.
 */
#include "pages/writer.h"

#include <string>

#include "derived/views.h"
#include "graph/store.h"
#include "storage/store.h"

namespace tesselog::pages {

namespace fs = std::filesystem;

namespace {

Status ensure_topics_dir(const fs::path& root) {
  if (auto made = storage::make_folders(storage::topics_dir(root)); !made) {
    return fail(made.error().code(), "创建 topics 目录失败: " + made.error().detail);
  }
  return {};
}

bool holds_text(const fs::path& path, const std::string& text) {
  auto old = storage::read_text_if_exists(path);
  // False when the read fails or the file is missing, so either case leads to a rewrite.
  return old && *old && **old == text;
}

// A folder, pipe or socket where the page belongs is moved aside first, so it
// neither stops the page from being written nor is lost.
storage::StorageResult<void> write_rebuilt_file(const fs::path& path, const std::string& text) {
  if (auto cleared = storage::clear_place_for_file(path); !cleared) return std::unexpected(cleared.error());
  return storage::write_file_atomic(path, text, storage::FileMode::Normal, storage::Durability::Rebuilt);
}

// Writes a file rebuilt from the data files, unless it already holds the text.
storage::StorageResult<void> write_if_changed(const fs::path& path, const std::string& text) {
  if (holds_text(path, text)) return {};
  return write_rebuilt_file(path, text);
}

}  // namespace

Status write_goals_index(const fs::path& root) {
  // Only goal headers are loaded, which is enough for the index text.
  return write_goals_index(root, goals::list_goal_files(root, goals::GoalDetail::Headers));
}

Status write_goals_index(const fs::path& root, const std::vector<goals::Goal>& goals) {
  // The goals folder is not created here.
  if (auto w = write_if_changed(goals::goals_dir(root) / "_index.md", derived::goals_index_text(goals)); !w) {
    return fail(w.error().code(), "写入 goals/_index.md 失败: " + w.error().text());
  }
  return {};
}

Status write_topics_index(const fs::path& root) { return write_topics_index(root, graph::load_graph(root)); }

namespace {
Status write_topics_index_text(const fs::path& root, const std::string& text) {
  // The topics folder is created before writing, unlike the goals folder.
  if (auto dir = ensure_topics_dir(root); !dir) return dir;
  if (auto w = write_if_changed(storage::topics_dir(root) / "_index.md", text); !w) {
    return fail(w.error().code(), "写入 topics/_index.md 失败: " + w.error().text());
  }
  return {};
}

template <class G>
Status write_topic_files_of(const fs::path& root, const G& g, bool only_changed) {
  if (auto dir = ensure_topics_dir(root); !dir) return dir;
  return derived::for_each_topic_page(root, g, [&](const derived::TopicPage& page) -> Status {
    // Pages skip the check when `only_changed` is false, so each page is rewritten on each call.
    if (only_changed && holds_text(page.path, page.text)) return {};
    // A failed page returns its error, and the walk stops there: pages before it are written and
    // those after it are not.
    if (auto w = write_rebuilt_file(page.path, page.text); !w) {
      return fail(w.error().code(), "写入主题文件 " + std::string(page.name) + " 失败: " + w.error().text());
    }
    return {};
  });
}

}  // namespace

Status write_topics_index(const fs::path& root, const graph::Graph& g) {
  return write_topics_index_text(root, derived::topics_index_text(g));
}
Status write_topics_index(const fs::path& root, const graph::CompactGraph& g) {
  return write_topics_index_text(root, derived::topics_index_text(g));
}

// Loads graph.json and writes every page, since `only_changed` defaults to false.
Status write_topic_files(const fs::path& root) { return write_topic_files(root, graph::load_graph(root)); }

Status write_topic_files(const fs::path& root, const graph::Graph& g, bool only_changed) {
  return write_topic_files_of(root, g, only_changed);
}
Status write_topic_files(const fs::path& root, const graph::CompactGraph& g, bool only_changed) {
  return write_topic_files_of(root, g, only_changed);
}

}  // namespace tesselog::pages
