/*
 * Builds an LlmClient from a workspace's resolved agent and AI settings plus environment
 * variables, then sends one prompt with it. llm_prompt turns the client into a provider-specific
 * WireRequest, hands it to an Exchange, and reads a 2xx body with read_wire_reply or a failure
 * body with wire_error_text. build_llm_client must run first; it also checks where a key may be
 * sent before it stores that key on the client.
 */
#include "llm/client.h"

#include <climits>

#include "config/resolve.h"
#include "net/http.h"
#include "util/env.h"
#include "util/json.h"
#include "util/text.h"

namespace tesselog::llm {
namespace {

using json::Json;

// Only the bytes A to Z change, so multi-byte UTF-8 text passes through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

// An environment variable that is set, valid UTF-8 and not blank.
std::optional<std::string> env_value(std::string_view name) {
  auto v = env::get(name);
  if (!v || !text::is_valid_utf8(*v) || text::is_blank(*v)) return std::nullopt;
  // The value is returned as set, untrimmed; callers trim where they need to.
  return v;
}

// A setting trimmed, when that leaves something.
std::optional<std::string> setting(const std::optional<std::string>& v) {
  if (!v) return std::nullopt;
  auto t = text::trim(*v);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Expects a name already lower-cased (the caller lowers it); each provider also accepts one alias.
std::optional<Provider> provider_by_name(std::string_view name) {
  if (name == "openai" || name == "gpt") return Provider::OpenAi;
  if (name == "anthropic" || name == "claude") return Provider::Anthropic;
  if (name == "cohere" || name == "command") return Provider::Cohere;
  if (name == "deepseek") return Provider::DeepSeek;
  if (name == "ollama") return Provider::Ollama;
  return std::nullopt;
}

// Prefix match after lower-casing, e.g. "Claude-3" finds Anthropic; a name with no known prefix
// gives none.
std::optional<Provider> provider_by_model(std::string_view model) {
  const std::string m = ascii_lower(model);
  if (m.starts_with("gpt-") || m.starts_with("o1-") || m.starts_with("o3-")) return Provider::OpenAi;
  if (m.starts_with("claude-")) return Provider::Anthropic;
  if (m.starts_with("command-")) return Provider::Cohere;
  if (m.starts_with("deepseek-")) return Provider::DeepSeek;
  if (m.starts_with("ollama-")) return Provider::Ollama;
  return std::nullopt;
}

std::string strip_trailing_slashes(std::string s) {
  while (s.ends_with('/')) s.pop_back();
  return s;
}

// Gives null both for a non-object and for a missing key, so path() can chain lookups without type
// checks.
const Json* member(const Json& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

// An empty key list gives v itself.
const Json* path(const Json& v, std::initializer_list<std::string_view> keys) {
  const Json* cur = &v;
  for (auto k : keys) {
    cur = member(*cur, k);
    if (!cur) return nullptr;
  }
  return cur;
}

std::optional<std::string> string_at(const Json& v, std::initializer_list<std::string_view> keys) {
  const Json* p = path(v, keys);
  // A value of another kind at the end of the path counts as absent.
  if (!p || !p->is_string()) return std::nullopt;
  return p->get<std::string>();
}

// Joins the `text` of each element of `items` whose `type` is `type`.
std::optional<std::string> join_texts(const Json* items, std::string_view type) {
  // None only when items is not an array; an array with no matching item gives an empty string.
  if (!items || !items->is_array()) return std::nullopt;
  std::string out;
  for (const auto& item : *items) {
    if (string_at(item, {"type"}) != type) continue;
    if (auto t = string_at(item, {"text"})) out += *t;
  }
  return out;
}

// The address NAVO_API_BASE sets, as used.
std::optional<std::string> env_base() {
  auto e = env_value("NAVO_API_BASE");
  if (!e) return std::nullopt;
  // Trimmed and stripped the same way as a configured base, so user_chosen_base compares like with
  // like.
  return strip_trailing_slashes(std::string(text::trim(*e)));
}

// The provider's default address, the global settings' address or NAVO_API_BASE.
bool user_chosen_base(Provider p, std::string_view base) {
  if (base == default_base(p)) return true;
  // The global address is trimmed and stripped before an exact byte comparison with base.
  if (auto global = setting(config::global_agent_config().api_base); global && strip_trailing_slashes(*global) == base) {
    return true;
  }
  return env_base() == base;
}

// The trimmed text cut after 300 characters, with "…" when it was cut. Looks only
// at the start of the text (and at white space), so a huge body costs no more
// than a small one.
std::string shorten(std::string_view s) {
  // For example, 500 characters of text give the first 300 plus "…". If only white space follows
  // the cut, no "…" is added and trailing space is trimmed. lossy_utf8 keeps the result valid
  // UTF-8.
  const auto start = text::trim_start(s);
  const auto head = text::cut_chars(start, 300);
  std::string cut;
  if (head.size() == start.size() || text::is_blank(start.substr(head.size()))) {
    cut = std::string(text::trim_end(head));
  } else {
    cut = std::string(head) + "…";
  }
  return text::lossy_utf8(cut);
}

// A reply not in the provider's format: the service gave no usable answer, as one
// that cannot be reached gives none (the user retries or looks at the model's
// settings); the reply itself is for the log only.
constexpr std::string_view kUnreadableReply = "无法识别的 AI 回复";
Error unreadable_reply(std::string_view body) {
  // The full text carries the shortened body; the step list holds only the fixed phrase shown to
  // the user.
  return Error(ErrorCode::Unavailable, std::string(kUnreadableReply) + ": " + shorten(body),
               {std::string(kUnreadableReply)});
}

// "{step}: {detail}" whose one step shown is `step`; the detail (the provider's or
// the library's words) is for the log.
Error step_with_detail(ErrorCode code, std::string step, std::string_view detail) {
  // E.g. step "AI 服务返回失败" and detail "quota" give "AI 服务返回失败: quota", with only the step shown.
  std::string text = step + ": ";
  text += detail;
  return Error(code, std::move(text), {std::move(step)});
}

}  // namespace

std::string_view feature_value(AiFeature f) {
  switch (f) {
    case AiFeature::Organize: return "organize";
    case AiFeature::Recommend: return "recommend";
    case AiFeature::Report: return "report";
  }
  // Reached only for a value outside the enum.
  return "";
}

std::string_view feature_label(AiFeature f) {
  switch (f) {
    case AiFeature::Organize: return "一键整理";
    case AiFeature::Recommend: return "AI 推荐";
    case AiFeature::Report: return "AI 报告";
  }
  return "";
}

std::string_view feature_flag(AiFeature f) {
  switch (f) {
    case AiFeature::Organize: return "enable_organize";
    case AiFeature::Recommend: return "enable_recommend";
    case AiFeature::Report: return "enable_report_ai";
  }
  return "";
}

Error AiError::switched_off(AiFeature f) {
  return Error(ErrorCode::Disabled, "「" + std::string(feature_label(f)) + "」未启用（设置 → AI 行为 → 关闭了 " +
                                           std::string(feature_flag(f)) + "）");
}

// The source's kind is kept; Error::within prefixes the context.
Error AiError::failed_step(std::string_view context, const Error& source) { return source.within(context); }

// The OpenAI and Cohere defaults end in "/v1"; build_wire_request appends paths that match these
// forms.
std::string_view default_base(Provider p) {
  switch (p) {
    case Provider::OpenAi: return "https://api.openai.com/v1";
    case Provider::Anthropic: return "https://api.anthropic.com";
    case Provider::Cohere: return "https://api.cohere.com/v1";
    case Provider::DeepSeek: return "https://api.deepseek.com";
    case Provider::Ollama: return "http://localhost:11434";
  }
  return "";
}

// Ollama and unknown names have no provider variable, so the generic NAVO_API_KEY is the only
// fallback.
std::optional<std::string_view> api_key_env_for_model(std::string_view model) {
  const std::string m = ascii_lower(model);
  if (m.starts_with("gpt-") || m.starts_with("o1-") || m.starts_with("o3-")) return "OPENAI_API_KEY";
  if (m.starts_with("claude-")) return "ANTHROPIC_API_KEY";
  if (m.starts_with("deepseek-")) return "DEEPSEEK_API_KEY";
  if (m.starts_with("command-")) return "COHERE_API_KEY";
  return std::nullopt;
}

std::string missing_api_key_error(std::string_view model) {
  // E.g. model "llama3" names NAVO_API_KEY in the message.
  const std::string env(api_key_env_for_model(model).value_or("NAVO_API_KEY"));
  return "尚未配置 API key。请在「设置 → AI 模型」填写，或设置环境变量 " + env + "（或通用 NAVO_API_KEY）后重启应用。";
}

std::string missing_model_error(bool read_workspace) {
  if (read_workspace) {
    return "尚未配置 AI 模型：读取的是本工作区的设置（.system/config.toml 的 [agent] 段），其中没有模型。"
           "请在「设置 → AI 模型 → 工作区」中填写模型，或打开「继承全局配置」让本工作区使用全局设置。";
  }
  return "尚未配置 AI 模型：读取的是全局设置（~/.tesselog/config.toml 的 [agent] 段），其中没有模型。"
         "请在「设置 → AI 模型 → 全局」中填写模型并保存，本工作区即会使用它。";
}

std::string request_timeout_error(const LlmClient& client) {
  return "AI 请求超时（" + std::to_string(client.timeout_secs) + " 秒）";
}

// Function-try-block: any exception while reading settings becomes an Internal error, not a crash.
Result<LlmClient> build_llm_client(const std::filesystem::path& root, TemperatureKind kind, std::string_view system) try {
  const config::ResolvedAgent resolved = config::resolve_agent_config_with_origin(root);
  const config::AgentSection& agent = resolved.agent;

  std::string model;
  // Model order: settings, then NAVO_MODEL; with neither, the error says which settings file was
  // read.
  if (auto m = setting(agent.model)) {
    model = *m;
  } else if (auto e = env_value("NAVO_MODEL")) {
    model = *e;
  } else {
    return fail(ErrorCode::InvalidArgument, missing_model_error(resolved.from_workspace));
  }

  Provider provider;
  // An explicit provider overrides inference from the model name; an unknown name is refused
  // rather than guessed.
  if (auto p = setting(agent.provider)) {
    const std::string name = ascii_lower(*p);
    auto found = provider_by_name(name);
    if (!found) return fail(ErrorCode::InvalidArgument, "未知 provider '" + name + "'，预期之一: openai, anthropic, cohere, deepseek, ollama.");
    provider = *found;
  } else {
    auto found = provider_by_model(model);
    if (!found) return fail(ErrorCode::InvalidArgument, "无法从模型名推断 provider: " + model + "。请在配置中显式设置 provider。");
    provider = *found;
  }

  // Key order: settings, then the model's own variable, then NAVO_API_KEY. workspace_key is true
  // only for a key from the workspace's own settings.
  std::optional<std::string> key = setting(agent.api_key);
  const bool workspace_key = key && resolved.from_workspace;
  std::optional<std::string_view> key_var;  // the provider's variable the key came from
  if (!key) {
    // key_var is set only when the key actually came from that variable (the assignment sits
    // inside the condition).
    if (auto var = api_key_env_for_model(model); var && (key = env_value(*var))) key_var = var;
  }
  if (!key) {
    if (auto e = env_value("NAVO_API_KEY")) key = std::string(text::trim(*e));
  }
  // Only Ollama may run without a key.
  if (!key && provider != Provider::Ollama) return fail(ErrorCode::InvalidArgument, missing_api_key_error(model));

  std::string base;
  bool workspace_base = false;
  if (auto b = setting(agent.api_base)) {
    base = strip_trailing_slashes(*b);
    // Marks an address taken from the workspace's own file; the environment and the default are
    // not marked.
    workspace_base = resolved.from_workspace;
  } else if (auto e = env_base()) {
    base = std::move(*e);
  } else {
    base = std::string(default_base(provider));
  }

  const config::AiSection ai = config::resolve_ai_behavior(root);

  LlmClient client;
  client.provider = provider;
  client.base = base;
  if (provider != Provider::Ollama) {
    // The user's own key (environment, global settings) goes only to addresses the
    // user chose: opening a workspace someone else made must not hand it to them.
    if (workspace_base && !workspace_key && !user_chosen_base(provider, base)) {
      return fail(ErrorCode::InvalidArgument, "工作区的 .system/config.toml 把 API 地址设为 " + base +
                  "，但没有设置自己的 api_key；来自环境变量或全局设置的 key 只发送到服务商的默认地址或全局设置中的地址。"
                  "请在该工作区的 [agent] 段中设置 api_key，或在全局设置中设置这个地址。");
    }
    // A provider's own key goes only to that provider (or to an address the user
    // chose): the model's name picks the variable, the provider the address.
    if (key_var) {
      // key_var implies api_key_env_for_model matched, and each of its prefixes is also in
      // provider_by_model, so this dereference holds. owner can differ from provider: provider
      // deepseek with model "gpt-4o" and OPENAI_API_KEY is refused at the DeepSeek default
      // address.
      const Provider owner = *provider_by_model(model);
      if (!user_chosen_base(owner, base)) {
        return fail(ErrorCode::InvalidArgument, "拒绝把环境变量 " + std::string(*key_var) + " 的 API key 发送到 " + base + "：它只发送到 " +
                    std::string(default_base(owner)) +
                    "、全局设置中的地址或 NAVO_API_BASE。请为这个地址在设置中填写 api_key。");
      }
    }
    // A key goes only over TLS, or to this machine: the address may come from a
    // workspace someone else made, the key from the user's own environment.
    auto parts = net::split_url(base);
    if (!parts) {
      const std::string missing = net::library_error();
      // A non-empty library_error means the URL library itself failed (Unavailable); otherwise the
      // address is invalid.
      return fail(missing.empty() ? ErrorCode::InvalidArgument : ErrorCode::Unavailable, missing.empty() ? "无效的 API 地址: " + base : missing);
    }
    if (parts->scheme != "https" && !(parts->scheme == "http" && net::is_loopback_host(parts->host))) {
      return fail(ErrorCode::InvalidArgument, "拒绝把 API key 以明文发送到非本机地址: " + base + "（请使用 https 地址）");
    }
    // The key is stored only after every check passes; Ollama clients never get one.
    client.key = key;
  }
  client.model = model;
  // Drops the 7-byte "ollama-" prefix, so "ollama-llama3" is sent as "llama3".
  if (provider == Provider::Ollama && model.starts_with("ollama-")) client.model = model.substr(7);
  client.system = std::string(system);
  // TemperatureKind::Recommend falls to the organize temperature.
  client.temperature = kind == TemperatureKind::Report ? ai.temperature_report : ai.temperature_organize;
  client.max_tokens = ai.max_tokens;
  client.timeout_secs = ai.request_timeout_secs;
  return client;
} catch (const std::exception& e) {
  return fail(ErrorCode::Internal, std::string("读取 AI 设置失败: ") + e.what());
}

WireRequest build_wire_request(const LlmClient& c, std::string_view prompt) {
  WireRequest r;
  r.headers.push_back("Content-Type: application/json");
  // An empty Expect header stops libcurl from waiting for "100 Continue" before sending the body.
  r.headers.push_back("Expect:");
  const Json system_msg = {{"role", "system"}, {"content", c.system}};
  const Json user_msg = {{"role", "user"}, {"content", std::string(prompt)}};
  Json body = Json::object();
  switch (c.provider) {
    case Provider::OpenAi:
      // The OpenAI Responses endpoint takes the system text as "instructions" rather than as a
      // message.
      r.url = c.base + "/responses";
      body["model"] = c.model;
      body["instructions"] = c.system;
      body["input"] = Json::array({user_msg});
      body["temperature"] = c.temperature;
      body["max_output_tokens"] = c.max_tokens;
      break;
    case Provider::Anthropic:
      r.url = c.base + "/v1/messages";
      r.headers.push_back("anthropic-version: 2023-06-01");
      body["model"] = c.model;
      body["max_tokens"] = c.max_tokens;
      body["system"] = c.system;
      body["messages"] = Json::array({user_msg});
      body["temperature"] = c.temperature;
      break;
    case Provider::Cohere: {
      // The chat endpoint of version 2 sits at the host root, beside "/v1".
      std::string base = c.base;
      if (base.ends_with("/v1")) base.resize(base.size() - 3);
      r.url = base + "/v2/chat";
      body["model"] = c.model;
      body["messages"] = Json::array({system_msg, user_msg});
      body["temperature"] = c.temperature;
      body["max_tokens"] = c.max_tokens;
      body["stream"] = false;
      break;
    }
    case Provider::DeepSeek:
      r.url = c.base + "/chat/completions";
      body["model"] = c.model;
      body["messages"] = Json::array({system_msg, user_msg});
      body["temperature"] = c.temperature;
      body["max_tokens"] = c.max_tokens;
      body["stream"] = false;
      break;
    case Provider::Ollama:
      r.url = c.base + "/api/chat";
      body["model"] = c.model;
      body["messages"] = Json::array({system_msg, user_msg});
      body["stream"] = false;
      // Ollama takes its sampling settings under "options", and the token limit as num_predict.
      body["options"] = {{"temperature", c.temperature}, {"num_predict", c.max_tokens}};
      break;
  }
  // Anthropic takes the key in x-api-key; every other keyed provider takes a Bearer token.
  if (c.key && c.provider != Provider::Ollama) {
    if (c.provider == Provider::Anthropic) {
      r.headers.push_back("x-api-key: " + *c.key);
    } else {
      r.headers.push_back("Authorization: Bearer " + *c.key);
    }
  }
  r.body = json::dump_compact(body);
  return r;
}

// Replies come from the network: read with the strict reader, whose depth limit
// turns a deeply nested body into a quick error instead of minutes of work.
std::optional<Json> parse_reply_body(std::string_view body) {
  // Any parse failure, including too deep a nesting, gives none.
  auto parsed = json::parse(body);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

Result<std::string> read_wire_reply(Provider p, std::string_view body) {
  const auto parsed = parse_reply_body(body);
  // A top-level value that is not an object counts as unreadable.
  if (!parsed || !parsed->is_object()) return fail(unreadable_reply(body));
  const Json& v = *parsed;
  std::optional<std::string> text;
  switch (p) {
    case Provider::OpenAi:
      if (string_at(v, {"status"}) == "failed") {
        return fail(step_with_detail(ErrorCode::Unavailable, "AI 服务返回失败",
                                     string_at(v, {"error", "message"}).value_or(shorten(body))));
      }
      // With an output array, text is at least empty, so a reply with no message parts succeeds
      // with "".
      if (const Json* output = member(v, "output"); output && output->is_array()) {
        text.emplace();
        for (const auto& item : *output) {
          if (string_at(item, {"type"}) != "message") continue;
          if (auto t = join_texts(member(item, "content"), "output_text")) *text += *t;
        }
      }
      break;
    case Provider::Anthropic: text = join_texts(member(v, "content"), "text"); break;
    case Provider::Cohere: text = join_texts(path(v, {"message", "content"}), "text"); break;
    case Provider::DeepSeek: {
      const Json* choices = member(v, "choices");
      // Only the first choice is read; empty or missing choices leave text absent, and the reply
      // is unreadable.
      if (choices && choices->is_array() && !choices->empty()) {
        text = string_at((*choices)[0], {"message", "content"});
      }
      break;
    }
    case Provider::Ollama: text = string_at(v, {"message", "content"}); break;
  }
  if (!text) return fail(unreadable_reply(body));
  return *text;
}

namespace {
// "HTTP 500 Internal Server Error": the step of a failure the service answered with.
std::string http_status_step(long status) {
  // E.g. 500 gives "HTTP 500 Internal Server Error"; a code with no phrase gives just "HTTP 599".
  std::string out = "HTTP " + std::to_string(status);
  if (auto reason = net::reason_phrase(status); !reason.empty()) out += " " + std::string(reason);
  return out;
}
}  // namespace

std::string wire_error_text(Provider p, long status, std::string_view body) {
  std::optional<std::string> message;
  if (const auto parsed = parse_reply_body(body)) {
    const Json& v = *parsed;
    switch (p) {
      case Provider::Cohere: message = string_at(v, {"message"}); break;
      case Provider::Ollama: message = string_at(v, {"error"}); break;
      default: message = string_at(v, {"error", "message"}); break;
    }
    // Fallbacks: an "error" that is itself a string, then a top-level "message".
    if (!message) message = string_at(v, {"error"});
    if (!message) message = string_at(v, {"message"});
  }
  // A non-JSON body, or one with no message, is shortened; a blank body leaves the status line
  // alone.
  if (!message && !text::is_blank(body)) message = shorten(body);
  std::string out = http_status_step(status);
  if (message) out += ": " + *message;
  return out;
}

Result<std::string> llm_prompt(const LlmClient& client, std::string_view prompt) {
  // Uses the default Exchange: libcurl and the steady clock.
  return llm_prompt(client, prompt, Exchange{});
}

Result<std::string> llm_prompt(const LlmClient& client, std::string_view prompt, const Exchange& exchange) {
  try {
    const WireRequest wire = build_wire_request(client, prompt);
    // With redirects off, the request and its key go only to the address build_llm_client checked.
    net::Request request{.method = net::Method::Post,
                         .url = wire.url,
                         .headers = wire.headers,
                         .body = wire.body,
                         .protocols = net::Protocols::HttpOrHttps,
                         .redirects = net::Redirects::None};
    // The deadline covers the whole call and is at least one second; one too far
    // out to count in milliseconds is no deadline.
    const std::uint64_t secs = std::max<std::uint64_t>(client.timeout_secs, 1);
    // Keeps secs * 1000 within LONG_MAX; e.g. a stored 0 becomes 1 s, or 1000 ms. A larger value
    // sets no timeout at all.
    if (secs <= static_cast<std::uint64_t>(LONG_MAX / 1000)) {
      request.timeout = std::chrono::milliseconds(static_cast<std::int64_t>(secs) * 1000);
    }
    // Taken before perform, so the check below spans the transfer and the reading of the reply.
    const auto started = exchange.now();
    const net::Response response = exchange.perform(request);
    auto answer = [&]() -> Result<std::string> {
      switch (response.error) {
        case net::ErrorKind::None: break;
        case net::ErrorKind::Timeout:
          return fail(ErrorCode::Unavailable, request_timeout_error(client));
        case net::ErrorKind::TooLarge:
          return fail(step_with_detail(ErrorCode::OutOfRange, "AI 回复过大", response.message));
        case net::ErrorKind::Connect:
          // Where the call went and that nothing answered there, in the user's words;
          // the library's own words follow for the log.
          return fail(step_with_detail(ErrorCode::Unavailable, std::string(kNotReached), response.message)
                          .within("请求 " + wire.url + " 失败"));
        case net::ErrorKind::Setup:
        case net::ErrorKind::Transport:
          return fail(step_with_detail(ErrorCode::Unavailable, "请求 " + wire.url + " 失败", response.message));
      }
      if (response.status < 200 || response.status > 299) {
        // The status line is the shown step; the full text adds the provider's message for the
        // log.
        Error answered(ErrorCode::Unavailable, wire_error_text(client.provider, response.status, response.body),
                       {http_status_step(response.status)});
        return fail(std::move(answered));
      }
      return read_wire_reply(client.provider, response.body);
    }();
    // The time-out bounds the whole call, reading the reply included.
    if (request.timeout && exchange.now() - started > *request.timeout) {
      return fail(ErrorCode::Unavailable, request_timeout_error(client));
    }
    return answer;
  } catch (const std::exception& e) {
    // Catches exceptions from building the request, from the Exchange functions or from reading
    // the reply.
    return fail(step_with_detail(ErrorCode::Internal, "AI 请求失败", e.what()));
  }
}

}  // namespace tesselog::llm
