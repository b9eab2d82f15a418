// catchup_runner: builds a workspace's derived data in one pass from a folder of
// work documents. See catchup/runner.h.
#include "catchup/runner.h"

int main(int argc, char** argv) { return tesselog::catchup::catchup_main(argc, argv); }
