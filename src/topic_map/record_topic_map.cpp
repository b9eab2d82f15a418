#include "topic_map/record_topic_map.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <simdjson.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "storage/disk.h"
#include "storage/store.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/log.h"
#include "util/text.h"

namespace tesselog::topic_map {

using storage::check_workspace_write;
using storage::disk;
using storage::ensure_system_dirs;
using storage::read_file_if_exists;
using storage::read_text_if_exists;
using storage::ReadableFile;
using storage::record_topics_path;
using storage::set_aside;
using storage::StorageError;
using storage::system_dir;
using storage::write_file_atomic;

namespace {

// The operations behind RecordTopicMap, on a workspace root.
RecordTopicsFile read_record_topics_file(const std::filesystem::path& root);
RecordTopics read_record_topics_of(const std::filesystem::path& root,
                                   const std::function<bool(const std::string&)>& keep);
RecordTopics read_record_topics_named(const std::filesystem::path& root, const std::vector<std::string>& names);
RecordTopicsEdit edit_record_topics(const std::filesystem::path& root, const RecordTopics& changes,
                                    const std::function<bool(const std::string&)>& keep);
Status write_record_topics_file(const std::filesystem::path& root, const RecordTopicsFile& file);

// Bytes a search over the map reads at a time: two pages.
constexpr std::size_t kSearchWindow = 8192;
// Files up to this size are read whole.
constexpr std::uint64_t kSearchAbove = std::uint64_t{64} << 10;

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

// Whether `a` sorts before `b` by their bytes (as std::string_view's < does), eight
// bytes at a time: names of one map share long beginnings.
bool bytes_less(std::string_view a, std::string_view b) {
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

// The text as the writer leaves it ("{}", or "{", each entry on its own lines with
// the names strictly ascending, "\n}"), read without the JSON parser: one pass that
// checks every byte the parser would (the text is already known to be UTF-8), so a
// text it takes is a valid map without duplicate names and reads as the parser would
// read it. Any other text (other spacing, names out of order or repeated, damage)
// is refused, and the caller reads it with the parser.
class WrittenForm {
 public:
  explicit WrittenForm(std::string_view text, std::size_t at = 0) : text_(text), at_(at) {}

  // Hands the entries of the names `keep` accepts (all without it) to `out`; false
  // when the text is not in the written form.
  bool read(const std::function<bool(const std::string&)>* keep, RecordTopics& out) {
    return walk([&](const std::string& name) { return !keep || (*keep)(name); },
                [&](std::string& name, std::vector<std::string>& topics, bool wanted, std::size_t, std::size_t) {
                  if (wanted) out.emplace_hint(out.end(), std::move(name), std::move(topics));
                });
  }

  // Visits every entry in order with its name, its topics (decoded only when `want`
  // takes the name; else empty), whether `want` took it, and where its text lies:
  // from the name's opening quote to just past its list. False when the text is not in the written form
  // (entries visited before the fault are not taken back).
  template <class Want, class Visit>
  bool walk(const Want& want, const Visit& visit) {
    if (text_ == "{}") return true;
    if (!literal("{")) return false;
    std::string name;
    std::string previous;
    std::string topic;
    std::vector<std::string> topics;
    for (bool first = true;; first = false) {
      if (!first && literal("\n}")) return at_ == text_.size();
      if (!literal(first ? "\n  " : ",\n  ")) return false;
      const std::size_t begin = at_;
      if (!string(name, true)) return false;
      if (!first && !(previous < name)) return false;
      const bool wanted = want(name);
      if (!list(topics, topic, wanted)) return false;
      previous = name;
      visit(name, topics, wanted, begin, at_);
      topics = {};
    }
  }

  // Visits every string in order, names and topics: whether it is a name, where it
  // lies (from its opening quote to just past its closing one) and its value (a view
  // of the text, or, for a string with an escape, of its decoded copy, valid until the
  // next string). False when the text is not in the written form (strings visited
  // before the fault are not taken back).
  template <class Visit>
  bool walk_strings(const Visit& visit) {
    if (text_ == "{}") return true;
    // The short literals of the form, compared in place: a compare of a size known
    // here is a load or two, no call.
    const auto lit = [&]<std::size_t N>(const char (&s)[N]) {
      static_assert(N >= 2);
      if (text_.size() - at_ < N - 1 || std::memcmp(text_.data() + at_, s, N - 1) != 0) return false;
      at_ += N - 1;
      return true;
    };
    if (!lit("{")) return false;
    std::string previous_copy;  // the previous name when it had an escape (else a view of the text)
    std::string_view previous;
    std::string decoded;
    std::string_view value;
    for (bool first = true;; first = false) {
      if (!first && lit("\n}")) return at_ == text_.size();
      if (!(first ? lit("\n  ") : lit(",\n  "))) return false;
      std::size_t begin = at_;
      if (!string_view_at(value, decoded)) return false;
      if (!first && !bytes_less(previous, value)) return false;
      if (value.data() == decoded.data()) {
        previous_copy = decoded;
        previous = previous_copy;
      } else {
        previous = value;
      }
      visit(true, begin, at_, value);
      if (!lit(": [")) return false;
      if (lit("]")) continue;
      for (bool first_topic = true; first_topic || !lit("\n  ]"); first_topic = false) {
        if (!(first_topic ? lit("\n    ") : lit(",\n    "))) return false;
        begin = at_;
        if (!string_view_at(value, decoded)) return false;
        visit(false, begin, at_, value);
      }
    }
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
  // of its value decoded into `decoded`.
  bool string_view_at(std::string_view& value, std::string& decoded) {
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
  std::size_t next_special(std::size_t i) const {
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

// Absent unless the text is a valid map.
std::optional<RecordTopics> parse_record_topics(std::string_view text,
                                               const std::function<bool(const std::string&)>* keep = nullptr) {
  RecordTopics map;
  if (WrittenForm(text).read(keep, map)) return map;
  map.clear();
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
void set_aside_damaged(const std::filesystem::path& root) {
  const auto moved = set_aside(record_topics_path(root), "bad");
  log::get("tesselog_lib::storage::store")
      ->warn("[storage] record_topics.json could not be parsed; moved aside to {}",
             moved ? text::path_to_text(*moved) : "(failed: " + moved.error().text() + ")");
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

// The map's text, as record_topics_text makes it, into `out`: each time it holds
// `piece` bytes or more it is handed to `put` and emptied; the rest stays in `out`.
// False once `put` answered false. Throws what append_entry throws.
template <class Put>
bool map_text_in_pieces(const RecordTopics& map, std::string& out, std::size_t piece, const Put& put) {
  if (map.empty()) {
    out += "{}";
    return true;
  }
  out += '{';
  bool first = true;
  for (const auto& [name, topics] : map) {
    append_entry(out, first, name, topics);
    first = false;
    if (out.size() < piece) continue;
    if (!put(std::string_view(out))) return false;
    out.clear();
  }
  out += "\n}";
  return true;
}

Status write_checked(const std::filesystem::path& root, const RecordTopics& map, bool damaged) {
  if (auto dirs = ensure_system_dirs(root); !dirs) return dirs;
  if (auto allowed = check_workspace_write(system_dir(root)); !allowed) {
    return fail(allowed.error().code(), "写入 record_topics.json 失败: " + allowed.error().text());
  }
  // Written as it is made, a piece at a time: a large archive's map is never whole
  // in memory a second time, as text. A damaged file is set aside only once the
  // whole text could be made, so a map that cannot be written leaves it in place.
  const auto produce = [&](const storage::ByteSink& sink) -> std::optional<std::string> {
    constexpr std::size_t kPiece = std::size_t{256} << 10;
    std::string out;
    try {
      if (!map_text_in_pieces(map, out, kPiece, sink)) return std::nullopt;  // the write's own error is reported
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    if (damaged) set_aside_damaged(root);
    sink(out);
    return std::nullopt;
  };
  if (auto w = storage::write_file_atomic_from(record_topics_path(root), produce); !w) {
    return fail(w.error().code(), "写入 record_topics.json 失败: " + w.error().text());
  }
  return {};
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

// Writes an edited text; when the write fails, answers what the file still holds.
RecordTopicsEdit write_edit(const std::filesystem::path& root, const std::string& updated,
                            const std::function<bool(const std::string&)>& keep, RecordTopicsEdit result) {
  if (auto w = write_file_atomic(record_topics_path(root), updated); !w) {
    auto held = edit_through_map(root, {}, keep);
    held.status = fail(w.error().code(), "写入 record_topics.json 失败: " + w.error().text());
    return held;
  }
  result.written = true;
  return result;
}

// A piece of an edited map's text: a run of entries of the old text, copied as they
// stand (with the commas between them), or an entry written anew.
struct Chunk {
  std::size_t begin = 0, end = 0;
  const std::string* name = nullptr;
  const std::vector<std::string>* topics = nullptr;
};

// The text of the pieces, in order, in the written form.
std::string joined(std::string_view text, const std::vector<Chunk>& chunks) {
  std::size_t size = 4;
  for (const auto& p : chunks) size += p.name ? 64 : p.end - p.begin + 4;
  std::string out;
  out.reserve(size);
  bool first = true;
  for (const auto& p : chunks) {
    if (p.name) {
      if (first) out = "{";
      append_entry(out, first, *p.name, *p.topics);
    } else {
      out += first ? "{\n  " : ",\n  ";
      out.append(text.substr(p.begin, p.end - p.begin));
    }
    first = false;
  }
  out += first ? "{}" : "\n}";
  return out;
}

// The edit on a text in the written form: the entries the changes leave alone are
// copied as they stand, in runs, and only the changed ones are written anew; the
// text is built only when something changed. Answers the new text (empty when
// nothing changed), or none when the text is not in the written form or not UTF-8
// (the caller then takes the parser's road).
std::optional<std::string> edit_written_form(std::string_view text, const RecordTopics& changes,
                                             const std::function<bool(const std::string&)>& keep,
                                             RecordTopics& kept, bool& changed) {
  if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
  std::vector<Chunk> chunks;
  auto next = changes.begin();
  const auto copy = [&](std::size_t begin, std::size_t end) {
    if (!chunks.empty() && !chunks.back().name && chunks.back().end == begin - 4) {
      chunks.back().end = end;  // the next entry of the run: ",\n  " lies between
    } else {
      chunks.push_back({begin, end});
    }
  };
  const auto add = [&](const std::string& name, const std::vector<std::string>& topics) {
    if (topics.empty()) return;
    changed = true;
    chunks.push_back({0, 0, &name, &topics});
    if (keep(name)) kept.insert_or_assign(name, topics);
  };
  changed = false;
  const bool ok = WrittenForm(text).walk(
      [&](const std::string& name) { return keep(name) || changes.contains(name); },
      [&](std::string& name, std::vector<std::string>& topics, bool wanted, std::size_t begin, std::size_t end) {
        const bool keeps = wanted && keep(name);
        for (; next != changes.end() && next->first < name; ++next) add(next->first, next->second);
        if (next != changes.end() && next->first == name) {
          const auto& set_to = next->second;
          // An empty list removes the entry, even one stored empty (as the whole-map road does).
          if (set_to != topics || set_to.empty()) {
            changed = true;
            if (!set_to.empty()) chunks.push_back({0, 0, &next->first, &set_to});
            if (keeps) set_to.empty() ? (void)kept.erase(name) : (void)kept.insert_or_assign(name, set_to);
            ++next;
            return;
          }
          ++next;
        }
        copy(begin, end);
        if (keeps) kept.insert_or_assign(std::move(name), std::move(topics));
      });
  if (!ok) return std::nullopt;
  for (; next != changes.end(); ++next) add(next->first, next->second);
  if (!changed) return std::string();
  return joined(text, chunks);
}

// A text held in memory, read as a file by the search.
class TextFile : public ReadableFile {
 public:
  explicit TextFile(std::string_view text) : text_(text) {}
  std::uint64_t size() const override { return text_.size(); }
  std::error_code read_at(std::uint64_t offset, std::size_t length, std::string& out) override {
    if (offset < text_.size()) out.append(text_.substr(static_cast<std::size_t>(offset), length));
    return {};
  }

 private:
  std::string_view text_;
};

// The entries of these names in a text, as the search finds them, or as the whole
// text reads when the search finds it not in the written form.
RecordTopics entries_in(std::string_view text, const std::vector<std::string>& names,
                        const std::function<bool(const std::string&)>& keep) {
  if (names.empty()) return {};
  TextFile file(text);
  if (auto found = search_record_topics(file, names, kSearchWindow)) return std::move(*found);
  return parse_record_topics(text, &keep).value_or(RecordTopics{});
}

// The edit on a large text in the written form, where the search finds each changed
// name: the runs of entries between them are copied as they stand, unread, and the
// changed entries written anew (an entry that keeps its list keeps its bytes). Answers
// the new text (empty when nothing changed), or none when the search finds the text
// not in the written form, or it is not UTF-8.
std::optional<std::string> splice_written_form(std::string_view text, const RecordTopics& changes, bool& changed) {
  changed = false;
  if (!simdjson::validate_utf8(text.data(), text.size())) return std::nullopt;
  TextFile file(text);
  Windows windows(file, kSearchWindow);
  SortedSearch search(windows);
  if (!search.open()) return std::nullopt;
  const std::size_t size = text.size();
  const bool empty = text == "{}";
  // Where the entries before an entry's start (or before the end) stop: ",\n  " or
  // "\n}" follows the last of them.
  const auto run_end = [&](std::size_t at) { return at == size ? size - 2 : at - 4; };
  std::vector<Chunk> pieces;
  std::size_t cursor = empty ? size : 4;  // the first entry's name begins after "{\n  "
  std::vector<std::string> stored;
  for (const auto& [name, topics] : changes) {
    const auto outcome = search.find(name, stored);
    if (outcome == SortedSearch::Outcome::NotInForm) return std::nullopt;
    const bool found = outcome == SortedSearch::Outcome::Found;
    // An empty list removes the entry, even one stored empty (as the whole-map road does).
    if (found ? stored == topics && !topics.empty() : topics.empty()) continue;
    changed = true;
    const std::size_t at = empty ? size : static_cast<std::size_t>(search.place());
    if (at > cursor) pieces.push_back({cursor, run_end(at)});
    if (!topics.empty()) pieces.push_back({0, 0, &name, &topics});
    cursor = found ? static_cast<std::size_t>(search.next()) : at;
  }
  if (!changed) return std::string();
  if (cursor < size) pieces.push_back({cursor, size - 2});
  return joined(text, pieces);
}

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

// Writes the text with the splices in place, a piece of at most `kPiece` bytes at a
// time, so that the new text is never whole in memory.
storage::StorageResult<void> write_spliced(const std::filesystem::path& path, std::string_view text,
                                  const std::vector<Splice>& splices) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  return storage::write_file_atomic_from(path, [&](const storage::ByteSink& sink) -> std::optional<std::string> {
    std::string piece;
    piece.reserve(kPiece);
    const auto put = [&](std::string_view bytes) {
      if (piece.size() + bytes.size() > kPiece) {
        if (!piece.empty() && !sink(piece)) return false;
        piece.clear();
        if (bytes.size() >= kPiece) return sink(bytes);
      }
      piece.append(bytes);
      return true;
    };
    std::size_t copied = 0;
    for (const auto& splice : splices) {
      if (!put(text.substr(copied, splice.begin - copied)) || !put(splice.text)) return std::nullopt;
      copied = splice.end;
    }
    if (put(text.substr(copied)) && !piece.empty()) sink(piece);
    return std::nullopt;
  });
}

RecordTopicsEdit edit_record_topics_of(const std::filesystem::path& root, const RecordTopics& changes,
                                       const std::vector<std::string>& names) {
  const std::unordered_set<std::string_view> wanted(names.begin(), names.end());
  const std::function<bool(const std::string&)> keep = [&](const std::string& name) { return wanted.contains(name); };
  {
    auto text = read_file_if_exists(record_topics_path(root));
    if (text && text->has_value() && (*text)->size() > kSearchAbove) {
      bool changed = false;
      if (auto updated = splice_written_form(**text, changes, changed)) {
        RecordTopicsEdit result;
        if (!changed) {
          result.kept = entries_in(**text, names, keep);
          return result;
        }
        (*text)->clear();
        (*text)->shrink_to_fit();
        result.kept = entries_in(*updated, names, keep);
        return write_edit(root, *updated, keep, std::move(result));
      }
    }
  }
  return edit_record_topics(root, changes, keep);
}

RecordTopicsEdit edit_record_topics(const std::filesystem::path& root, const RecordTopics& changes,
                                    const std::function<bool(const std::string&)>& keep) {
  // No separate UTF-8 check: the parser refuses any other text inside strings, and
  // outside them takes nothing but ASCII.
  auto text = read_file_if_exists(record_topics_path(root));
  if (!text || !text->has_value()) return edit_through_map(root, changes, keep);
  RecordTopicsEdit result;
  bool changed = false;
  if (auto updated = edit_written_form(**text, changes, keep, result.kept, changed)) {
    if (!changed) return result;
    (*text)->clear();
    (*text)->shrink_to_fit();
    return write_edit(root, *updated, keep, std::move(result));
  }
  result.kept.clear();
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
    held.status = fail(ErrorCode::InvalidArgument, "写入 record_topics.json 失败: " + StorageError::serialize(e.what()).text());
    return held;
  }
  if (!editor.changed) return result;
  (*text)->clear();
  (*text)->shrink_to_fit();
  return write_edit(root, updated, keep, std::move(result));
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
  auto found = read_record_topics_named(root, {filename});
  return found.empty() ? std::vector<std::string>{} : std::move(found.begin()->second);
}

}  // namespace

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

namespace {

RecordTopics read_record_topics_named(const std::filesystem::path& root, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  {
    auto file = disk().open_read(record_topics_path(root));
    if (!file || !*file) return {};  // unreadable or missing: as the whole-map reader answers
    // A small file costs little more to read whole than to search, and reads exactly as the strict reader reads it.
    if ((*file)->size() > kSearchAbove) {
      if (auto found = search_record_topics(**file, names, kSearchWindow)) return std::move(*found);
    }
  }
  const std::unordered_set<std::string_view> wanted(names.begin(), names.end());
  return read_record_topics_of(root, [&](const std::string& name) { return wanted.contains(name); });
}

bool record_topics_hold(const std::filesystem::path& root, const RecordTopics& changes) {
  std::vector<std::string> names;
  names.reserve(changes.size());
  for (const auto& [name, topics] : changes) names.push_back(name);
  const auto stored = read_record_topics_named(root, names);
  return std::ranges::all_of(changes, [&](const auto& change) {
    const auto it = stored.find(change.first);
    // An empty list removes the entry, even one stored empty.
    return change.second.empty() ? it == stored.end() : it != stored.end() && it->second == change.second;
  });
}

RecordTopics read_record_topics_of(const std::filesystem::path& root,
                                   const std::function<bool(const std::string&)>& keep) {
  auto text = read_text_if_exists(record_topics_path(root));
  if (!text || !text->has_value()) return {};
  return parse_record_topics(**text, &keep).value_or(RecordTopics{});
}

}  // namespace

Result<std::string> record_topics_text(const RecordTopics& map) {
  std::string out;
  try {
    map_text_in_pieces(map, out, std::string::npos, [](std::string_view) { return true; });
  } catch (const std::exception& e) {
    return fail(ErrorCode::InvalidArgument, e.what());
  }
  return out;
}

namespace {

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

Result<bool> rename_record_topics(const std::filesystem::path& root,
                                  const std::function<bool(const std::string&)>& renames, const std::string& to) {
  {
    auto text = read_file_if_exists(record_topics_path(root));
    if (!text) return false;  // unreadable: left as it is, as the whole-map road leaves it
    if (!text->has_value()) return false;
    if (auto spliced = rename_in_written_form(**text, renames, to)) {
      if (!spliced->renamed) return false;
      if (auto allowed = check_workspace_write(system_dir(root)); !allowed) {
        return fail(allowed.error().code(), "写入 record_topics.json 失败: " + allowed.error().text());
      }
      if (auto w = write_spliced(record_topics_path(root), **text, spliced->splices); !w) {
        return fail(w.error().code(), "写入 record_topics.json 失败: " + w.error().text());
      }
      return true;
    }
  }
  auto file = read_record_topics_file(root);
  bool renamed = false;
  for (auto& [_, topics] : file.map) {
    for (auto& topic : topics) {
      if (!renames(topic)) continue;
      topic = to;
      renamed = true;
    }
  }
  if (!renamed) return false;
  if (auto w = write_record_topics_file(root, file); !w) return fail(w.error());
  return true;
}

}  // namespace

RecordTopics RecordTopicMap::read() const { return read_record_topics(root_); }
RecordTopicsFile RecordTopicMap::read_file() const { return read_record_topics_file(root_); }
RecordTopics RecordTopicMap::read_of(const std::function<bool(const std::string&)>& keep) const {
  return read_record_topics_of(root_, keep);
}
RecordTopics RecordTopicMap::named(const std::vector<std::string>& names) const {
  return read_record_topics_named(root_, names);
}
std::vector<std::string> RecordTopicMap::topics_of(const std::string& filename) const {
  return read_topics_of_record(root_, filename);
}
bool RecordTopicMap::holds(const RecordTopics& changes) const { return record_topics_hold(root_, changes); }
Status RecordTopicMap::write(const RecordTopics& map) const { return write_record_topics(root_, map); }
Status RecordTopicMap::write_file(const RecordTopicsFile& file) const { return write_record_topics_file(root_, file); }
RecordTopicsEdit RecordTopicMap::edit(const RecordTopics& changes,
                                      const std::function<bool(const std::string&)>& keep) const {
  return edit_record_topics(root_, changes, keep);
}
RecordTopicsEdit RecordTopicMap::edit_of(const RecordTopics& changes, const std::vector<std::string>& names) const {
  return edit_record_topics_of(root_, changes, names);
}
Result<bool> RecordTopicMap::update(const std::string& filename, const std::vector<std::string>& topics) const {
  return update_record_topics(root_, filename, topics);
}
Result<bool> RecordTopicMap::rename(const std::function<bool(const std::string&)>& renames,
                                    const std::string& to) const {
  return rename_record_topics(root_, renames, to);
}

}  // namespace tesselog::topic_map

