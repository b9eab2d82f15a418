// tesselog: the desktop program.
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "shell/application.h"

int main(int argc, char** argv) {
  tesselog::shell::ShellOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--smoke-test") {
      options.smoke_test = true;
    } else if (a == "--smoke-broken-page") {
      options.smoke_broken_page = true;
    } else if (a.rfind("--smoke-hold-ms=", 0) == 0) {
      options.smoke_hold_ms = std::max(0, std::atoi(a.c_str() + std::strlen("--smoke-hold-ms=")));
    } else if (a == "--help" || a == "-h") {
      std::cout << "usage: tesselog [--smoke-test [--smoke-hold-ms=N] [--smoke-broken-page]]\n";
      return 0;
    } else {
      std::cerr << "tesselog: unknown argument " << a << "\n";
      return 2;
    }
  }
  // Log lines reach a pipe or file promptly.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return tesselog::shell::run_application(options);
}
