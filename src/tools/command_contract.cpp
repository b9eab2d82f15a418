// command_contract: the command contract between the core and the page, written
// from the program's command table: each command's name, the argument keys its
// entry lists and what it writes (commands::writes_name, read from the type of the
// use case the entry is built from, commands/entry.h; the page sends ahead only
// the commands that write nothing or only complete the workspace, and sends only
// the listed keys). The page imports the file
// (ui/src/lib/commands.json); a test runs --check so the committed file never
// drifts from the table.
//   command_contract                 prints the contract
//   command_contract --write <file>  writes it to the file
//   command_contract --check <file>  exits 1 when the file is not the contract
#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "shell_core/command_table.h"
#include "util/json.h"

using namespace tesselog;

namespace {

constexpr const char* kRegenerate = "build/release/src/command_contract --write ui/src/lib/commands.json";

// One line per command, sorted by name, so a change to the table is a change of its lines.
std::string contract_text() {
  std::vector<const commands::Command*> table;
  for (const auto& c : shell::command_table()) table.push_back(&c);
  std::ranges::sort(table, {}, &commands::Command::name);
  std::ostringstream out;
  out << "{\n  \"about\": " << json::dump_compact(json::Json(std::string("Written by the command_contract tool from the core's command table; run ") +
                                                        kRegenerate + " after changing the table."))
      << ",\n  \"commands\": {\n";
  for (std::size_t i = 0; i < table.size(); ++i) {
    const auto& c = *table[i];
    json::Json keys = json::Json::array();
    for (const auto& k : c.keys) keys.push_back(k);
    out << "    " << json::dump_compact(json::Json(c.name)) << ": {\"args\": " << json::dump_compact(keys)
        << ", \"writes\": " << json::dump_compact(json::Json(std::string(commands::writes_name(c)))) << "}"
        << (i + 1 < table.size() ? "," : "") << "\n";
  }
  out << "  }\n}\n";
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  const std::string text = contract_text();
  if (argc == 1) {
    std::cout << text;
    return 0;
  }
  if (argc != 3 || (mode != "--write" && mode != "--check")) {
    std::cerr << "usage: command_contract [--write <file> | --check <file>]\n";
    return 2;
  }
  const std::string file = argv[2];
  if (mode == "--write") {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
      std::cerr << "command_contract: cannot write " << file << "\n";
      return 1;
    }
    return 0;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (committed == text) return 0;
  std::cerr << "command_contract: " << file << " is not the core's command table; run " << kRegenerate
            << "\nthe table's contract:\n"
            << text;
  return 1;
}
