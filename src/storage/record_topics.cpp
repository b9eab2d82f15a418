#include "storage/record_topics.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <istream>
#include <streambuf>

#include "storage/faults.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::storage {
namespace {

// Reads the map straight from the text in one pass of the strict parser (the same
// grammar as json::parse_document: strict JSON, nothing after the value), without
// building a tree: an object whose values are arrays of strings. Anything else
// stops the parse. With `keep`, only the names it accepts are kept.
class TopicsReader {
 public:
  using number_integer_t = json::Json::number_integer_t;
  using number_unsigned_t = json::Json::number_unsigned_t;
  using number_float_t = json::Json::number_float_t;
  using string_t = json::Json::string_t;
  using binary_t = json::Json::binary_t;

  TopicsReader(RecordTopics& out, const std::function<bool(const std::string&)>* keep) : out_(out), keep_name_(keep) {}

  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(number_integer_t) { return false; }
  bool number_unsigned(number_unsigned_t) { return false; }
  bool number_float(number_float_t, const string_t&) { return false; }
  bool binary(binary_t&) { return false; }
  bool string(string_t& v) {
    if (depth_ != 2) return false;
    if (keep_) topics_.push_back(std::move(v));
    return true;
  }
  bool start_object(std::size_t) { return depth_++ == 0; }
  bool end_object() {
    --depth_;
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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  RecordTopics& out_;
  const std::function<bool(const std::string&)>* keep_name_;
  int depth_ = 0;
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
class EntryFinder {
 public:
  using number_integer_t = json::Json::number_integer_t;
  using number_unsigned_t = json::Json::number_unsigned_t;
  using number_float_t = json::Json::number_float_t;
  using string_t = json::Json::string_t;
  using binary_t = json::Json::binary_t;

  explicit EntryFinder(const std::string& name) : name_(name) {}

  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(number_integer_t) { return false; }
  bool number_unsigned(number_unsigned_t) { return false; }
  bool number_float(number_float_t, const string_t&) { return false; }
  bool binary(binary_t&) { return false; }
  bool string(string_t& v) {
    if (depth_ != 2) return false;
    if (mine_) topics.push_back(std::move(v));
    return true;
  }
  bool start_object(std::size_t) { return depth_++ == 0; }
  bool end_object() {
    --depth_;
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
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  bool found = false;
  std::vector<std::string> topics;

 private:
  const std::string& name_;
  int depth_ = 0;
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

// Appends a JSON string as the data-file writer writes it: `"`, `\` and the control
// characters escaped (\b \f \n \r \t, else \u00xx), everything else as it is. Text
// that is not UTF-8 goes through the writer itself, which refuses it.
void append_quoted(std::string& out, const std::string& s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t mark = out.size();
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const std::size_t at = i;
      if (!text::next_code_point(s, i)) {
        out.resize(mark);
        out += json::Json(s).dump(-1, ' ', false, json::Json::error_handler_t::strict);  // throws
        return;
      }
      out.append(s, at, i - at);
      continue;
    }
    ++i;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c <= 0x1F) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

Status write_checked(const std::filesystem::path& root, const RecordTopics& map, bool damaged) {
  if (auto dirs = ensure_system_dirs(root); !dirs) return dirs;
  auto text = record_topics_text(map);
  if (!text) return fail("写入 record_topics.json 失败: " + StorageError::serialize(text.error()).text());
  if (damaged) set_aside(root);
  if (auto w = write_file_atomic(record_topics_path(root), *text); !w) {
    return fail("写入 record_topics.json 失败: " + w.error().text());
  }
  return {};
}

}  // namespace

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
      out += first ? "\n  " : ",\n  ";
      first = false;
      append_quoted(out, name);
      out += ": ";
      if (topics.empty()) {
        out += "[]";
        continue;
      }
      out += '[';
      for (std::size_t i = 0; i < topics.size(); ++i) {
        out += i ? ",\n    " : "\n    ";
        append_quoted(out, topics[i]);
      }
      out += "\n  ]";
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
  auto file = read_record_topics_file(root);
  auto& map = file.map;
  if (topics.empty()) {
    if (map.erase(filename) == 0) return false;
  } else {
    auto it = map.find(filename);
    if (it != map.end() && it->second == topics) return false;
    map[filename] = topics;
  }
  if (auto w = write_record_topics_file(root, file); !w) return fail(w.error());
  return true;
}

}  // namespace tesselog::storage

