#include "storage/record_topics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <istream>
#include <streambuf>

#include "storage/faults.h"
#include "storage/inside.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::storage {
namespace {

// What every reader of the map refuses: any value but strings, objects and arrays
// (each reader checks where those stand), and any fault of the text.
struct MapSax {
  using number_integer_t = json::Json::number_integer_t;
  using number_unsigned_t = json::Json::number_unsigned_t;
  using number_float_t = json::Json::number_float_t;
  using string_t = json::Json::string_t;
  using binary_t = json::Json::binary_t;

  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(number_integer_t) { return false; }
  bool number_unsigned(number_unsigned_t) { return false; }
  bool number_float(number_float_t, const string_t&) { return false; }
  bool binary(binary_t&) { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
  // One object at the top; each reader says which arrays it takes.
  bool start_object(std::size_t) { return depth_++ == 0; }
  bool end_object() {
    --depth_;
    return true;
  }

 protected:
  int depth_ = 0;
};

// Reads the map straight from the text in one pass of the strict parser (the same
// grammar as json::parse_document: strict JSON, nothing after the value), without
// building a tree: an object whose values are arrays of strings. Anything else
// stops the parse. With `keep`, only the names it accepts are kept.
class TopicsReader : public MapSax {
 public:
  TopicsReader(RecordTopics& out, const std::function<bool(const std::string&)>* keep) : out_(out), keep_name_(keep) {}

  bool string(string_t& v) {
    if (depth_ != 2) return false;
    if (keep_) topics_.push_back(std::move(v));
    return true;
  }
  bool key(string_t& k) {
    key_ = std::move(k);
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_++ != 1) return false;
    keep_ = !keep_name_ || (*keep_name_)(key_);
    topics_.clear();
    return true;
  }
  bool end_array() {
    --depth_;
    // A later duplicate name replaces the earlier one.
    if (keep_) out_.insert_or_assign(std::move(key_), std::move(topics_));
    topics_ = {};
    return true;
  }

 private:
  RecordTopics& out_;
  const std::function<bool(const std::string&)>* keep_name_;
  bool keep_ = false;
  std::string key_;
  std::vector<std::string> topics_;
};

// Reads a file in large chunks for the parser, which then stops wherever it likes
// without the rest of the file being read.
class FdBuffer : public std::streambuf {
 public:
  explicit FdBuffer(int fd) : fd_(fd), buf_(std::size_t{1} << 16) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    ssize_t n = 0;
    do {
      n = ::read(fd_, buf_.data(), buf_.size());
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return traits_type::eof();
    setg(buf_.data(), buf_.data(), buf_.data() + n);
    return traits_type::to_int_type(*gptr());
  }

 private:
  int fd_;
  std::vector<char> buf_;
};

// Finds one name's topic list in the map and stops the parse there: the entries
// after it are not read. The text before it must be a well-formed part of a map.
class EntryFinder : public MapSax {
 public:
  explicit EntryFinder(const std::string& name) : name_(name) {}

  bool string(string_t& v) {
    if (depth_ != 2) return false;
    if (mine_) topics.push_back(std::move(v));
    return true;
  }
  bool key(string_t& k) {
    mine_ = k == name_;
    return true;
  }
  bool start_array(std::size_t) { return depth_++ == 1; }
  bool end_array() {
    --depth_;
    found = mine_;
    return !found;  // found: stop reading
  }

  bool found = false;
  std::vector<std::string> topics;

 private:
  const std::string& name_;
  bool mine_ = false;
};

// Absent unless the text is a valid map.
std::optional<RecordTopics> parse_record_topics(std::string_view text,
                                               const std::function<bool(const std::string&)>* keep = nullptr) {
  RecordTopics map;
  TopicsReader reader(map, keep);
  bool ok = false;
  try {
    ok = json::Json::sax_parse(text.begin(), text.end(), &reader, json::Json::input_format_t::json, true, false);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return map;
}

// Moves a damaged file aside before it is replaced, so its entries can be recovered.
void set_aside(const std::filesystem::path& root) {
  const auto path = record_topics_path(root);
  auto aside = path;
  aside += ".bad-" + std::to_string(clock::unix_secs(clock::now()));
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  log::get("tesselog_lib::storage::store")
      ->warn("[storage] record_topics.json could not be parsed; moved aside to {}{}", text::path_to_text(aside),
             ec ? " (failed: " + ec.message() + ")" : "");
}

Status write_checked(const std::filesystem::path& root, const RecordTopics& map, bool damaged) {
  if (auto dirs = ensure_system_dirs(root); !dirs) return dirs;
  if (auto allowed = check_workspace_write(system_dir(root)); !allowed) {
    return fail("写入 record_topics.json 失败: " + allowed.error().text());
  }
  auto text = record_topics_text(map);
  if (!text) return fail("写入 record_topics.json 失败: " + StorageError::serialize(text.error()).text());
  if (damaged) set_aside(root);
  if (auto w = write_file_atomic(record_topics_path(root), *text); !w) {
    return fail("写入 record_topics.json 失败: " + w.error().text());
  }
  return {};
}

void append_entry(std::string& out, bool first, const std::string& name, const std::vector<std::string>& topics) {
  out += first ? "\n  " : ",\n  ";
  json::append_quoted(out, name);
  out += ": ";
  if (topics.empty()) {
    out += "[]";
    return;
  }
  out += '[';
  for (std::size_t i = 0; i < topics.size(); ++i) {
    out += i ? ",\n    " : "\n    ";
    json::append_quoted(out, topics[i]);
  }
  out += "\n  ]";
}

// Reads the map in one pass of the strict parser, as TopicsReader does, and writes
// the changed map's text as it goes: each entry as the writer writes it, the changes
// put in their places. Only a file whose names ascend strictly (as the writer
// leaves them) can be edited so; any other stops the pass (`in_order` false).
class TopicsEditor : public MapSax {
 public:
  TopicsEditor(const RecordTopics& changes, const std::function<bool(const std::string&)>& keep, RecordTopics& kept)
      : changes_(changes), next_(changes.begin()), keep_(keep), kept_(kept) {}

  bool string(string_t& v) {
    if (depth_ != 2) return false;
    topics_.push_back(std::move(v));
    return true;
  }
  bool key(string_t& k) {
    if (seen_any_ && !(previous_ < k)) {
      in_order = false;
      return false;
    }
    seen_any_ = true;
    previous_ = k;
    return true;
  }
  bool start_array(std::size_t) {
    if (depth_++ != 1) return false;
    topics_.clear();
    return true;
  }
  bool end_array() {
    --depth_;
    const std::string& name = previous_;
    emit_changes_before(name);
    if (next_ != changes_.end() && next_->first == name) {
      const auto& wanted = next_->second;
      // An empty list removes the entry, even one stored empty (as the whole-map road does).
      changed = changed || wanted != topics_ || wanted.empty();
      if (!wanted.empty()) emit(name, wanted);
      ++next_;
    } else {
      emit(name, topics_);
    }
    return true;
  }

  // The whole text, once the pass has ended well; `changed` is final only then.
  std::string finish() {
    for (; next_ != changes_.end(); ++next_) add(next_->first, next_->second);
    return first_ ? std::string("{}") : std::move(out_) + "\n}";
  }

  bool in_order = true;
  bool changed = false;

 private:
  void emit(const std::string& name, const std::vector<std::string>& topics) {
    if (first_) out_ = "{";
    append_entry(out_, first_, name, topics);
    first_ = false;
    if (keep_(name)) kept_.insert_or_assign(name, topics);
  }
  // A change for a name the file does not hold.
  void add(const std::string& name, const std::vector<std::string>& topics) {
    if (topics.empty()) return;
    changed = true;
    emit(name, topics);
  }
  void emit_changes_before(const std::string& name) {
    for (; next_ != changes_.end() && next_->first < name; ++next_) add(next_->first, next_->second);
  }

  const RecordTopics& changes_;
  RecordTopics::const_iterator next_;
  const std::function<bool(const std::string&)>& keep_;
  RecordTopics& kept_;
  std::string out_;
  bool first_ = true;
  bool seen_any_ = false;
  std::string previous_;
  std::vector<std::string> topics_;
};

// The road through the whole map, for any file the editor cannot take.
RecordTopicsEdit edit_through_map(const std::filesystem::path& root, const RecordTopics& changes,
                                  const std::function<bool(const std::string&)>& keep) {
  RecordTopicsEdit result;
  auto file = read_record_topics_file(root);
  for (const auto& [name, topics] : changes) {
    if (topics.empty()) {
      result.written = file.map.erase(name) > 0 || result.written;
      continue;
    }
    auto [it, added] = file.map.try_emplace(name, topics);
    if (!added && it->second != topics) it->second = topics, added = true;
    result.written = added || result.written;
  }
  if (result.written) {
    result.status = write_checked(root, file.map, file.damaged);
    if (!result.status) {
      result.written = false;
      file = read_record_topics_file(root);
    }
  }
  for (auto& [name, topics] : file.map) {
    if (keep(name)) result.kept.emplace(name, std::move(topics));
  }
  return result;
}

}  // namespace

RecordTopicsEdit edit_record_topics(const std::filesystem::path& root, const RecordTopics& changes,
                                    const std::function<bool(const std::string&)>& keep) {
  // No separate UTF-8 check: the parser refuses any other text inside strings, and
  // outside them takes nothing but ASCII.
  auto text = read_file_if_exists(record_topics_path(root));
  if (!text || !text->has_value()) return edit_through_map(root, changes, keep);
  RecordTopicsEdit result;
  TopicsEditor editor(changes, keep, result.kept);
  bool ok = false;
  try {
    ok = json::Json::sax_parse((*text)->begin(), (*text)->end(), &editor, json::Json::input_format_t::json, true,
                               false);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok || !editor.in_order) return edit_through_map(root, changes, keep);
  std::string updated;
  try {
    updated = editor.finish();
  } catch (const std::exception& e) {  // a name or topic that is not UTF-8
    auto held = edit_through_map(root, {}, keep);  // what the file holds
    held.status = fail("写入 record_topics.json 失败: " + StorageError::serialize(e.what()).text());
    return held;
  }
  if (!editor.changed) return result;
  (*text)->clear();
  (*text)->shrink_to_fit();
  if (auto w = write_file_atomic(record_topics_path(root), updated); !w) {
    auto held = edit_through_map(root, {}, keep);
    held.status = fail("写入 record_topics.json 失败: " + w.error().text());
    return held;
  }
  result.written = true;
  return result;
}

RecordTopicsFile read_record_topics_file(const std::filesystem::path& root) {
  auto text = read_text_if_exists(record_topics_path(root));
  if (!text) return {{}, true};
  if (!text->has_value()) return {};
  auto map = parse_record_topics(**text);
  if (!map) return {{}, true};
  return {std::move(*map), false};
}

RecordTopics read_record_topics(const std::filesystem::path& root) { return read_record_topics_file(root).map; }

std::vector<std::string> read_topics_of_record(const std::filesystem::path& root, const std::string& filename) {
  const auto path = record_topics_path(root);
  if (faults::armed() && faults::read_fault(path) != 0) [[unlikely]] return {};
  if (const auto at = workspace_root_of(path); at && !check_read_file(*at, path)) return {};
  // Non-blocking, so a named pipe in the file's place cannot hold the caller.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > kMaxDataFileBytes) {
    ::close(fd);
    return {};
  }
  FdBuffer buffer(fd);
  std::istream in(&buffer);
  EntryFinder finder(filename);
  try {
    (void)json::Json::sax_parse(in, &finder, json::Json::input_format_t::json, true, false);
  } catch (const std::exception&) {
  }
  ::close(fd);
  return finder.found ? std::move(finder.topics) : std::vector<std::string>{};
}

RecordTopics read_record_topics_of(const std::filesystem::path& root,
                                   const std::function<bool(const std::string&)>& keep) {
  auto text = read_text_if_exists(record_topics_path(root));
  if (!text || !text->has_value()) return {};
  return parse_record_topics(**text, &keep).value_or(RecordTopics{});
}

Result<std::string> record_topics_text(const RecordTopics& map) {
  if (map.empty()) return std::string("{}");
  std::string out = "{";
  try {
    bool first = true;
    for (const auto& [name, topics] : map) {
      append_entry(out, first, name, topics);
      first = false;
    }
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  out += "\n}";
  return out;
}

Status write_record_topics(const std::filesystem::path& root, const RecordTopics& map) {
  return write_checked(root, map, read_record_topics_file(root).damaged);
}

Status write_record_topics_file(const std::filesystem::path& root, const RecordTopicsFile& file) {
  return write_checked(root, file.map, file.damaged);
}

Result<bool> update_record_topics(const std::filesystem::path& root, const std::string& filename,
                                  const std::vector<std::string>& topics) {
  auto edit = edit_record_topics(root, {{filename, topics}}, [](const std::string&) { return false; });
  if (!edit.status) return fail(edit.status.error());
  return edit.written;
}

}  // namespace tesselog::storage

