/*
 * Builds a synthetic workspace in two steps. plan_workspace draws every record, time, title,
 * rating, goal and topic from one fixed seed, three records a day ending on opt.end, so a given
 * set of options always yields the same data. write_workspace then writes that plan to disk: one
 * Markdown file per record under year/month folders, then record_topics.json and one goal file per
 * goal under .system. rating_tokens and the Day helpers are shared by both steps, so record meta
 * lines and goal lines carry the same rating text.
 */
#include "workspace_gen.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

namespace tesselog::bench {
namespace {

// splitmix64: a small, fixed pseudo-random sequence, the same on every machine.
struct Rng {
  // The seed; each next() adds the fixed increment first, so two generators with equal state
  // produce the same sequence.
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces next() modulo n, so n must be above zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// One label per rating slot: kLabels[k] names ratings[k].
constexpr const char* kLabels[5] = {"动", "专", "持", "情", "反"};
constexpr const char* kWords[] = {"review", "design", "fix", "plan", "write", "test", "read", "sync", "call", "ship"};
constexpr const char* kSentences[] = {
    "整理了上周的笔记，把遗留的问题列成清单。",       "Paired on the parser change and wrote the missing cases.",
    "读完了第三章，记下了两个想再查的概念。",         "Cleaned up the build scripts and timed the slow steps.",
    "和同事讨论了下一阶段的范围，定下了先做的部分。", "Fixed the flaky check and added a note on why it failed.",
};

// Truncates any existing file and throws if the open or the write failed.
void write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Uses only the low four bits, so 0x1f gives 'f' and callers pass the high nibble shifted down.
char hex_digit(unsigned v) { return "0123456789abcdef"[v & 15]; }

}  // namespace

// Zero-padded, so {2024, 3, 5} gives "2024-03-05".
std::string Day::text() const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, month, day);
  return buf;
}

// Goes through sys_days, so months and years roll over: 2024-03-01 plus -1 gives 2024-02-29.
Day add_days(const Day& d, int days) {
  using namespace std::chrono;
  const year_month_day ymd{sys_days{year_month_day{year(d.year), month(d.month), std::chrono::day(d.day)}} +
                           std::chrono::days(days)};
  return Day{static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

// Needs exactly ten characters and a real calendar date, so "2023-02-29" fails; out is left
// untouched on failure.
bool parse_day(const std::string& s, Day& out) {
  int y = 0;
  unsigned m = 0, d = 0;
  if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3) return false;
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m), std::chrono::day(d)};
  if (!ymd.ok()) return false;
  out = Day{y, m, d};
  return true;
}

std::string json_quote(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      out += "\\u00";
      out += hex_digit(c >> 4);
      out += hex_digit(c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// Zero ratings are skipped; each remaining slot gives its label followed by the value, separated
// by spaces, and all zeros give an empty string.
std::string rating_tokens(const int (&ratings)[5]) {
  std::string out;
  for (int k = 0; k < 5; ++k) {
    if (ratings[k] == 0) continue;
    if (!out.empty()) out += ' ';
    out += kLabels[k];
    out += std::to_string(ratings[k]);
  }
  return out;
}

// The meta line is added only when there are ratings or a goal; the goal follows the ratings after
// an arrow.
std::string record_markdown(const GenRecord& r) {
  std::string out = "# " + r.title + "\n\n## " + r.time + "\n\n" + r.content + "\n";
  std::string meta = rating_tokens(r.ratings);
  if (!r.goal.empty()) meta += (meta.empty() ? "" : " ") + std::string("→ ") + r.goal;
  if (!meta.empty()) out += "\n" + meta + "\n";
  return out;
}

Generated plan_workspace(const GenOptions& opt) {
  Generated g;
  for (std::size_t i = 0; i < opt.topics; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "主题%03zu", i + 1);
    g.topic_names.push_back(buf);
  }
  for (std::size_t i = 0; i < opt.goals; ++i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "目标%02zu", i + 1);
    g.goal_names.push_back(buf);
  }
  g.section_names = {"阶段一", "阶段二"};

  Rng rng{0x7e55e1017ull};
  const std::size_t n = opt.records;
  // Rounds up, so 10 records take 4 days, and first is chosen so that the last day is opt.end.
  const std::size_t days = (n + 2) / 3;
  const Day first = add_days(opt.end, -static_cast<int>(days - 1));
  // Each slot picks one of two hours; the minute is drawn separately, from 0 to 59.
  static constexpr const char* kTimes[3][2] = {{"09", "08"}, {"14", "13"}, {"20", "19"}};
  g.records.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Day day = add_days(first, static_cast<int>(i / 3));
    GenRecord r;
    r.date = day.text();
    const std::size_t slot = i % 3;
    char time[8];
    // Every rng call here and below consumes the sequence, so reordering or adding one changes all
    // later records.
    std::snprintf(time, sizeof time, "%s:%02zu", kTimes[slot][rng.below(2)], rng.below(60));
    r.time = time;
    char title[64];
    std::snprintf(title, sizeof title, "E%06zu %s", i + 1, kWords[rng.below(std::size(kWords))]);
    r.title = title;
    // The stem keeps the first ten characters that are neither blank nor punctuation.
    std::string stem;
    // Titles are "E" plus six digits, a space and a word, so "E000001 review" gives the stem
    // "E000001rev"; the numbers keep filenames distinct.
    for (char c : r.title) {
      if (c != ' ' && stem.size() < 10) stem += c;
    }
    r.filename = r.date + "-" + stem + ".md";
    const std::size_t lines = 1 + rng.below(3);
    for (std::size_t k = 0; k < lines; ++k) {
      if (k) r.content += "\n\n";
      r.content += kSentences[rng.below(std::size(kSentences))];
    }
    // Each rating is 0 to 3.
    for (int k = 0; k < 5; ++k) r.ratings[k] = static_cast<int>(rng.below(4));
    if (r.ratings[0] == 0) r.ratings[0] = 1;  // every record has a meta line
    if (i % 2 == 0) {
      // Only even records get a goal; the section switches every seven records.
      r.goal = g.goal_names[(i / 2) % g.goal_names.size()] + "/" + g.section_names[(i / 7) % 2];
    }
    // A repeated topic is dropped, so a record may hold fewer topics than were drawn.
    const std::size_t topics = 1 + rng.below(3);
    for (std::size_t k = 0; k < topics; ++k) {
      const std::string& t = g.topic_names[rng.below(g.topic_names.size())];
      if (std::find(r.topics.begin(), r.topics.end(), t) == r.topics.end()) r.topics.push_back(t);
    }
    g.records.push_back(std::move(r));
  }
  return g;
}

void write_workspace(const fs::path& root, const Generated& g, const Day& end) {
  fs::create_directories(root / ".system" / "goals");
  fs::create_directories(root / ".system" / "topics");
  fs::create_directories(root / ".system" / "stats");

  std::string last_dir;
  for (const auto& r : g.records) {
    const fs::path dir = root / r.date.substr(0, 4) / r.date.substr(5, 2);
    // Records are in date order, so each month folder is created once, when the date first enters
    // it.
    if (dir.string() != last_dir) {
      fs::create_directories(dir);
      last_dir = dir.string();
    }
    write_text(dir / r.filename, record_markdown(r));
  }

  // record_topics.json: keys in byte order, two-space indentation, one value a line.
  std::vector<const GenRecord*> by_name;
  by_name.reserve(g.records.size());
  for (const auto& r : g.records) by_name.push_back(&r);
  // Sorted by filename so that keys come out in byte order.
  std::sort(by_name.begin(), by_name.end(), [](auto* a, auto* b) { return a->filename < b->filename; });
  std::string topics = "{";
  bool first = true;
  for (const auto* r : by_name) {
    topics += first ? "\n" : ",\n";
    first = false;
    topics += "  " + json_quote(r->filename) + ": [";
    for (std::size_t k = 0; k < r->topics.size(); ++k) {
      topics += (k ? ",\n    " : "\n    ") + json_quote(r->topics[k]);
    }
    topics += "\n  ]";
  }
  // With no records the file is just "{}".
  topics += first ? "}" : "\n}";
  write_text(root / ".system" / "record_topics.json", topics);

  // Goal files: each record line under its section, oldest first, as saves leave them.
  std::map<std::string, std::map<std::string, std::string>> lines;  // goal -> section -> lines
  for (const auto& r : g.records) {
    if (r.goal.empty()) continue;
    const auto slash = r.goal.find('/');
    // Cuts the 11-byte "YYYY-MM-DD-" prefix and the ".md" suffix to recover the stem; every
    // planned goal contains a slash.
    const std::string stem = r.filename.substr(11, r.filename.size() - 14);
    lines[r.goal.substr(0, slash)][r.goal.substr(slash + 1)] +=
        "- " + r.date + " " + stem + " " + rating_tokens(r.ratings) + "\n";
  }
  for (std::size_t i = 0; i < g.goal_names.size(); ++i) {
    const std::string& name = g.goal_names[i];
    std::string text =
        "# " + name + "\n\n> " + std::to_string((i * 7) % 100) + "% | " + add_days(end, -30).text() + "\n";
    for (std::size_t s = 0; s < g.section_names.size(); ++s) {
      text += "## " + g.section_names[s] + " " + std::to_string((i * 13 + s * 40) % 100) + "%\n";
      // operator[] inserts an empty string for a section without records, so that section is
      // written as a heading alone.
      text += lines[name][g.section_names[s]];
    }
    write_text(root / ".system" / "goals" / (name + ".md"), text);
  }
}

}  // namespace tesselog::bench
