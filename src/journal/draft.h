// The draft: one free-text note, `.system/draft.md`, kept as
// "> 未整理草稿，创建于 {stamp}\n\n{content}". The stamp says when the draft was begun,
// so a rewrite keeps the stamp of the file it replaces.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "storage/inside.h"
#include "storage/lock.h"
#include "util/result.h"

namespace tesselog::journal {

namespace fs = std::filesystem;

// The current local time as "%Y-%m-%d %H:%M".
std::string format_draft_timestamp();

// The stamp an existing draft's first line carries after "创建于 " (digits, blanks,
// "-" and ":" only, trimmed), or absent when there is none.
std::optional<std::string> draft_stamp_of(std::string_view draft_text);

// The draft is reached by the workspace value (storage/places.h): the opened
// workspace to read it, the held write lock to change it, on any thread.

// Writes the draft with the old stamp, or a new one when the old file has none.
// Errors: the `.system` folder error, or "写入草稿失败: {storage error}".
Status write_draft_text(const storage::WriteLock& lock, std::string_view content);

// The draft's content without its header line and the blank lines behind it; the
// whole text when the first line is no header; absent when there is no readable draft.
std::optional<std::string> read_draft_text(const storage::OpenedWorkspace& ws);

// Removes the draft; a missing draft is no error. Error: "清空草稿失败: {io error}".
Status clear_draft_file(const storage::WriteLock& lock);

}  // namespace tesselog::journal
