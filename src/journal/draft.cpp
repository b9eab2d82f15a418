/*
 * Keeps a single draft note under the workspace's system folder, written as a header line carrying
 * a creation stamp, a blank line and then the content. Writing reads the existing file first, so
 * the stamp it already carries survives each rewrite. Reading strips that header and the empty
 * lines after it, and returns the text unchanged when the first line is not such a header. Writing
 * and removal need the held write lock; reading needs only the opened workspace.
 */
#include "journal/draft.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "storage/disk.h"
#include "storage/places.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/text.h"

namespace tesselog::journal {
namespace {

constexpr std::string_view kHeaderStart = "> 未整理草稿，创建于 ";
constexpr std::string_view kHeaderMark = "未整理草稿";
constexpr std::string_view kStampMark = "创建于 ";

// The text up to the first "\n", without a "\r" before it.
std::string_view first_line(std::string_view s) {
  // When there is no newline, find gives npos and substr keeps the whole text.
  std::string_view line = s.substr(0, s.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

std::string format_draft_timestamp() { return clock::format_local(clock::now(), "%Y-%m-%d %H:%M"); }

std::optional<std::string> draft_stamp_of(std::string_view draft_text) {
  const std::string_view line = first_line(draft_text);
  const std::size_t at = line.find(kStampMark);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(at + kStampMark.size());
  // The stamp is the run of digits, blanks, '-' and ':' right after the mark; any other byte ends
  // it, and the trim then drops the blanks around it.
  const std::size_t end = rest.find_first_not_of("0123456789 -:");
  const std::string_view stamp = text::trim(rest.substr(0, end));
  if (stamp.empty()) return std::nullopt;
  return std::string(stamp);
}

namespace {
// The draft's place below the root.
const fs::path& draft_place() {
  static const fs::path place = fs::path(storage::kSystemDir) / "draft.md";
  return place;
}
}  // namespace

Status write_draft_text(const storage::WriteLock& lock, std::string_view content) {
  if (auto dirs = storage::ensure_system_dirs(lock); !dirs) return dirs;
  std::optional<std::string> stamp;
  // A missing, unreadable or empty old file, or one whose first line has no stamp, leaves stamp
  // empty, so the current time is used below.
  if (auto old = storage::read_text_if_exists(lock.workspace(), draft_place()); old && *old && !(*old)->empty())
    stamp = draft_stamp_of(**old);
  std::string text(kHeaderStart);
  text += stamp ? *stamp : format_draft_timestamp();
  text += "\n\n";
  text += content;
  if (auto w = storage::write_file_atomic(lock, draft_place(), text); !w)
    return fail(w.error().code(), "写入草稿失败: " + w.error().text());
  return {};
}

std::optional<std::string> read_draft_text(const storage::OpenedWorkspace& ws) {
  auto r = storage::read_text_if_exists(ws, draft_place());
  if (!r || !*r) return std::nullopt;
  const std::string_view whole = text::without_bom(**r);
  const std::string_view head = text::trim_start(first_line(whole));
  if (!head.starts_with('>') || head.find(kHeaderMark) == std::string_view::npos) return std::string(whole);

  const std::size_t nl = whole.find('\n');
  const std::string_view rest = nl == std::string_view::npos ? std::string_view() : whole.substr(nl + 1);
  std::string out;
  bool first = true;
  for (auto line : text::split_lines(rest)) {
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  // Drops the empty lines left between the header and the content. When the text is all newlines,
  // find gives npos and min makes the erase take everything.
  out.erase(0, std::min(out.find_first_not_of('\n'), out.size()));
  return out;
}

Status clear_draft_file(const storage::WriteLock& lock) {
  // No draft (or none that can be seen): nothing to clear.
  if (!storage::exists(lock.workspace(), draft_place())) return {};
  if (auto removed = storage::remove_file(lock, draft_place()); !removed)
    return fail(removed.error().code(), "清空草稿失败: " + removed.error().detail);
  return {};
}

}  // namespace tesselog::journal
