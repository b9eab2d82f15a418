/*
 * Holds the journal files that statistics read by day, grouped by month folder, so their records
 * can later be rebuilt from memory instead of from disk. The scan calls begin_folder, then
 * add_scanned or add_unscanned for each matching file. finish sorts each folder's entries by day
 * and listing place, encodes them, and compresses one Brotli block per folder. It also fills days_
 * with each day's block, offset and count. read decodes a block back into records and takes each
 * entry's metadata from the scan's list or from unscanned_.
 */
#include "catchup/scanned_days.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "stats/monthly.h"
#include "util/clock.h"

namespace tesselog::catchup {

namespace {

constexpr std::size_t kDayPart = 11;  // "YYYY-MM-DD-"

// Writes seven bits per byte, lowest first, with the high bit marking that more bytes follow. For
// example, 300 becomes 0xAC then 0x02.
void put_number(std::string& out, std::uint32_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>(0x80 | (n & 0x7f)));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// Reverses put_number by reading bytes until one has no high bit. For 0xAC 0x02 this gives 44 + (2
// << 7) = 300.
std::uint32_t take_number(const std::string& in, std::size_t& at) {
  std::uint32_t n = 0;
  for (int shift = 0;; shift += 7) {
    const auto byte = static_cast<unsigned char>(in[at++]);
    n |= static_cast<std::uint32_t>(byte & 0x7f) << shift;
    if (!(byte & 0x80)) return n;
  }
}

}  // namespace

bool ScannedDays::read_by_day(std::string_view name) {
  // The day part and ".md" cannot overlap: byte 10 is "-", not ".".
  return name.size() >= kDayPart + 3 && name[kDayPart - 1] == '-' && name.ends_with(".md");
}

void ScannedDays::begin_folder(std::string_view year, std::string_view month) {
  folders_.push_back(Folder{std::string(year) + "/" + std::string(month) + "/", {}, {}, {}});
}

void ScannedDays::add_scanned(std::uint32_t listed, std::string_view name, std::uint32_t record, bool own_goal,
                              std::string_view content) {
  // begin_folder must already have run, since entries go to the last folder.
  Folder& f = folders_.back();
  const std::string_view day = name.substr(0, kDayPart);
  auto it = std::ranges::find(f.days, day);
  // A day part seen before reuses its index, so all entries of one day share a single day number.
  if (it == f.days.end()) it = f.days.emplace(f.days.end(), day);
  // The snippet's offset is the size before the append, so each entry points at its own bytes.
  const std::string_view kept = content.substr(0, stats::snippet_source_size(content));
  f.entries.push_back(Pending{static_cast<std::uint32_t>(it - f.days.begin()), listed,
                              record | (own_goal ? kOwnGoal : 0u), static_cast<std::uint32_t>(f.snippets.size()),
                              static_cast<std::uint32_t>(kept.size())});
  f.snippets.append(kept);
}

void ScannedDays::add_unscanned(std::uint32_t listed, journal::Record record) {
  const auto index = static_cast<std::uint32_t>(unscanned_.size());
  // The name and content are taken into locals before the record moves into unscanned_. Its index
  // is its place before the push.
  const std::string name = record.filename;
  const std::string content = std::move(record.content);
  const bool own_goal = record.goal.has_value();
  unscanned_.push_back(std::move(record));
  add_scanned(listed, name, kUnscanned | index, own_goal, content);
}

void ScannedDays::finish(const std::vector<std::uint32_t>& moved_to) {
  std::string text;
  std::string scratch;
  for (Folder& f : folders_) {
    // Sorting makes each day's entries contiguous and keeps them in listing order.
    std::ranges::sort(f.entries, [](const Pending& a, const Pending& b) {
      return a.day != b.day ? a.day < b.day : a.listed < b.listed;
    });
    const auto block = static_cast<std::uint32_t>(blocks_.size());
    text.clear();
    for (std::size_t i = 0; i < f.entries.size();) {
      // The key is folder plus day part, such as "2026/07/" + "2026-07-01-". at is the entry's
      // offset in the uncompressed text.
      Day& day = days_[f.name + f.days[f.entries[i].day]];
      day = Day{block, static_cast<std::uint32_t>(text.size()), 0};
      for (const std::uint32_t d = f.entries[i].day; i < f.entries.size() && f.entries[i].day == d; ++i) {
        const Pending& e = f.entries[i];
        // Unscanned entries keep their index. Scanned ones are renumbered and keep their own-goal
        // flag: kOwnGoal with record 5 and moved_to[5] = 2 gives kOwnGoal | 2.
        const std::uint32_t record =
            e.record & kUnscanned ? e.record : (e.record & kOwnGoal) | moved_to[e.record & ~kOwnGoal];
        put_number(text, record);
        put_number(text, e.snippet_size);
        text.append(f.snippets, e.snippet, e.snippet_size);
        ++day.count;
      }
    }
    f = Folder{};
    // The fastest setting: one folder's records repeat each other.
    std::size_t packed = BrotliEncoderMaxCompressedSize(text.size());
    // Used only when Brotli reports no bound for this size.
    if (packed == 0) packed = text.size() + 1024;
    scratch.resize(packed);
    if (!BrotliEncoderCompress(1, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                               reinterpret_cast<const std::uint8_t*>(text.data()), &packed,
                               reinterpret_cast<std::uint8_t*>(scratch.data()))) {
      throw std::runtime_error("compressing the scanned records failed");
    }
    // The original size is stored so unpack can size its buffer and check the result.
    blocks_.push_back(Block{scratch.substr(0, packed), text.size()});
  }
  folders_ = {};
}

const std::string& ScannedDays::unpack(std::uint32_t block) const {
  // Only the most recently decoded block is cached, so dates from the same month reuse it.
  if (unpacked_block_ != block) {
    const Block& b = blocks_[block];
    unpacked_.resize(b.size);
    std::size_t size = b.size;
    if (BrotliDecoderDecompress(b.compressed.size(), reinterpret_cast<const std::uint8_t*>(b.compressed.data()), &size,
                                reinterpret_cast<std::uint8_t*>(unpacked_.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        size != b.size) {
      throw std::runtime_error("reading back the scanned records failed");
    }
    unpacked_block_ = block;
  }
  return unpacked_;
}

std::vector<journal::Record> ScannedDays::read(const std::vector<journal::Record>& records,
                                               const std::vector<std::string>& dates,
                                               const topic_map::RecordTopics& stored) const {
  std::vector<journal::Record> out;
  for (const auto& date : dates) {
    // As the files are read: a date no calendar has is passed over; the others are
    // looked for in their month's folder.
    const auto ymd = clock::parse_date(date);
    // Only exact "YYYY-MM-DD" dates that parse_date accepts are looked up.
    if (!ymd || date.size() != kDayPart - 1) continue;
    char folder[32];
    std::snprintf(folder, sizeof folder, "%04d/%02u/", static_cast<int>(ymd->year()),
                  static_cast<unsigned>(ymd->month()));
    // Rebuilds the same key that finish used.
    const auto it = days_.find(std::string(folder) + date + "-");
    if (it == days_.end()) continue;
    const Day& day = it->second;
    const std::string& text = unpack(day.block);
    const auto day_start = out.size();
    std::size_t at = day.at;
    for (std::uint32_t i = 0; i < day.count; ++i) {
      const std::uint32_t record = take_number(text, at);
      const std::uint32_t size = take_number(text, at);
      const std::uint32_t index = record & ~(kUnscanned | kOwnGoal);
      // The flags are masked off to leave the index into the chosen list.
      const journal::Record& from = record & kUnscanned ? unscanned_[index] : records[index];
      journal::Record r;
      r.date = from.date;
      r.time = from.time;
      r.title = from.title;
      // The content is only the kept snippet prefix, not the whole file.
      r.content.assign(text, at, size);
      at += size;
      r.ratings = from.ratings;
      if (record & kOwnGoal) r.goal = from.goal;
      r.filename = from.filename;
      if (const auto t = stored.find(r.filename); t != stored.end()) r.topics = t->second;
      out.push_back(std::move(r));
    }
    // Only this date's records are sorted. A stable sort keeps listing order among equal times.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(day_start), out.end(),
                     [](const journal::Record& a, const journal::Record& b) { return a.time < b.time; });
  }
  return out;
}

}  // namespace tesselog::catchup
