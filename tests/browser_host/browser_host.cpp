// The core behind a plain HTTP port, for browser tests of the page: the page
// built with its test transport posts each call to /invoke and long-polls
// /events, and this host answers through the same bridge, plugin router and
// command table as the desktop program. The window is a recording fake and the
// folder picker answers what the test set beforehand.
//
//   browser_host --dist <folder> --port-file <file>
//
// Routes besides the page's files:
//   POST /invoke            {"cmd","args"} -> {"ok":true,"value"} | {"ok":false,"error","kind","steps"}
//   GET  /events?after=N    events with a sequence number above N (waits up to 5 s)
//   POST /test/pick         {"path": text | null}: the folder picker's next answers
//   POST /test/emit         {"event","payload"}: an event from the core to the page
//   GET  /test/calls        {"window": [...], "pageEvents": [...], "clipboard": [...]}: what the page did
//   POST /test/quit         stops the host
// Listens on 127.0.0.1 only, on a port the system chooses, and answers only the
// page it serves, as the debug server does: a Host other than 127.0.0.1 or
// localhost (DNS rebinding), an Origin other than its own or a Sec-Fetch-Site
// other than "same-origin" or "none" (another page's request) get 403, and no
// CORS header is ever sent. Each run makes a random token, written to the port
// file after the port ("<port>\n<token>\n"); the page's address carries it
// (`/?token=<token>`), and every call above must carry it in the header
// X-Tesselog-Token (403 otherwise), so a page elsewhere cannot make one blind.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "host_server.h"
#include "shell_core/bridge.h"
#include "shell_core/plugin_router.h"
#include "shell_core/testing/fake_window.h"
#include "util/allocator.h"
#include "util/json.h"

namespace {

using tesselog::json::Json;

struct Event {
  long seq;
  std::string name;
  Json payload;
};

class EventQueue {
 public:
  void push(std::string name, Json payload) {
    {
      std::lock_guard lock(mu_);
      events_.push_back({++seq_, std::move(name), std::move(payload)});
      if (events_.size() > 1000) events_.pop_front();
    }
    cv_.notify_all();
  }

  // {"last": newest sequence number, "events": the events after `after`}, waiting
  // up to `wait` for the first one. A page that starts (after < 0) learns where
  // "now" is and gets nothing of what was sent before it.
  Json after(long after, std::chrono::milliseconds wait) {
    std::unique_lock lock(mu_);
    Json out{{"last", seq_}, {"events", Json::array()}};
    if (after < 0) return out;
    cv_.wait_for(lock, wait, [&] { return stopping_ || seq_ > after; });
    out["last"] = seq_;
    for (const auto& e : events_) {
      if (e.seq > after) out["events"].push_back(Json{{"seq", e.seq}, {"event", e.name}, {"payload", e.payload}});
    }
    return out;
  }

  void stop() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  long seq_ = 0;
  bool stopping_ = false;
};

// 128 random bits as hex.
std::string random_token() {
  std::random_device device;
  std::string out;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
    out += part;
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return s;
}

// Why the request is refused (403), or "" when it may be answered.
std::string refusal(const httplib::Request& req, int port, const std::string& token) {
  const std::string port_text = std::to_string(port);
  const std::string host = lower(req.get_header_value("Host"));
  bool own_host = false;
  for (const std::string name : {"127.0.0.1", "localhost"}) own_host = own_host || host == name || host == name + ":" + port_text;
  if (!own_host) return "forbidden host";
  if (req.has_header("Origin")) {
    const std::string origin = lower(req.get_header_value("Origin"));
    if (origin != "http://127.0.0.1:" + port_text && origin != "http://localhost:" + port_text) return "forbidden origin";
  }
  if (req.has_header("Sec-Fetch-Site")) {
    const std::string site = lower(req.get_header_value("Sec-Fetch-Site"));
    if (site != "same-origin" && site != "none") return "forbidden origin";
  }
  const bool call = req.path == "/invoke" || req.path == "/events" || req.path.starts_with("/test/");
  if (call && req.get_header_value("X-Tesselog-Token") != token) return "missing or wrong token";
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  // As the window does: a host runs a whole browser suite's calls on its threads.
  tesselog::memory::bound_arenas();
  std::string dist, port_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--dist") dist = argv[i + 1];
    else if (key == "--port-file") port_file = argv[i + 1];
  }
  if (dist.empty() || port_file.empty()) {
    std::fprintf(stderr, "usage: browser_host --dist <folder> --port-file <file>\n");
    return 2;
  }

  EventQueue events;
  std::mutex host_mu;  // the fake window and the recorded calls
  tesselog::shell::testing::FakeWindow window;
  std::deque<Json> picks;
  Json page_events = Json::array();
  Json clipboard = Json::array();  // every text the page copied, in order

  tesselog::shell::PluginHost host;
  host.window = &window;
  host.pick_folder = [&](tesselog::commands::Reply reply) {
    Json answer;  // null: cancelled
    if (!picks.empty()) {
      answer = picks.front();
      picks.pop_front();
    }
    reply(answer);
  };
  host.launch_url = [&](const std::string& url) -> tesselog::Status {
    page_events.push_back(Json{{"event", "open_url"}, {"payload", url}});
    return {};
  };
  host.page_event = [&](const std::string& event, const std::string& payload) {
    page_events.push_back(Json{{"event", event}, {"payload", payload}});
  };
  host.write_clipboard = [&](const std::string& text) -> tesselog::Status {
    clipboard.push_back(text);
    return {};
  };
  tesselog::shell::PluginRouter router(host);
  auto ctx = std::make_shared<tesselog::commands::Context>();
  ctx->emit = [&](std::string_view event, const Json& payload) { events.push(std::string(event), payload); };
  tesselog::shell::Bridge bridge(router, ctx, false);

  httplib::Server server;
  tesselog::testing::set_up_host_connections(server);
  // Serve everything uncompressed: compressing the bundle on every request made a
  // first paint take seconds on a loaded machine, and the tests gain nothing from it.
  // The handler gets the request as const, but the server owns a mutable object.
  const std::string token = random_token();
  int port = 0;  // set before the first request can arrive
  server.set_pre_routing_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (const std::string why = refusal(req, port, token); !why.empty()) {
      res.status = 403;
      res.set_content(tesselog::json::dump_compact(Json{{"error", why}}), "application/json");
      return httplib::Server::HandlerResponse::Handled;
    }
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });

  server.Post("/invoke", [&](const httplib::Request& req, httplib::Response& res) {
    using tesselog::shell::BridgeReply;
    auto answer = std::make_shared<std::promise<std::shared_ptr<const BridgeReply>>>();
    auto reply = answer->get_future();
    {
      std::lock_guard lock(host_mu);
      bridge.route_message(tesselog::shell::kAppOrigin, req.body, [answer](tesselog::Result<Json> r) {
        answer->set_value(std::make_shared<const BridgeReply>(std::move(r)));
      });
    }
    if (reply.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      res.set_content(R"({"ok":false,"error":"browser host: no answer within 120 s","kind":"unavailable",)"
                      R"("steps":["browser host: no answer within 120 s"]})", "application/json");
      return;
    }
    // Sent from where the reply lies: a graph's reply of tens of megabytes is not
    // copied into the response first.
    std::shared_ptr<const BridgeReply> body = reply.get();
    res.set_content_provider(body->text().size(), "application/json",
                             [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                               return sink.write(body->text().data() + offset, length);
                             });
  });

  server.Get("/events", [&](const httplib::Request& req, httplib::Response& res) {
    long after = -1;
    if (req.has_param("after")) after = std::atol(req.get_param_value("after").c_str());
    res.set_content(tesselog::json::dump_compact(events.after(after, std::chrono::seconds(5))), "application/json");
  });

  server.Post("/test/pick", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = tesselog::json::parse(req.body);
    if (!body || !body->is_object()) {
      res.status = 400;
      return;
    }
    std::lock_guard lock(host_mu);
    picks.push_back(body->value("path", Json()));
    res.set_content("null", "application/json");
  });

  server.Post("/test/emit", [&](const httplib::Request& req, httplib::Response& res) {
    auto body = tesselog::json::parse(req.body);
    if (!body || !body->is_object() || !body->contains("event") || !(*body)["event"].is_string()) {
      res.status = 400;
      return;
    }
    events.push((*body)["event"].get<std::string>(), body->value("payload", Json()));
    res.set_content("null", "application/json");
  });

  server.Get("/test/calls", [&](const httplib::Request&, httplib::Response& res) {
    std::lock_guard lock(host_mu);
    Json out{{"window", window.calls}, {"pageEvents", page_events}, {"clipboard", clipboard}};
    res.set_content(tesselog::json::dump_compact(out), "application/json");
  });

  server.Post("/test/quit", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content("null", "application/json");
    events.stop();
    server.stop();
  });

  if (!server.set_mount_point("/", dist)) {
    std::fprintf(stderr, "browser_host: cannot serve %s\n", dist.c_str());
    return 2;
  }
  // A path that is no file of the page gets the index page, as in the program.
  server.set_error_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (req.method != "GET" || res.status != 404) return;
    std::ifstream in(dist + "/index.html", std::ios::binary);
    std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    res.status = 200;
    res.set_content(html, "text/html");
  });

  port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "browser_host: cannot listen on 127.0.0.1\n");
    return 1;
  }
  {
    std::ofstream out(port_file + ".tmp");
    out << port << "\n" << token << "\n";
  }
  std::rename((port_file + ".tmp").c_str(), port_file.c_str());
  std::printf("browser_host: listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  server.listen_after_bind();
  events.stop();
  return 0;
}
