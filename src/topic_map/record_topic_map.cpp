#include "topic_map/record_topic_map.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <simdjson.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "storage/disk.h"
#include "storage/store.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::topic_map {

using storage::check_workspace_write;
using storage::ensure_system_dirs;
using storage::ReadableFile;
using storage::record_topics_path;
using storage::set_aside;
using storage::system_dir;

namespace {

namespace dom = simdjson::dom;

constexpr std::string_view kWriteFailed = "写入 record_topics.json 失败: ";
// Bytes of text handed to the file at a time: a large archive's map is never whole
// in memory a second time, as text.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// Bytes the search reads at a time: two pages.
constexpr std::size_t kSearchWindow = 8192;
// Files up to this size are read whole: that costs little more than a search.
constexpr std::uint64_t kSearchAbove = std::uint64_t{64} << 10;

// Which names a read keeps (every name without one).
using NameFilter = std::function<bool(std::string_view)>;

// ---- the reader ----

// The file as it stands: missing, damaged (unreadable, or not an object whose values
// are arrays of strings), or a map, its entries in the file's order. The one reader
// of the file: every read and every edit starts here. The text is parsed whole and
// checked in one validated pass (strict JSON, UTF-8, nothing after the object), as
// the strict reader would check it; a later duplicate name replaces an earlier one.
class StoredMap {
 public:
  explicit StoredMap(const std::filesystem::path& root)
      : StoredMap(storage::read_file_if_exists(record_topics_path(root))) {}
  // The same for the file's bytes as read_file_if_exists answered them.
  explicit StoredMap(storage::StorageResult<std::optional<std::string>> read) {
    if (!read) {
      state_ = State::Damaged;
      return;
    }
    if (!read->has_value()) return;
    text_ = std::move(**read);
    state_ = parse() ? State::Map : State::Damaged;
  }
  StoredMap(const StoredMap&) = delete;
  StoredMap& operator=(const StoredMap&) = delete;

  bool is_map() const { return state_ == State::Map; }
  bool damaged() const { return state_ == State::Damaged; }
  // Whether the names stand in strictly ascending byte order (so none twice), as the
  // writer leaves them: the entries can then be taken one by one as they come.
  bool ascending() const { return ascending_; }

  // Each entry in the file's order: visit(name, topics), the topics a dom::array of strings.
  template <class Visit>
  void for_each(const Visit& visit) const {
    if (!is_map()) return;
    for (const dom::key_value_pair field : entries_) visit(field.key, field.value.get_array().value_unsafe());
  }

 private:
  enum class State { Missing, Damaged, Map };

  bool parse() {
    std::string_view text = text_;
    const bool padded = text_.capacity() - text_.size() >= simdjson::SIMDJSON_PADDING;
    // The strict reader passes over a byte-order mark before the object.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // A NUL byte is never valid JSON text, and simdjson may stop at one.
    if (std::memchr(text.data(), '\0', text.size())) return false;
    dom::element root;
    if (parser_.parse(text.data(), text.size(), !padded).get(root)) return false;
    if (root.get(entries_)) return false;
    std::string_view previous;
    bool first = true;
    for (const dom::key_value_pair field : entries_) {
      dom::array topics;
      if (field.value.get(topics)) return false;
      for (const dom::element topic : topics) {
        if (!topic.is_string()) return false;
      }
      if (!first && !(previous < field.key)) ascending_ = false;
      previous = field.key;
      first = false;
    }
    return true;
  }

  State state_ = State::Missing;
  std::string text_;
  dom::parser parser_;
  dom::object entries_;
  bool ascending_ = true;
};

std::string_view text_of(const dom::element& topic) { return topic.get_string().value_unsafe(); }

std::vector<std::string> topic_list(const dom::array& topics) {
  std::vector<std::string> out;
  for (const dom::element topic : topics) out.emplace_back(text_of(topic));
  return out;
}

bool same_list(const std::vector<std::string>& list, const dom::array& stored) {
  std::size_t i = 0;
  for (const dom::element topic : stored) {
    if (i == list.size() || list[i] != text_of(topic)) return false;
    ++i;
  }
  return i == list.size();
}

// The entries of the names `keep` takes (all without it), as a map.
RecordTopics map_of(const StoredMap& stored, const NameFilter* keep) {
  RecordTopics out;
  stored.for_each([&](std::string_view name, const dom::array& topics) {
    if (keep && !(*keep)(name)) return;
    if (stored.ascending()) {
      out.emplace_hint(out.end(), name, topic_list(topics));
    } else {
      out.insert_or_assign(std::string(name), topic_list(topics));
    }
  });
  return out;
}

RecordTopicsFile read_map(const std::filesystem::path& root, const NameFilter* keep) {
  const StoredMap stored(root);
  return {map_of(stored, keep), stored.damaged()};
}

// A NameFilter taking the names of a list. It is asked most often in ascending
// order (as the entries of a map in order come), so each answer steps on from where
// the last one stopped: one compare a name, where a hash of each would cost a tenth
// of an edit's pass. A name asked out of order is looked up afresh.
NameFilter filter_of_names(const std::vector<std::string>& names) {
  std::vector<std::string_view> sorted(names.begin(), names.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return [sorted = std::move(sorted), at = std::size_t{0}](std::string_view name) mutable {
    if (at > 0 && name <= sorted[at - 1]) at = std::lower_bound(sorted.begin(), sorted.end(), name) - sorted.begin();
    while (at < sorted.size() && sorted[at] < name) ++at;
    return at < sorted.size() && sorted[at] == name;
  };
}

// A filter of the public kind (on a std::string) as a NameFilter.
NameFilter filter_of(const std::function<bool(const std::string&)>& keep) {
  return [&keep, name = std::string()](std::string_view n) mutable {
    name.assign(n);
    return keep(name);
  };
}

// Whether `a` sorts before `b` by their bytes (as std::string_view's < does), eight
// bytes at a time: names of one map share long beginnings.
[[gnu::always_inline]] inline bool bytes_less(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x = 0;
      std::uint64_t y = 0;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y);
    }
  }
  for (; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
  }
  return a.size() < b.size();
}

// ---- fast paths over the text in the writer's form ----
//
// Some commands must not parse the whole map at every call; each keeps a pass of its
// own over the text as the writer leaves it, checked against the reader and the
// writer by the tests:
// - the search for some names (named(), topics_of(), holds()): tesselog_bench
//   rows read_record, list_records_by_date, get_daily_stat and save_record (edit)
//   read a few pages of the map instead of all of it;
// - the rename (rename()): tesselog_bench row rename_topic, whose figures at 100k
//   (instructions against 10k, peak memory, time against its floor) hold only with a
//   pass that rewrites the renamed strings in place;
// - the edit (edit(), edit_of(), update()): tesselog_bench rows
//   link_records_to_topic, save_record (edit, topics changed) and delete_record,
//   which change one or two entries of the map and cost a third more (in
//   instructions, at 100k) when the map is parsed whole and every entry written
//   anew than with a pass that copies the untouched entries as they stand.
// Any text the pass does not take goes to the one reader and the one writer.

// The text as the writer leaves it ("{}", or "{", each entry on its own lines with
// the names strictly ascending, "\n}"), read without the JSON parser: one pass that
// checks every byte the parser would (the text is already known to be UTF-8), so a
// text it takes is a valid map without duplicate names and reads as the parser would
// read it. Any other text (other spacing, names out of order or repeated, damage)
// is refused, and the caller takes the reader's road.
class WrittenForm {
 public:
  explicit WrittenForm(std::string_view text, std::size_t at = 0) : text_(text), at_(at) {}

  // Visits every string in order, names and topics: whether it is a name, where it
  // lies (from its opening quote to just past its closing one) and its value (a view
  // of the text, or, for a string with an escape, of its decoded copy, valid until the
  // next string). False when the text is not in the written form (strings visited
  // before the fault are not taken back).
  template <class Visit>
  bool walk_strings(const Visit& visit) {
    return walk([&](std::size_t begin, std::size_t end, std::string_view name) { visit(true, begin, end, name); },
                [&](std::size_t begin, std::size_t end, std::string_view topic) { visit(false, begin, end, topic); },
                [](std::size_t, std::size_t) {});
  }

  // Visits every entry in order: visit(name, topics, begin, end, as_written), where
  // [begin, end) runs from the name's opening quote to just past its list's "]",
  // `topics` are views of the topics' values (a string with an escape decoded into a
  // copy; name and topics valid until the next entry), and `as_written` says whether
  // every string of the entry stands as the writer writes it (an escape can be
  // spelled more ways than one). False when the text is not in the written form
  // (entries visited before the fault are not taken back).
  template <class Visit>
  bool walk_entries(const Visit& visit) {
    std::string quoted;
    std::deque<std::string> copies;  // the decoded topics of this entry (stable while it grows)
    std::vector<std::string_view> topics;
    std::string_view name;
    std::size_t used = 0;
    bool as_written = true;
    // Whether the string just read, with an escape, is spelled as the writer spells it.
    const auto as_the_writer_writes = [&](std::size_t begin, std::size_t end, std::string_view value) {
      quoted.clear();
      json::append_quoted(quoted, value);
      return quoted == text_.substr(begin, end - begin);
    };
    return walk(
        [&](std::size_t begin, std::size_t end, std::string_view value) {
          name = value;
          as_written = !escaped_ || as_the_writer_writes(begin, end, value);
          topics.clear();
          used = 0;
        },
        [&](std::size_t begin, std::size_t end, std::string_view value) {
          if (escaped_) {
            as_written = as_written && as_the_writer_writes(begin, end, value);
            if (used == copies.size()) copies.emplace_back();
            copies[used].assign(value);
            value = copies[used++];
          }
          topics.push_back(value);
        },
        [&](std::size_t begin, std::size_t end) { visit(name, std::as_const(topics), begin, end, as_written); });
  }

  // One entry from the cursor (its name's opening quote) to just past its list,
  // its topics decoded when `decode`.
  bool entry(std::string& name, std::vector<std::string>& topics, bool decode) {
    std::string topic;
    return string(name, true) && list(topics, topic, decode);
  }

  // Takes `s` at the cursor.
  bool literal(std::string_view s) {
    if (text_.compare(at_, s.size(), s) != 0) {
      ran_out_ = ran_out_ || at_ + s.size() > text_.size();
      return false;
    }
    at_ += s.size();
    return true;
  }

  std::size_t at() const { return at_; }
  // Whether a refusal came from the text ending early (a window of a longer file).
  bool ran_out() const { return ran_out_; }

 private:
  // One of the short literals of the form at the cursor, compared in place: a
  // compare of a size known here is a load or two, no call.
  template <std::size_t N>
  bool lit(const char (&s)[N]) {
    static_assert(N >= 2);
    if (text_.size() - at_ < N - 1 || std::memcmp(text_.data() + at_, s, N - 1) != 0) return false;
    at_ += N - 1;
    return true;
  }

  // The one pass over the written form: on_name(begin, end, value) for each name
  // (checked to come after the one before), on_topic(begin, end, value) for each of
  // its topics, then on_entry(begin, end) for the whole entry, where [begin, end) is
  // where a string or the entry lies. A name's value stays valid until the next
  // name, a topic's until the next string; `escaped_` says whether the string just
  // read had an escape.
  template <class OnName, class OnTopic, class OnEntry>
  [[gnu::always_inline]] bool walk(OnName&& on_name, OnTopic&& on_topic, OnEntry&& on_entry) {
    if (text_ == "{}") return true;
    if (!lit("{")) return false;
    std::string previous_copy;  // the previous name when it had an escape (else a view of the text)
    std::string_view previous;
    std::string decoded;
    std::string_view value;
    for (bool first = true;; first = false) {
      if (!first && lit("\n}")) return at_ == text_.size();
      if (!(first ? lit("\n  ") : lit(",\n  "))) return false;
      const std::size_t begin = at_;
      if (!string_view_at(value, decoded)) return false;
      if (!first && !bytes_less(previous, value)) return false;
      if (escaped_) {
        previous_copy = decoded;
        previous = previous_copy;
      } else {
        previous = value;
      }
      on_name(begin, at_, previous);
      if (!lit(": [")) return false;
      if (!lit("]")) {
        for (bool first_topic = true; first_topic || !lit("\n  ]"); first_topic = false) {
          if (!(first_topic ? lit("\n    ") : lit(",\n    "))) return false;
          const std::size_t topic_begin = at_;
          if (!string_view_at(value, decoded)) return false;
          on_topic(topic_begin, at_, value);
        }
      }
      on_entry(begin, at_);
    }
  }

  // ": [" and the list of topics after a name, to just past its "]".
  bool list(std::vector<std::string>& topics, std::string& topic, bool decode) {
    if (!literal(": [")) return false;
    topics.clear();
    if (literal("]")) return true;
    for (bool first_topic = true; first_topic || !literal("\n  ]"); first_topic = false) {
      if (!literal(first_topic ? "\n    " : ",\n    ") || !string(topic, decode)) return false;
      if (decode) topics.push_back(topic);
    }
    return true;
  }

  // A JSON string at the cursor as a view of the text, or, when it holds an escape,
  // of its value decoded into `decoded`. Inlined into each pass that calls it, as are
  // next_special() and bytes_less(): a call per string costs the rename's pass a
  // tenth more.
  [[gnu::always_inline]] bool string_view_at(std::string_view& value, std::string& decoded) {
    const std::size_t start = at_;
    // The usual string, without an escape: its view at once.
    if (start < text_.size() && text_[start] == '"') {
      const std::size_t close = next_special(start + 1);
      if (close < text_.size() && text_[close] == '"') {
        value = std::string_view(text_.data() + start + 1, close - start - 1);
        at_ = close + 1;
        escaped_ = false;
        return true;
      }
    }
    if (!string(decoded, false)) return false;
    if (!escaped_) {
      value = text_.substr(start + 1, at_ - start - 2);
      return true;
    }
    at_ = start;
    if (!string(decoded, true)) return false;
    value = decoded;
    return true;
  }

  // A JSON string at the cursor, into `into` when `decode`. Bytes below 0x20 are
  // refused as the parser refuses them; a string with an escape is handed to the
  // parser, which checks and decodes it.
  bool string(std::string& into, bool decode) {
    if (at_ >= text_.size()) {
      ran_out_ = true;
      return false;
    }
    if (text_[at_] != '"') return false;
    const std::size_t start = at_ + 1;
    bool escaped = false;
    std::size_t i = start;
    for (;; ++i) {
      i = next_special(i);
      if (i >= text_.size()) {
        ran_out_ = true;
        return false;
      }
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '"') break;
      if (c < 0x20) return false;
      escaped = true;  // a backslash: the byte after it cannot end the string
      ++i;
    }
    at_ = i + 1;
    escaped_ = escaped;
    if (!escaped) {
      if (decode) into.assign(text_.data() + start, i - start);
      return true;
    }
    const auto value = json::Json::parse(text_.substr(start - 1, i + 2 - start), nullptr, false);
    if (!value.is_string()) return false;
    if (decode) into = value.get_ref<const std::string&>();
    return true;
  }

  // The first byte from `i` on that is a quote, a backslash or below 0x20 (or the
  // end): sixteen bytes at a time where the processor compares them at once, then
  // eight at a time in a word (one of its bytes, XORed with the quote or the
  // backslash, is zero, or is below 0x20 itself; the lowest such byte is exact, as a
  // borrow only runs upwards), then byte by byte.
  [[gnu::always_inline]] std::size_t next_special(std::size_t i) const {
    const char* const p = text_.data();
    const std::size_t n = text_.size();
#if defined(__SSE2__)
    const __m128i quote16 = _mm_set1_epi8('"');
    const __m128i backslash16 = _mm_set1_epi8('\\');
    const __m128i below16 = _mm_set1_epi8(0x1F);
    for (; i + 16 <= n; i += 16) {
      const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      // A byte is below 0x20 when its unsigned minimum with 0x1F is itself.
      const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, quote16), _mm_cmpeq_epi8(x, backslash16)),
                                       _mm_cmpeq_epi8(_mm_min_epu8(x, below16), x));
      if (const int mask = _mm_movemask_epi8(hit)) return i + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x = 0;
      std::memcpy(&x, p + i, 8);
      const std::uint64_t quote = x ^ (kOnes * '"');
      const std::uint64_t backslash = x ^ (kOnes * '\\');
      const std::uint64_t hit =
          (((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) | ((x - kOnes * 0x20) & ~x)) & kHighs;
      if (!hit) continue;
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<std::size_t>(std::countr_zero(hit)) / 8;
      } else {
        break;  // the byte loop below finds it
      }
    }
    for (; i < n; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      if (c == '"' || c == '\\' || c < 0x20) return i;
    }
    return i;
  }

  std::string_view text_;
  std::size_t at_ = 0;
  bool ran_out_ = false;
  bool escaped_ = false;  // whether the last string read held an escape
};

// Bytes of a file, read a window at a time: a search over the sorted map touches
// a few pages of it, not the whole file.
class Windows {
 public:
  Windows(ReadableFile& file, std::size_t window) : file_(file), size_(file.size()), window_(window) {}

  std::uint64_t size() const { return size_; }

  // The bytes from `offset` on: at least `length` of them unless the file ends
  // first. Absent when the file cannot be read.
  std::optional<std::string_view> at(std::uint64_t offset, std::size_t length) {
    if (offset > size_) return std::string_view();
    const std::uint64_t end = std::min<std::uint64_t>(size_, offset + length);
    if (offset < base_ || end > base_ + buffer_.size()) {
      // Whole windows around the bytes asked for.
      const std::uint64_t from = offset - offset % window_;
      const std::uint64_t until = std::min(size_, std::max(end + (window_ - end % window_) % window_, from + window_));
      buffer_.clear();
      base_ = from;
      if (file_.read_at(from, static_cast<std::size_t>(until - from), buffer_) || buffer_.size() != until - from) {
        buffer_.clear();
        return std::nullopt;
      }
    }
    return std::string_view(buffer_).substr(static_cast<std::size_t>(offset - base_));
  }

  std::size_t window() const { return window_; }

 private:
  ReadableFile& file_;
  const std::uint64_t size_;
  const std::size_t window_;
  std::uint64_t base_ = 0;
  std::string buffer_;
};

// The look-up of names in a file in the written form without reading all of it:
// the names sort as the entries do, so each is found by a binary search over the
// file's entry lines (a line that begins with exactly two spaces and a quote is one
// in that form: a name or topic holds no line break, a topic line begins with four
// spaces), or, when it lies a few entries after the last one found, by stepping on.
//
// What it checks, so as to answer as the reader of the whole file does: the file
// begins "{\n  \"" and ends "]\n}" (or is "{}"); every entry it reads is whole, in
// the form, UTF-8, and followed by ",\n  " or by the end "\n}"; the names it reads
// ascend along its path; and a found entry's neighbours sort before and after it
// (so a duplicate of it, which would sort beside it, is seen). Any miss hands the
// file to the reader of the whole map. What it cannot see without reading the rest
// is damage elsewhere in the file: there it answers the entries it found where the
// whole-map reader, refusing the whole file, answers none.
class SortedSearch {
 public:
  explicit SortedSearch(Windows& w) : w_(w) {}

  enum class Outcome { Found, Absent, NotInForm };

  // Whether the file has the written form's first and last bytes; an empty map
  // ("{}") holds nothing.
  bool open() {
    if (w_.size() == 2) {
      const auto all = w_.at(0, 2);
      empty_ = all && *all == "{}";
      return empty_;
    }
    if (w_.size() < 8) return false;
    const auto head = w_.at(0, 5);
    if (!head || head->substr(0, 5) != "{\n  \"") return false;
    const auto tail = w_.at(w_.size() - 3, 3);
    return tail && *tail == "]\n}";
  }

  // After a find: where the entry found begins (its name's quote), or, after an
  // absent name, where the first entry past it begins (the file's size when none).
  std::uint64_t place() const { return found_ ? lo_start_ : lo_; }
  // After a find that found its entry: where the next entry begins (the file's size
  // after the last).
  std::uint64_t next() const { return lo_; }

  // Looks `name` up; names must come in ascending order, each after the last.
  Outcome find(const std::string& name, std::vector<std::string>& topics) {
    found_ = false;
    if (empty_) return Outcome::Absent;
    // Step on from the last place while the name is near.
    for (int step = 0; step < kSteps && lo_ < w_.size(); ++step) {
      Entry e;
      if (!read_entry(lo_, e, true)) return Outcome::NotInForm;
      if (lo_name_ && !(*lo_name_ < e.name)) return Outcome::NotInForm;
      if (e.name == name) return found(lo_, std::move(e), true, true, topics);
      if (name < e.name) return absent();  // lo_name_ < name < e.name, side by side
      lo_start_ = lo_;
      lo_ = e.next;
      lo_name_ = std::move(e.name);
    }
    // Else halve [lo_, hi): lo_ is an entry's start with lo_name_ the name just before it.
    std::uint64_t hi = w_.size();
    std::optional<std::string> hi_name;
    while (lo_ < hi) {
      const std::uint64_t mid = lo_ + (hi - lo_) / 2;
      std::uint64_t start = 0;
      if (!entry_start_from(mid, hi, start)) return Outcome::NotInForm;
      if (start >= hi) {
        hi = mid;
        continue;
      }
      Entry e;
      if (!read_entry(start, e, false)) return Outcome::NotInForm;
      if ((lo_name_ && !(*lo_name_ < e.name)) || (hi_name && !(e.name < *hi_name))) return Outcome::NotInForm;
      if (e.name == name) {
        if (hi_name && e.next == hi) next_name_ = hi_name;  // the next entry was read already
        return found(start, std::move(e), start == lo_, false, topics);
      }
      if (e.name < name) {
        lo_start_ = start;
        lo_ = e.next;
        lo_name_ = std::move(e.name);
      } else {
        hi = start;
        hi_name = std::move(e.name);
      }
    }
    return absent();
  }

 private:
  static constexpr int kSteps = 8;

  struct Entry {
    std::string name;
    std::vector<std::string> topics;
    std::uint64_t next = 0;  // where the next entry starts, or the file's size after the last
  };

  // The entry whose name's quote is at `start`, with what follows it.
  bool read_entry(std::uint64_t start, Entry& e, bool decode) {
    for (std::size_t length = w_.window();; length *= 4) {
      const auto bytes = w_.at(start, length);
      if (!bytes) return false;
      WrittenForm form(*bytes);
      bool whole = form.entry(e.name, e.topics, decode);
      if (whole) {
        const std::size_t end = form.at();
        if (form.literal(",\n  \"")) {
          e.next = start + form.at() - 1;
        } else if (form.literal("\n}") && start + form.at() == w_.size()) {
          e.next = w_.size();
        } else {
          whole = false;
        }
        if (whole) return simdjson::validate_utf8(bytes->data(), end);
      }
      if (!form.ran_out() || start + bytes->size() >= w_.size()) return false;
    }
  }

  // The start of the first entry line at or after `from` and before `hi` (`hi`
  // when there is none there).
  bool entry_start_from(std::uint64_t from, std::uint64_t hi, std::uint64_t& start) {
    constexpr std::string_view kLine = "\n  \"";
    std::uint64_t at = from - (kLine.size() - 1);  // from > 4: the first entry starts at 4
    while (at < hi) {
      const auto bytes = w_.at(at, std::max<std::size_t>(w_.window(), 64));
      if (!bytes) return false;
      const auto hit = bytes->find(kLine);
      if (hit != std::string_view::npos) {
        start = std::min<std::uint64_t>(hi, at + hit + kLine.size() - 1);
        return true;
      }
      if (at + bytes->size() >= w_.size()) break;
      at += bytes->size() - (kLine.size() - 1);
    }
    start = hi;
    return true;
  }

  // The entry before the one at `start` (which is not the first), checked to end
  // where that one begins.
  bool previous_name(std::uint64_t start, std::string& name) {
    constexpr std::string_view kLine = "\n  \"";
    for (std::size_t length = w_.window();; length *= 4) {
      const std::uint64_t from = start > length ? start - length : 0;
      const auto bytes = w_.at(from, static_cast<std::size_t>(start - from));
      if (!bytes) return false;
      const std::string_view before = bytes->substr(0, static_cast<std::size_t>(start - from));
      if (before.size() < 4 + kLine.size() && from > 0) continue;
      if (!before.ends_with(",\n  ")) return false;
      const auto hit = before.substr(0, before.size() - 4).rfind(kLine);
      if (hit != std::string_view::npos) {
        Entry e;
        if (!read_entry(from + hit + kLine.size() - 1, e, false) || e.next != start) return false;
        name = std::move(e.name);
        return true;
      }
      if (from == 0) return false;
    }
  }

  // A name found missing between the entry before lo_ and the one at lo_: those two
  // are side by side and in order; so must be the one before them and the one after
  // (a name swapped with its neighbour sits there).
  Outcome absent() {
    if (lo_name_ && lo_start_ != 4) {
      std::string before;
      if (!previous_name(lo_start_, before) || !(before < *lo_name_)) return Outcome::NotInForm;
    }
    if (lo_ < w_.size()) {
      Entry at, after;
      if (!read_entry(lo_, at, false) || (lo_name_ && !(*lo_name_ < at.name))) return Outcome::NotInForm;
      if (at.next < w_.size() && (!read_entry(at.next, after, false) || !(at.name < after.name))) {
        return Outcome::NotInForm;
      }
    }
    return Outcome::Absent;
  }

  // Checks the found entry's neighbours and moves on past it.
  Outcome found(std::uint64_t start, Entry e, bool previous_known, bool decoded, std::vector<std::string>& topics) {
    if (!previous_known && start != 4) {
      std::string before;
      if (!previous_name(start, before) || !(before < e.name)) return Outcome::NotInForm;
    }
    if (e.next < w_.size()) {
      if (!next_name_) {
        Entry after;
        if (!read_entry(e.next, after, false)) return Outcome::NotInForm;
        next_name_ = std::move(after.name);
      }
      if (!(e.name < *next_name_)) return Outcome::NotInForm;
    }
    next_name_.reset();
    if (!decoded) {  // a binary search reads names only
      Entry again;
      if (!read_entry(start, again, true)) return Outcome::NotInForm;
      e.topics = std::move(again.topics);
    }
    topics = std::move(e.topics);
    lo_start_ = start;
    lo_ = e.next;
    lo_name_ = std::move(e.name);
    found_ = true;
    return Outcome::Found;
  }

  Windows& w_;
  bool empty_ = false;
  bool found_ = false;
  std::uint64_t lo_ = 4;  // the first entry's name begins after "{\n  "
  std::uint64_t lo_start_ = 4;  // where the entry of lo_name_ begins
  std::optional<std::string> lo_name_;
  std::optional<std::string> next_name_;
};

// The answers of a question asked of each distinct topic, by the topic's stored
// text: topics repeat across records, so a map of 100k records holds a few hundred
// distinct ones. An open-addressed table hashed from the stored text's first and
// last eight bytes and its length (a general string hash costs more than the rest
// of the pass over a topic).
class AnswerByText {
 public:
  // The answer for `stored`, asking `ask` when it is not yet known. `stored` must
  // outlive the table.
  template <class Ask>
  bool get(std::string_view stored, const Ask& ask) {
    const Words w = words(stored);
    std::size_t i = hash(w) & (slots_.size() - 1);
    for (;; i = (i + 1) & (slots_.size() - 1)) {
      Slot& slot = slots_[i];
      if (!slot.used) break;
      // Up to sixteen bytes, the first and last eight cover the whole text.
      if (slot.words == w && (stored.size() <= 16 || slot.key == stored)) return slot.answer;
    }
    const bool answer = ask();
    slots_[i] = Slot{stored, w, answer, true};
    if (++used_ * 2 > slots_.size()) grow();
    return answer;
  }

 private:
  // A text's length and its first and last eight bytes (fewer, zero-filled, for a
  // shorter one).
  struct Words {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::size_t size = 0;
    bool operator==(const Words&) const = default;
  };
  struct Slot {
    std::string_view key;
    Words words;
    bool answer = false;
    bool used = false;
  };

  static Words words(std::string_view s) {
    Words w;
    w.size = s.size();
    if (s.size() >= 8) {  // a copy of a size known here is a load, no call
      std::memcpy(&w.head, s.data(), 8);
      std::memcpy(&w.tail, s.data() + s.size() - 8, 8);
    } else {
      std::memcpy(&w.head, s.data(), s.size());
      std::memcpy(&w.tail, s.data(), s.size());
    }
    return w;
  }

  static std::size_t hash(const Words& w) {
    // Every byte of both words is mixed into the low bits the table uses.
    std::uint64_t h = w.head ^ std::rotl(w.tail, 29) ^ w.size;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }

  void grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
      if (!slot.used) continue;
      std::size_t i = hash(slot.words) & (slots_.size() - 1);
      while (slots_[i].used) i = (i + 1) & (slots_.size() - 1);
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_ = std::vector<Slot>(256);
  std::size_t used_ = 0;
};

// What a rename changes in a text in the written form: strings each written anew
// in the place [begin, end) of the text, in the order of the text.
struct Splice {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string text;
};
struct RenameSplices {
  std::vector<Splice> splices;
  bool renamed = false;  // whether a topic was renamed (else the text is left as it is)
};

// The rename on a text in the written form, in one pass: each topic `renames` takes
// is written anew as `to`; every other byte is copied as it stands, but for a string
// with an escape, written as the writer writes it (so the text with the splices in
// place is what writing the renamed map would make). `renames` is asked once for each
// distinct topic as stored. Answers none when the text is not in the written form or
// not UTF-8.
std::optional<RenameSplices> rename_in_written_form(std::string_view text,
                                                    const std::function<bool(const std::string&)>& renames,
                                                    const std::string& to) {
  if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
  AnswerByText asked;  // by the topic's stored text, quotes and all
  RenameSplices out;
  std::string quoted_to;
  json::append_quoted(quoted_to, to);
  std::string quoted;
  const auto put = [&](std::size_t begin, std::size_t end, std::string_view value) {
    quoted.clear();
    json::append_quoted(quoted, value);
    if (quoted == text.substr(begin, end - begin)) return;
    out.splices.push_back({begin, end, quoted});
  };
  const bool ok = WrittenForm(text).walk_strings([&](bool is_name, std::size_t begin, std::size_t end,
                                                     std::string_view value) {
    const std::string_view stored(text.data() + begin, end - begin);
    const bool escaped = stored.size() != value.size() + 2;
    if (!is_name && asked.get(stored, [&] { return renames(std::string(value)); })) {
      out.renamed = true;
      if (stored != quoted_to) out.splices.push_back({begin, end, quoted_to});
      return;
    }
    if (escaped) put(begin, end, value);
  });
  if (!ok) return std::nullopt;
  return out;
}

// Bytes handed on to a file's sink a piece of at most `kPiece` bytes at a time (a
// longer run as it stands), so that a new text made of runs of an old one is never
// whole in memory.
class Pieces {
 public:
  explicit Pieces(const storage::ByteSink& sink) : sink_(sink) { piece_.reserve(kPiece); }

  // False once the sink refused a piece.
  bool put(std::string_view bytes) {
    if (piece_.size() + bytes.size() > kPiece) {
      if (!piece_.empty() && !sink_(piece_)) return false;
      piece_.clear();
      if (bytes.size() >= kPiece) return sink_(bytes);
    }
    piece_.append(bytes);
    return true;
  }
  bool finish() { return piece_.empty() || sink_(piece_); }

 private:
  const storage::ByteSink& sink_;
  std::string piece_;
};

// Writes the text with the splices in place.
storage::StorageResult<void> write_spliced(const std::filesystem::path& path, std::string_view text,
                                  const std::vector<Splice>& splices) {
  return storage::write_file_atomic_from(path, [&](const storage::ByteSink& sink) -> std::optional<std::string> {
    Pieces out(sink);
    std::size_t copied = 0;
    for (const auto& splice : splices) {
      if (!out.put(text.substr(copied, splice.begin - copied)) || !out.put(splice.text)) return std::nullopt;
      copied = splice.end;
    }
    if (out.put(text.substr(copied))) out.finish();
    return std::nullopt;
  });
}


// ---- the writer ----

// The file's text: the pretty JSON object, two-space indent, one name and one topic a
// line, made an entry at a time from names given in ascending byte order; "{}" for
// no entry. Each time it holds `piece` bytes or more they are handed to `put`. Text
// that is not UTF-8 throws the JSON writer's error. The one writer of the file.
void append_topic(std::string& out, std::string_view s) { json::append_quoted(out, s); }
// A string of the parsed file is UTF-8 already: only whether it needs an escape is asked.
void append_topic(std::string& out, const dom::element& e) {
  const std::string_view s = text_of(e);
  if (json::quoted_form(s) == json::QuotedForm::Escaped) return json::append_quoted(out, s);
  out += '"';
  out += s;
  out += '"';
}

// One entry as the writer writes it, from its name's opening quote to its list's "]":
// one topic a line, "[]" for none. Between entries the writer puts ",\n  ".
template <class Topics>
void append_entry(std::string& out, std::string_view name, const Topics& topics) {
  json::append_quoted(out, name);
  out += ": [";
  bool none = true;
  for (const auto& topic : topics) {
    out += none ? "\n    " : ",\n    ";
    none = false;
    append_topic(out, topic);
  }
  out += none ? "]" : "\n  ]";
}

class MapText {
 public:
  MapText(std::function<bool(std::string_view)> put, std::size_t piece) : put_(std::move(put)), piece_(piece) {}

  template <class Topics>
  void entry(std::string_view name, const Topics& topics) {
    out_ += first_ ? "{\n  " : ",\n  ";
    first_ = false;
    append_entry(out_, name, topics);
    if (out_.size() >= piece_) hand_over();
  }

  // False once `put` refused a piece (the entries after it may be left out).
  bool ok() const { return ok_; }

  // Ends the text and hands over what is left of it.
  bool finish() {
    out_ += first_ ? "{}" : "\n}";
    hand_over();
    return ok_;
  }

 private:
  void hand_over() {
    if (ok_) ok_ = put_(out_);
    out_.clear();
  }

  std::function<bool(std::string_view)> put_;
  std::size_t piece_;
  std::string out_;
  bool first_ = true;
  bool ok_ = true;
};

// Moves a damaged file aside before it is replaced, so its entries can be recovered.
void set_aside_damaged(const std::filesystem::path& root) {
  const auto moved = set_aside(record_topics_path(root), "bad");
  log::get("tesselog_lib::storage::store")
      ->warn("[storage] record_topics.json could not be parsed; moved aside to {}",
             moved ? text::path_to_text(*moved) : "(failed: " + moved.error().text() + ")");
}

// Writes the file from `entries`, which hands every entry, in order, to the text
// (and may stop once it is no longer ok). A damaged file is set aside only once the
// whole text could be made, so a map that cannot be written leaves it in place.
Status write_entries(const std::filesystem::path& root, bool damaged, const std::function<void(MapText&)>& entries) {
  if (auto dirs = ensure_system_dirs(root); !dirs) return dirs;
  if (auto allowed = check_workspace_write(system_dir(root)); !allowed) {
    return fail(allowed.error().code(), std::string(kWriteFailed) + allowed.error().text());
  }
  const auto produce = [&](const storage::ByteSink& sink) -> std::optional<std::string> {
    MapText text(sink, kPiece);
    try {
      entries(text);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    if (!text.ok()) return std::nullopt;  // the write's own error is answered
    if (damaged) set_aside_damaged(root);
    text.finish();
    return std::nullopt;
  };
  if (auto w = storage::write_file_atomic_from(record_topics_path(root), produce); !w) {
    return fail(w.error().code(), std::string(kWriteFailed) + w.error().text());
  }
  return {};
}

void put_map(MapText& text, const RecordTopics& map) {
  for (const auto& [name, topics] : map) {
    text.entry(name, topics);
    if (!text.ok()) return;
  }
}

Status write_map(const std::filesystem::path& root, const RecordTopics& map, bool damaged) {
  return write_entries(root, damaged, [&](MapText& text) { put_map(text, map); });
}

// ---- edits ----

// The entries of a map held in memory, as StoredMap hands its own.
struct HeldEntries {
  const RecordTopics& map;
  template <class Visit>
  void for_each(const Visit& visit) const {
    for (const auto& [name, topics] : map) visit(std::string_view(name), topics);
  }
};

bool same_list(const std::vector<std::string>& list, const std::vector<std::string>& stored) { return list == stored; }
std::vector<std::string> list_copy(const std::vector<std::string>& list) { return list; }
std::vector<std::string> list_copy(const dom::array& list) { return topic_list(list); }

// Sets the lists of `changes` in the entries of `source` (names ascending), each
// entry taken as it comes: the entries of the names `keep` takes are answered, and
// the file is written when that changed it.
template <class Source>
RecordTopicsEdit edit_entries(const std::filesystem::path& root, const Source& source, bool damaged,
                              const RecordTopics& changes, const NameFilter& keep) {
  // Every name of the source and of the changes, in order, with its list after the
  // change (none for a removed entry).
  const auto merged = [&](const auto& visit) {
    auto next = changes.begin();
    const auto changed_alone = [&](std::string_view before) {
      for (; next != changes.end() && std::string_view(next->first) < before; ++next) {
        if (!next->second.empty()) visit(next->first, &next->second, true);
      }
    };
    source.for_each([&](std::string_view name, const auto& stored) {
      changed_alone(name);
      if (next != changes.end() && next->first == name) {
        const auto& set_to = next->second;
        ++next;
        // An empty list removes the entry, even one stored empty.
        if (set_to.empty()) return visit(name, static_cast<const std::vector<std::string>*>(nullptr), true);
        if (!same_list(set_to, stored)) return visit(name, &set_to, true);
      }
      visit(name, &stored, false);
    });
    for (; next != changes.end(); ++next) {
      if (!next->second.empty()) visit(next->first, &next->second, true);
    }
  };
  RecordTopicsEdit result;
  bool changed = false;
  merged([&](std::string_view name, const auto* list, bool differs) {
    changed = changed || differs;
    if (list && keep(name)) result.kept.insert_or_assign(std::string(name), list_copy(*list));
  });
  if (!changed) return result;
  result.status = write_entries(root, damaged, [&](MapText& text) {
    merged([&](std::string_view name, const auto* list, bool) {
      if (list && text.ok()) text.entry(name, *list);
    });
  });
  if (!result.status) {
    // The file holds what it held.
    result.kept = read_map(root, &keep).map;
    return result;
  }
  result.written = true;
  return result;
}

// An edit of a text in the written form: the new text's entries in order, as
// pieces, each a run of the old text's entries copied as they stand (from the first
// one's name to the last one's "]", with the ",\n  " between them) or an entry
// written anew (`entry` not empty).
struct EditPiece {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string entry;
};
struct EditInPlace {
  std::vector<EditPiece> pieces;
  bool changed = false;  // whether the map changed (else nothing is to be written)
};

// The edit of edit_entries on a text in the written form, in one pass over it that
// checks every byte as the reader does: the entries the changes leave alone are
// copied in runs, the changed ones (and any whose escapes the writer spells
// otherwise) written anew, so that the pieces joined are what the writer makes of
// the changed map. The entries of the names `keep` takes go to `kept`. Answers none
// when the text is not in the written form or not UTF-8, or a changed list cannot be
// written (the reader and the writer then take it, and answer what is wrong).
std::optional<EditInPlace> edit_in_written_form(std::string_view text, const RecordTopics& changes,
                                                const NameFilter& keep, RecordTopics& kept) {
  if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
  EditInPlace out;
  const auto copy = [&](std::size_t begin, std::size_t end) {
    if (!out.pieces.empty() && out.pieces.back().entry.empty() && out.pieces.back().end + 4 == begin) {
      out.pieces.back().end = end;  // the next entry of the run: ",\n  " lies between
    } else {
      out.pieces.push_back({begin, end, {}});
    }
  };
  const auto write = [&](std::string_view name, const auto& topics) {
    EditPiece piece;
    append_entry(piece.entry, name, topics);
    out.pieces.push_back(std::move(piece));
  };
  const auto keep_entry = [&](std::string_view name, const auto& topics) {
    if (keep(name)) kept.emplace_hint(kept.end(), name, std::vector<std::string>(topics.begin(), topics.end()));
  };
  auto next = changes.begin();
  // The changed names before `before` (all that are left without it) that the map
  // does not hold: added, unless their list is empty.
  const auto added = [&](std::optional<std::string_view> before) {
    for (; next != changes.end() && (!before || bytes_less(next->first, *before)); ++next) {
      if (next->second.empty()) continue;
      out.changed = true;
      write(next->first, next->second);
      keep_entry(next->first, next->second);
    }
  };
  try {
    const auto visit = [&](std::string_view name, const std::vector<std::string_view>& topics, std::size_t begin,
                           std::size_t end, bool as_written) {
      added(name);
      if (next != changes.end() && next->first == name) {
        const auto& set_to = next->second;
        ++next;
        // An empty list removes the entry, even one stored empty.
        if (set_to.empty()) {
          out.changed = true;
          return;
        }
        if (!std::ranges::equal(set_to, topics)) {
          out.changed = true;
          write(name, set_to);
          keep_entry(name, set_to);
          return;
        }
      }
      if (as_written) {
        copy(begin, end);
      } else {
        write(name, topics);
      }
      keep_entry(name, topics);
    };
    if (!WrittenForm(text).walk_entries(visit)) {
      kept.clear();
      return std::nullopt;
    }
    added(std::nullopt);
  } catch (const std::exception&) {  // a changed name or topic that is not UTF-8
    kept.clear();
    return std::nullopt;
  }
  return out;
}

// Writes the text of the pieces: "{}" for none, else each on its own line as the
// writer puts its entries.
Status write_pieces(const std::filesystem::path& root, std::string_view text, const std::vector<EditPiece>& pieces) {
  if (auto dirs = ensure_system_dirs(root); !dirs) return dirs;
  if (auto allowed = check_workspace_write(system_dir(root)); !allowed) {
    return fail(allowed.error().code(), std::string(kWriteFailed) + allowed.error().text());
  }
  const auto produce = [&](const storage::ByteSink& sink) -> std::optional<std::string> {
    Pieces out(sink);
    bool first = true;
    for (const auto& piece : pieces) {
      const bool put = out.put(first ? "{\n  " : ",\n  ") &&
                       out.put(piece.entry.empty() ? text.substr(piece.begin, piece.end - piece.begin) : piece.entry);
      if (!put) return std::nullopt;  // the write's own error is answered
      first = false;
    }
    if (out.put(first ? "{}" : "\n}")) out.finish();
    return std::nullopt;
  };
  if (auto w = storage::write_file_atomic_from(record_topics_path(root), produce); !w) {
    return fail(w.error().code(), std::string(kWriteFailed) + w.error().text());
  }
  return {};
}

RecordTopicsEdit edit_map(const std::filesystem::path& root, const RecordTopics& changes, const NameFilter& keep) {
  auto read = storage::read_file_if_exists(record_topics_path(root));
  if (read && read->has_value()) {
    // The fast path (tesselog_bench: link_records_to_topic, save_record (edit, topics
    // changed), delete_record), for a file in the writer's form: the whole map is not
    // parsed into a tree and written out again, entry by entry, for the one or two
    // entries an edit changes.
    RecordTopicsEdit result;
    if (auto edit = edit_in_written_form(**read, changes, keep, result.kept)) {
      if (!edit->changed) return result;
      result.status = write_pieces(root, **read, edit->pieces);
      if (!result.status) {
        // The file holds what it held.
        result.kept = read_map(root, &keep).map;
        return result;
      }
      result.written = true;
      return result;
    }
  }
  const StoredMap stored(std::move(read));
  if (stored.is_map() && stored.ascending()) return edit_entries(root, stored, false, changes, keep);
  const RecordTopics held = map_of(stored, nullptr);
  return edit_entries(root, HeldEntries{held}, stored.damaged(), changes, keep);
}

Result<bool> rename_in_map(const std::filesystem::path& root, const std::function<bool(const std::string&)>& renames,
                           const std::string& to) {
  {
    // The fast path (tesselog_bench: rename_topic), for a file in the writer's form.
    auto text = storage::read_file_if_exists(record_topics_path(root));
    if (!text || !text->has_value()) return false;  // missing or unreadable: left as it is
    if (auto spliced = rename_in_written_form(**text, renames, to)) {
      if (!spliced->renamed) return false;
      if (auto allowed = check_workspace_write(system_dir(root)); !allowed) {
        return fail(allowed.error().code(), std::string(kWriteFailed) + allowed.error().text());
      }
      if (auto w = write_spliced(record_topics_path(root), **text, spliced->splices); !w) {
        return fail(w.error().code(), std::string(kWriteFailed) + w.error().text());
      }
      return true;
    }
  }
  const StoredMap stored(root);
  if (!stored.is_map()) return false;  // damaged: left as it is
  // Topics repeat across records (a map of 100k records holds a few hundred distinct
  // ones): each is asked once, and the answers kept in the order the topics stand.
  std::unordered_map<std::string_view, bool> answers;
  std::vector<bool> renamed;
  std::string asked;
  stored.for_each([&](std::string_view, const dom::array& topics) {
    for (const dom::element topic : topics) {
      const auto [it, added] = answers.try_emplace(text_of(topic), false);
      if (added) {
        asked.assign(it->first);
        it->second = renames(asked);
      }
      renamed.push_back(it->second);
    }
  });
  Status written;
  if (stored.ascending()) {
    if (std::find(renamed.begin(), renamed.end(), true) == renamed.end()) return false;
    written = write_entries(root, false, [&](MapText& text) {
      std::size_t at = 0;
      std::vector<std::string_view> topics;
      stored.for_each([&](std::string_view name, const dom::array& stored_topics) {
        topics.clear();
        for (const dom::element topic : stored_topics) topics.push_back(renamed[at++] ? std::string_view(to) : text_of(topic));
        if (text.ok()) text.entry(name, topics);
      });
    });
  } else {
    // Names out of order or twice: the rename is of the map they read as (a later
    // duplicate replacing an earlier one).
    RecordTopics map = map_of(stored, nullptr);
    bool any = false;
    for (auto& [_, topics] : map) {
      for (auto& topic : topics) {
        if (!answers.at(topic)) continue;
        topic = to;
        any = true;
      }
    }
    if (!any) return false;
    written = write_map(root, map, false);
  }
  if (!written) return fail(written.error());
  return true;
}

}  // namespace

Result<std::string> record_topics_text(const RecordTopics& map) {
  std::string out;
  MapText text(
      [&](std::string_view piece) {
        out.append(piece);
        return true;
      },
      std::string::npos);
  try {
    put_map(text, map);
  } catch (const std::exception& e) {
    return fail(ErrorCode::InvalidArgument, e.what());
  }
  text.finish();
  return out;
}

std::optional<RecordTopics> search_record_topics(ReadableFile& file, std::vector<std::string> names,
                                                 std::size_t window) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  Windows windows(file, window);
  SortedSearch search(windows);
  if (!search.open()) return std::nullopt;
  RecordTopics out;
  std::vector<std::string> topics;
  for (auto& name : names) {
    switch (search.find(name, topics)) {
      case SortedSearch::Outcome::Found: out.emplace_hint(out.end(), std::move(name), std::move(topics)); break;
      case SortedSearch::Outcome::Absent: break;
      case SortedSearch::Outcome::NotInForm: return std::nullopt;
    }
    topics = {};
  }
  return out;
}

RecordTopics RecordTopicMap::read() const { return read_map(root_, nullptr).map; }
RecordTopicsFile RecordTopicMap::read_file() const { return read_map(root_, nullptr); }
void RecordTopicMap::read_each(const EntryView& visit) const {
  const StoredMap stored(root_);
  std::vector<std::string_view> topics;
  if (stored.ascending()) {
    // Each name once, in order: the entries as they come.
    stored.for_each([&](std::string_view name, const dom::array& list) {
      topics.clear();
      for (const dom::element topic : list) topics.push_back(text_of(topic));
      visit(name, topics);
    });
    return;
  }
  for (const auto& [name, list] : map_of(stored, nullptr)) {
    topics.assign(list.begin(), list.end());
    visit(name, topics);
  }
}
RecordTopics RecordTopicMap::read_of(const std::function<bool(const std::string&)>& keep) const {
  const NameFilter filter = filter_of(keep);
  return read_map(root_, &filter).map;
}
RecordTopics RecordTopicMap::named(const std::vector<std::string>& names) const {
  if (names.empty()) return {};
  {
    // The fast path (tesselog_bench: read_record, list_records_by_date, get_daily_stat,
    // save_record (edit)): a large file in the writer's form is searched, not read whole.
    auto file = storage::disk_at(record_topics_path(root_)).open_read(record_topics_path(root_));
    if (!file || !*file) return {};  // unreadable or missing: as the reader answers
    if ((*file)->size() > kSearchAbove) {
      if (auto found = search_record_topics(**file, names, kSearchWindow)) return std::move(*found);
    }
  }
  const NameFilter filter = filter_of_names(names);
  return read_map(root_, &filter).map;
}
std::vector<std::string> RecordTopicMap::topics_of(const std::string& filename) const {
  auto found = named({filename});
  return found.empty() ? std::vector<std::string>{} : std::move(found.begin()->second);
}
bool RecordTopicMap::holds(const RecordTopics& changes) const {
  std::vector<std::string> names;
  names.reserve(changes.size());
  for (const auto& [name, topics] : changes) names.push_back(name);
  const auto stored = named(names);
  return std::ranges::all_of(changes, [&](const auto& change) {
    const auto it = stored.find(change.first);
    // An empty list removes the entry, even one stored empty.
    return change.second.empty() ? it == stored.end() : it != stored.end() && it->second == change.second;
  });
}
Status RecordTopicMap::write(const RecordTopics& map) const {
  return write_map(root_, map, StoredMap(root_).damaged());
}
Status RecordTopicMap::write_each(const std::function<void(const EntryPut&)>& entries) const {
  return write_entries(root_, StoredMap(root_).damaged(), [&](MapText& text) {
    entries([&](std::string_view name, const std::vector<std::string>& topics) {
      if (text.ok()) text.entry(name, topics);
    });
  });
}
Status RecordTopicMap::write_file(const RecordTopicsFile& file) const { return write_map(root_, file.map, file.damaged); }
RecordTopicsEdit RecordTopicMap::edit(const RecordTopics& changes,
                                      const std::function<bool(const std::string&)>& keep) const {
  return edit_map(root_, changes, filter_of(keep));
}
RecordTopicsEdit RecordTopicMap::edit_of(const RecordTopics& changes, const std::vector<std::string>& names) const {
  return edit_map(root_, changes, filter_of_names(names));
}
Result<bool> RecordTopicMap::update(const std::string& filename, const std::vector<std::string>& topics) const {
  auto edit = edit_map(root_, {{filename, topics}}, [](std::string_view) { return false; });
  if (!edit.status) return fail(edit.status.error());
  return edit.written;
}
Result<bool> RecordTopicMap::rename(const std::function<bool(const std::string&)>& renames,
                                    const std::string& to) const {
  return rename_in_map(root_, renames, to);
}

}  // namespace tesselog::topic_map
