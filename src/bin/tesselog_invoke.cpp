// tesselog_invoke <command> [json-args]: runs one command of the table from the
// shell. Prints the result as compact JSON on stdout and exits 0, or prints the
// rejection text on stderr and exits 1. With --log, library log lines go to stderr.
// tesselog_invoke --list prints the table: each command with its argument keys.
#include <spdlog/sinks/stdout_sinks.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#include "commands/dispatch.h"
#include "shell_core/command_table.h"
#include "shell_core/lifecycle.h"
#include "util/json.h"
#include "util/log.h"

using namespace tesselog;

namespace {

constexpr const char* kUsage =
    "usage: tesselog_invoke [--log] <command> [json-args]\n"
    "       tesselog_invoke --list   (the commands and their argument keys)\n";

// One line a command: its name, then the argument keys its entry names.
void print_command_list(std::ostream& out) {
  std::size_t width = 0;
  for (const auto& c : shell::command_table()) width = std::max(width, c.name.size());
  for (const auto& c : shell::command_table()) {
    std::string line = c.name;
    if (!c.keys.empty()) line.resize(width, ' ');
    for (const auto& key : c.keys) line += "  " + key;
    out << line << "\n";
  }
}

int run(int argc, char** argv) {
  std::vector<std::string> positional;
  bool with_log = false;
  bool list = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--log") {
      with_log = true;
    } else if (a == "--list") {
      list = true;
    } else if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return 0;
    } else {
      positional.push_back(std::move(a));
    }
  }
  if (list && positional.empty()) {
    print_command_list(std::cout);
    return 0;
  }
  if (list || positional.empty() || positional.size() > 2) {
    std::cerr << kUsage;
    return 2;
  }
  if (with_log) {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    log::apply_standard_format(sink);
    log::add_sink(sink);
  }

  commands::Json args = commands::Json::object();
  if (positional.size() == 2) {
    auto parsed = json::parse(positional[1]);
    if (!parsed) {
      std::cerr << "invalid JSON arguments: " << parsed.error() << "\n";
      return 1;
    }
    args = std::move(*parsed);
  }

  std::promise<Result<commands::Json>> answer;
  auto done = answer.get_future();
  auto ctx = std::make_shared<commands::Context>();
  const std::string& name = positional[0];
  bool handled = shell::dispatch_command(
      name, std::move(args), [&answer](Result<commands::Json> r) { answer.set_value(std::move(r)); }, ctx);
  if (!handled) {
    std::cerr << commands::not_found_text(name) << "\n"
              << "tesselog_invoke --list prints the commands and their argument keys\n";
    return 1;
  }
  auto result = done.get();
  int code = 0;
  if (result && json::is_raw_json(*result)) {
    // An answer written as text goes out as it is.
    const std::string_view text = json::raw_json_text(*result);
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size())) << "\n";
  } else if (result) {
    std::cout << json::dump_compact(*result) << "\n";
  } else {
    std::cerr << result.error() << "\n";
    code = 1;
  }
  std::fflush(nullptr);
  // The command's worker may still be releasing what it held: let it end before
  // the process does, within the same bound as the desktop program's. One that
  // does not end keeps its state: the process ends without tearing it down.
  if (!shell::finish_commands(*ctx->workers)) std::quick_exit(code);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  // No exception may abort the process: one that no command turned into a
  // rejection ends the run as a rejection, on one line.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::string line = e.what();
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::cerr << line << "\n";
  } catch (...) {
    std::cerr << "unknown exception\n";
  }
  std::fflush(nullptr);
  return 1;
}
