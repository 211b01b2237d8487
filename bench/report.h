#pragma once
// One row of the benchmark table, in Markdown, on standard output: what was
// measured, the figure, the reference run beside it, their ratio and the target.
#include <cstdio>
#include <string>

namespace loadgen {

inline void PrintTableHeader() {
  std::printf("| Benchmark | Case | Figure | Reference | Ratio | Target | Met |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
}

// `target` is empty for figures reported without one; `met` is then ignored.
inline void PrintRow(const std::string& benchmark, const std::string& case_name, const std::string& figure,
                     const std::string& reference, const std::string& ratio, const std::string& target, bool met) {
  std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", benchmark.c_str(), case_name.c_str(), figure.c_str(),
              reference.c_str(), ratio.c_str(), target.empty() ? "-" : target.c_str(),
              target.empty() ? "-" : (met ? "yes" : "**no**"));
  std::fflush(stdout);
}

inline std::string Fixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// A ratio with two decimals, or two significant digits when it is small.
inline std::string Ratio(double value) {
  char buffer[64];
  if (value >= 0.1)
    std::snprintf(buffer, sizeof buffer, "%.2fx", value);
  else
    std::snprintf(buffer, sizeof buffer, "%.2gx", value);
  return buffer;
}

}  // namespace loadgen
