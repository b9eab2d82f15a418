#include "storage/record_topics.h"

#include "storage/store.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::storage {
namespace {

// Empty when the text is a valid map; a later duplicate key replaces the earlier one.
std::optional<RecordTopics> parse_record_topics(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc || !doc->value.is_object()) return std::nullopt;
  auto map = json::decode<RecordTopics>(json::Value(doc->value, &doc->pos));
  if (!map) return std::nullopt;
  return std::move(*map);
}

// A file that is there but unreadable as a map is set aside before it is replaced.
void set_aside_if_damaged(const std::filesystem::path& root) {
  const auto path = record_topics_path(root);
  auto text = read_text_if_exists(path);
  if (text && !text->has_value()) return;
  if (text && parse_record_topics(**text)) return;
  auto aside = path;
  aside += ".bad-" + std::to_string(clock::unix_secs(clock::now()));
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  log::get("tesselog_lib::storage::store")
      ->warn("[storage] record_topics.json could not be parsed; moved aside to {}{}", text::path_to_text(aside),
             ec ? " (failed: " + ec.message() + ")" : "");
}

}  // namespace

RecordTopics read_record_topics(const std::filesystem::path& root) {
  auto text = read_text_if_exists(record_topics_path(root));
  if (!text || !text->has_value()) return {};
  return parse_record_topics(**text).value_or(RecordTopics{});
}

Status write_record_topics(const std::filesystem::path& root, const RecordTopics& map) {
  if (auto dirs = ensure_system_dirs(root); !dirs) return dirs;
  json::Json value = json::Json::object();
  for (const auto& [name, topics] : map) value[name] = topics;
  auto text = json::dump_pretty(value);
  if (!text) return fail("写入 record_topics.json 失败: " + StorageError::serialize(text.error()).text());
  set_aside_if_damaged(root);
  if (auto w = write_file_atomic(record_topics_path(root), *text); !w) {
    return fail("写入 record_topics.json 失败: " + w.error().text());
  }
  return {};
}

Result<bool> update_record_topics(const std::filesystem::path& root, const std::string& filename,
                                  const std::vector<std::string>& topics) {
  auto map = read_record_topics(root);
  if (topics.empty()) {
    if (map.erase(filename) == 0) return false;
  } else {
    auto it = map.find(filename);
    if (it != map.end() && it->second == topics) return false;
    map[filename] = topics;
  }
  if (auto w = write_record_topics(root, map); !w) return fail(w.error());
  return true;
}

}  // namespace tesselog::storage

