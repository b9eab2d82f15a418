// The AI suggestion runs: each one's grounding, prompt and model call.
#include "usecases/ai_assist.h"

#include <algorithm>
#include <functional>
#include <optional>

#include "config/resolve.h"
#include "derived/boards.h"
#include "derived/views.h"
#include "graph/store.h"
#include "journal/queries.h"
#include "journal/store.h"
#include "llm/cancel.h"
#include "llm/service.h"
#include "stats/report_files.h"
#include "usecases/ai_prompts.h"
#include "usecases/ai_run.h"
#include "usecases/organize.h"
#include "util/json.h"
#include "util/log.h"
#include "util/names.h"
#include "util/text.h"

namespace tesselog::usecases {
namespace {

namespace fs = std::filesystem;
using ai::list_goal_names;
using ai::list_topic_names;

// Returns the `none` placeholder for an empty list, otherwise the items joined with the full-width
// "、". For example, {"A","B"} gives "A、B" and {} gives `none`.
std::string joined_or(const std::vector<std::string>& items, std::string_view none) {
  return items.empty() ? std::string(none) : text::join(items, "、");
}

// Copies what text::cut_chars keeps of `content` into an owned string, so the result outlives the
// view it was cut from.
std::string excerpt(std::string_view content, std::size_t chars) {
  return std::string(text::cut_chars(content, chars));
}

// Runs one task; its error keeps its kind, with the run's step ("AI 整理失败") in front.
template <class T>
Result<T> ask(const fs::path& root, const llm::LlmTaskSpec& task, std::string_view prompt,
              Result<T> (*parse)(std::string_view), std::string_view step) {
  // The reply is parsed by `parse` through ReplyParser, so a malformed reply surfaces as an error
  // here and is re-wrapped like any other failure.
  auto reply = llm::run_llm_task<T>(root, task, prompt, nullptr, llm::ReplyParser<T>(parse));
  if (!reply) return fail(reply.error().within(step));
  return std::move(*reply);
}

// Builds the whole topic board on each call and scans it linearly by node_id, moving the first
// match out. An unknown id yields NotFound, with json::excerpt applied to the id in the message.
Result<derived::BoardTopic> board_topic(const fs::path& root, const std::string& id) {
  auto board = derived::build_topic_board(root);
  for (auto& t : board.topics) {
    if (t.node_id == id) return std::move(t);
  }
  return fail(ErrorCode::NotFound, "主题不存在: " + json::excerpt(id));
}

// The record's content cut to 50 characters, read from its file; the title when
// the file cannot be read.
std::string file_excerpt(const fs::path& root, const derived::BoardRecord& card) {
  auto record = journal::read_record_by_name(root, card.filename);
  return record ? excerpt(record->content, 50) : card.title;
}

// Formats "- <date> <title>：<excerpt>" and ends it with a newline, so callers can concatenate
// lines directly into a prompt block.
std::string record_line(const derived::BoardRecord& card, const std::string& excerpt_text) {
  return "- " + card.date + " " + card.title + "：" + excerpt_text + "\n";
}

// Both strings are prefixes: run_batches appends a batch number and the shared "/<total> 批）" tail
// to them.
struct BatchTexts {
  std::string_view cancelled;  // "{…}（已完成 " done/total " 批）"
  std::string_view failed;     // "{…}（第 " number/total " 批）", the step in front of the error
};

// Sends one request per batch, checking the run's cancellation before each; the
// proposals of all batches in order, or the first cancel or failure.
template <class T>
Result<std::vector<T>> run_batches(const fs::path& root, const std::string& run_id, const llm::LlmTaskSpec& task,
                                   const std::vector<std::string>& lines, std::size_t batch_size,
                                   const std::function<std::string(const std::string&)>& prompt_of,
                                   Result<std::vector<T>> (*parse)(std::string_view), const BatchTexts& texts) {
  // Ceiling division. For example, 65 lines with batch_size 30 gives (65+29)/30 = 3 batches of 30,
  // 30 and 5 lines. No lines gives zero batches and an empty result; batch_size must be nonzero.
  const std::size_t total = (lines.size() + batch_size - 1) / batch_size;
  // Clears any cancel flag already set for this run_id, so a cancel left over from an earlier use
  // of the id does not stop this run before its first batch.
  llm::clear_cancelled_run(run_id);
  std::vector<T> out;
  for (std::size_t done = 0; done < total; ++done) {
    const std::string of_total = "/" + std::to_string(total) + " 批）";
    // Cancellation is only seen between requests, so a cancel during a request takes effect before
    // the next batch. The message counts finished batches; a cancel after 2 of 3 reads "…已完成 2/3
    // 批）".
    if (llm::is_run_cancelled(run_id))
      return fail(ErrorCode::Cancelled, std::string(texts.cancelled) + std::to_string(done) + of_total);
    std::string batch;
    // Batch `done` covers lines [done*batch_size, min(size, (done+1)*batch_size)). The lines are
    // concatenated as-is, relying on each already ending in a newline.
    for (std::size_t i = done * batch_size; i < std::min(lines.size(), (done + 1) * batch_size); ++i) batch += lines[i];
    auto reply = llm::run_llm_task<std::vector<T>>(root, task, prompt_of(batch), nullptr,
                                                   llm::ReplyParser<std::vector<T>>(parse));
    if (!reply) {
      // The batch number in the message is 1-based, so a failure in the first of three batches
      // reads "第 1/3 批". Proposals gathered from earlier batches are dropped.
      return fail(reply.error().within(std::string(texts.failed) + std::to_string(done + 1) + of_total));
    }
    // Appends this batch's proposals after those of earlier batches, keeping batch order.
    std::ranges::move(*reply, std::back_inserter(out));
  }
  // Reached only when every batch succeeded; the cancel and failure returns above leave before
  // this clear.
  llm::clear_cancelled_run(run_id);
  return out;
}

std::shared_ptr<spdlog::logger> extract_logger() { return log::get("tesselog_lib::commands::extract"); }

}  // namespace

// ---- organising a draft ----

Result<llm::OrganizeResult> OrganizeDraft::operator()(const Workspace& ws, const std::string& draft) const {
  // The prompt lists the candidate goals from goal_block first, then the raw draft text unchanged.
  const std::string prompt =
      "候选目标：\n" + ai::goal_block(ws.root, list_goal_names(ws.root)) + "\n\n原始记录：\n" + draft;
  auto reply =
      ask<llm::OrganizeResult>(ws.root, llm::kOrganizeTask, prompt, llm::parse_organize_result, "AI 整理失败");
  if (!reply) return fail(reply.error());
  (void)count_organize_reply(ws, !text::trim(reply->title).empty());
  return reply;
}

// ---- topic and record suggestions ----

Result<std::vector<llm::TopicCandidate>> RecommendTopics::operator()(const Workspace& ws) const {
  std::vector<std::string> lines;
  // Covers the dates from derived::recent_dates(14); a day whose records cannot be read is skipped
  // silently. Each line shows the filename's slug, falling back to the title when record_slug
  // gives nothing, and then the filename in parentheses.
  for (const auto& date : derived::recent_dates(14)) {
    auto day = journal::read_day_records(ws.root, date);
    if (!day) continue;
    for (const auto& r : *day) {
      lines.push_back("- " + r.date + " " + names::record_slug(r.filename).value_or(r.title) + " (" + r.filename + ")");
    }
  }
  // Empty goal, topic or record lists become placeholders, so the prompt always carries all three
  // sections.
  const std::string prompt = "现有目标：" + joined_or(list_goal_names(ws.root), "（无）") + "\n现有主题：" +
                             joined_or(list_topic_names(ws.root), "（无）") + "\n\n近期记录：\n" +
                             (lines.empty() ? std::string("（暂无记录）") : text::join(lines, "\n"));
  return ask<std::vector<llm::TopicCandidate>>(ws.root, llm::kRecommendTopicsTask, prompt, llm::parse_topic_candidates,
                                               "AI 推荐失败");
}

Result<std::vector<llm::TopicCandidate>> ExtractKeyTopics::operator()(const Workspace& ws) const {
  // Gated by the enable_recommend switch with a Disabled error; RecommendTopics above performs no
  // such check.
  if (!config::resolve_ai_behavior(ws.root).enable_recommend) {
    return fail(ErrorCode::Disabled, "「提取关键主题」未启用（设置 → AI 行为 → 关闭了 enable_recommend）");
  }
  std::vector<std::string> months;
  // Only periods whose insight file reads and whose trimmed pattern is non-empty contribute a
  // line.
  for (const auto& period : stats::list_monthly_summary_periods(ws.root)) {
    const auto insight = stats::read_monthly_insight_file(ws.root, period);
    if (!insight) continue;
    const auto pattern = text::trim(insight->pattern);
    if (!pattern.empty()) months.push_back("- " + period + ": " + std::string(pattern));
  }
  // Refuses before any model call when no month qualified.
  if (months.empty()) return fail(ErrorCode::NotFound, "尚无已生成的月度总结，请先在日历页生成月度总结");
  const std::string prompt = "现有主题（请跳过这些，不重复提炼）：" + joined_or(list_topic_names(ws.root), "（无）") +
                             "\n\n各月工作总结（records 字段须从中选月份）：\n" + text::join(months, "\n");
  return ask<std::vector<llm::TopicCandidate>>(ws.root, llm::kExtractKeyTopicsTask, prompt, llm::parse_topic_candidates,
                                               "AI 提取关键主题失败");
}

Result<std::vector<llm::RecordDraft>> SuggestTopicRecords::operator()(const Workspace& ws,
                                                                      const std::string& topic_node_id) const {
  // A lookup failure, such as NotFound for an unknown id, is passed on unchanged.
  auto topic = board_topic(ws.root, topic_node_id);
  if (!topic) return fail(topic.error());
  // A topic with no records is refused before the model is called.
  if (topic->records.empty()) return fail(ErrorCode::NotFound, "该主题尚无记录，无法推荐工作项");
  std::string lines;
  // Each record's excerpt is re-read from its file, which costs one file read per record card.
  for (const auto& card : topic->records) lines += record_line(card, file_excerpt(ws.root, card));
  const std::string prompt = "工作主题：「" + topic->name + "」\n\n该主题已有的工作记录：\n" + lines +
                             "\n请基于上述已有记录，推荐该主题下尚未记录的工作项（≤3 条）。";
  return ask<std::vector<llm::RecordDraft>>(ws.root, llm::kSuggestTopicRecordsTask, prompt, llm::parse_record_drafts,
                                            "AI 生成工作记录失败");
}

Result<std::vector<llm::TopicNameCandidate>> SuggestTopicName::operator()(const Workspace& ws,
                                                                          const std::string& topic_node_id) const {
  auto topic = board_topic(ws.root, topic_node_id);
  if (!topic) return fail(topic.error());
  std::string lines;
  for (const auto& card : topic->records) {
    // Prefers the card's own content, reading the file only when that content is empty.
    lines += record_line(card, card.content.empty() ? file_excerpt(ws.root, card) : card.content);
  }
  // Unlike SuggestTopicRecords, an empty topic is accepted, and its record block becomes the
  // placeholder "（无）".
  if (topic->records.empty()) lines = "（无）\n";
  const std::string prompt = "当前主题名：「" + topic->name + "」\n\n该主题已有的工作记录：\n" + lines +
                             "\n请基于上述记录，建议 ≤3 个更贴切的工作项目名。";
  return ask<std::vector<llm::TopicNameCandidate>>(ws.root, llm::kSuggestTopicNameTask, prompt,
                                                   llm::parse_topic_name_candidates, "AI 名称建议失败");
}

// ---- goal suggestions ----

Result<std::vector<llm::GoalCandidate>> SuggestGoals::operator()(const Workspace& ws) const {
  std::string lines;
  for (const auto& date : derived::recent_dates(30)) {
    auto day = journal::read_day_records(ws.root, date);
    if (!day) continue;
    // Records span the last 30 dates. Here the excerpt is taken from the loaded record content,
    // with no re-read from the file.
    for (const auto& r : *day) lines += "- " + r.date + " " + r.title + "：" + excerpt(r.content, 50) + "\n";
  }
  // Refuses before any model call when no record was read.
  if (lines.empty()) return fail(ErrorCode::NotFound, "近期无工作记录，无法推荐目标");
  auto topics = list_topic_names(ws.root);
  // Sorting first makes duplicates adjacent, which std::unique needs. Only this prompt
  // deduplicates its topic names.
  std::ranges::sort(topics);
  topics.erase(std::unique(topics.begin(), topics.end()), topics.end());
  const std::string prompt = "现有目标：" + joined_or(list_goal_names(ws.root), "（无）") + "\n现有主题：" +
                             joined_or(topics, "（无）") + "\n\n近期工作记录：\n" + lines +
                             "\n请推荐 ≤3 个值得作为目标的工作方向；每个目标附 suggestedTopics（从现有主题里选）。";
  return ask<std::vector<llm::GoalCandidate>>(ws.root, llm::kSuggestGoalsTask, prompt, llm::parse_goal_candidates,
                                              "AI 推荐目标失败");
}

// ---- batch classification ----

Result<std::vector<llm::ClassifySuggestion>> ClassifyUncategorized::operator()(const Workspace& ws,
                                                                              const std::string& run_id) const {
  const auto board = derived::build_topic_board(ws.root);
  std::vector<std::string> lines;
  // Takes at most the first 200 unclassified cards, so later ones wait for another run; with
  // batches of 30 that is at most 7 requests.
  for (std::size_t i = 0; i < board.unclassified.size() && i < 200; ++i) {
    const auto& card = board.unclassified[i];
    // Each line carries the card's filename next to its title and a 40-character excerpt, and ends
    // in a newline for run_batches.
    lines.push_back("- filename=" + card.filename + "｜" + card.title + "：" + excerpt(card.content, 40) + "\n");
  }
  if (lines.empty()) return fail(ErrorCode::NotFound, "没有未分类记录，无需推荐");
  // The same head is repeated in every batch prompt. The lambda captures it by reference, which
  // holds because run_batches returns before `head` goes out of scope.
  const std::string head = "现有主题：" + joined_or(list_topic_names(ws.root), "（无现有主题）") + "\n\n未分类记录：\n";
  return run_batches<llm::ClassifySuggestion>(
      ws.root, run_id, llm::kClassifyUncategorizedTask, lines, 30,
      [&](const std::string& batch) { return head + batch + "\n请为每条未分类记录推荐归入的主题（优先现有主题）。"; },
      llm::parse_classify_suggestions, {"AI 分类推荐已取消（已完成 ", "AI 分类推荐失败（第 "});
}

Result<std::vector<llm::TopicGoalSuggestion>> ClassifyTopicsToGoals::operator()(const Workspace& ws,
                                                                               const std::string& run_id) const {
  // Unlike the topic board, building the goal board can fail, and its error is passed on.
  auto goal_board = derived::build_goal_board(ws.root);
  if (!goal_board) return fail(goal_board.error());
  if (goal_board->unassigned.empty()) return fail(ErrorCode::NotFound, "没有待分配主题，无需推荐");
  const auto topic_board = derived::build_topic_board(ws.root);
  std::vector<std::string> lines;
  for (const auto& item : goal_board->unassigned) {
    std::string title;
    // Matches each unassigned item to the topic board by node_id to borrow its first record's
    // title as an example. With no match or no records, the title stays empty and the line reads
    // "如「」".
    const auto it = std::ranges::find_if(topic_board.topics, [&](const auto& t) { return t.node_id == item.node_id; });
    if (it != topic_board.topics.end() && !it->records.empty()) title = it->records.front().title;
    lines.push_back("- " + item.name + "（" + std::to_string(item.record_count) + "条记录，如「" + title + "」）\n");
  }
  const std::string head = "现有目标：" + joined_or(list_goal_names(ws.root), "（无现有目标）") + "\n\n待分配主题：\n";
  // Uses batches of 25 and, unlike the uncategorized case, puts no cap on how many topics are
  // sent.
  return run_batches<llm::TopicGoalSuggestion>(
      ws.root, run_id, llm::kClassifyTopicsToGoalsTask, lines, 25,
      [&](const std::string& batch) { return head + batch + "\n请为每个待分配主题推荐归入的目标（优先现有目标）。"; },
      llm::parse_topic_goal_suggestions, {"AI 主题归目标已取消（已完成 ", "AI 主题归目标失败（第 "});
}

// ---- text-to-graph extraction ----

Result<ExtractionRun> ExtractTextToGraph::operator()(const Workspace& ws, const std::string& text) const {
  const auto behavior = config::resolve_ai_behavior(ws.root);
  // Shares the enable_recommend switch, but reports it as AiError::switched_off rather than a
  // Disabled error.
  if (!behavior.enable_recommend) return fail(llm::AiError::switched_off(llm::AiFeature::Recommend));
  const std::string system = llm::resolve_system_prompt(ai::kExtractionPrompt, behavior.report_tone);
  // One client serves every chunk; a build failure is wrapped with kInitContext before any chunk
  // is sent.
  auto client = llm::build_llm_client(ws.root, llm::TemperatureKind::Organize, system);
  if (!client) return fail(llm::AiError::failed_step(llm::kInitContext, client.error()));

  // The graph is loaded once. apply_extraction mutates it chunk by chunk and records what each
  // chunk added into `found`.
  graph::Graph working = graph::load_graph(ws.root);
  ExtractionAdditions found;
  std::uint64_t failed = 0;
  std::optional<Error> first_failure;
  const auto chunks = ai::chunk_text(text);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const std::string user =
        std::string(ai::kExtractionPrompt) + "\n\n从下面这段工作文本中抽取实体与关系：\n\n" + std::string(chunks[i]);
    auto raw = llm::complete_json<llm::ExtractionRaw>(*client, user, 1500,
                                                      llm::ReplyParser<llm::ExtractionRaw>(llm::parse_extraction));
    // A failing chunk is counted, logged with its 1-based index, and skipped; only the first error
    // is kept, and later chunks still run.
    if (!raw) {
      ++failed;
      extract_logger()->warn("[extract] chunk {}/{} failed: {}", i + 1, chunks.size(), raw.error());
      if (!first_failure) first_failure = raw.error();
      continue;
    }
    ai::apply_extraction(working, *raw, found);
  }
  // Nothing came back to add: the run failed, with the model's cause and its kind,
  // and nothing is written (the page keeps the text for another try).
  if (failed == chunks.size() && first_failure) {
    // Adds the chunk count only when there is more than one chunk, for example kCallContext + "（3
    // 块均失败）" for three failed chunks. An empty chunk list never reaches here, because
    // first_failure stays unset.
    const std::string context = chunks.size() == 1 ? std::string(llm::kCallContext)
                                                   : std::string(llm::kCallContext) + "（" +
                                                         std::to_string(chunks.size()) + " 块均失败）";
    return fail(llm::AiError::failed_step(context, *first_failure));
  }

  // Reached when at least one chunk succeeded, or when chunk_text produced no chunks. The failed
  // count is carried into the returned run next to the merged graph and additions.
  auto merged = merge_extraction(ws, found);
  if (!merged) return fail(merged.error());
  return ExtractionRun{std::move(merged->graph), std::move(merged->added), failed};
}

}  // namespace tesselog::usecases
