#pragma once
// The arguments the native benchmarks take: --quick (small counts: a smoke run),
// --no-header (rows only, to continue another benchmark's table) and
// --dir FOLDER (where it runs); a benchmark's own ones through `more`.
#include <cstdio>
#include <functional>
#include <string>

namespace loadgen {

struct RunOptions {
  bool quick = false;
  bool header = true;
  std::string dir = "bench-run";
};

// `more` gets an argument and the one after it (nullptr after the last) and
// says how many of the two it took, 0 for an argument it does not know.
// False, with the usage on standard error, for an argument nobody knows.
inline bool ReadArguments(int argc, char** argv, RunOptions& run, const char* own_usage,
                          const std::function<int(const std::string&, const char*)>& more = {}) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    int took = 0;
    if (arg == "--quick") {
      run.quick = true, took = 1;
    } else if (arg == "--no-header") {
      run.header = false, took = 1;
    } else if (arg == "--dir" && next) {
      run.dir = next, took = 2;
    } else if (more) {
      took = more(arg, next);
    }
    if (took == 0) {
      std::fprintf(stderr, "usage: %s [--quick] [--no-header] [--dir FOLDER]%s\n", argv[0], own_usage);
      return false;
    }
    i += took - 1;
  }
  return true;
}

}  // namespace loadgen
