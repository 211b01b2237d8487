#pragma once
// What the two whole-task floor receivers share: the log line, formatted by
// hand into one buffer, and the cut at LF. Each receiver brings its own
// sockets, clock and file calls.
#include <cstring>
#include <string>

namespace floor_lines {

// "YYYY.MM.DD HH:NN:SS.ZZZ Recv : <text>" CR LF into `out`, as the listener
// logs a received line.
inline void Format(std::string& out, int year, int month, int day, int hour, int minute, int second,
                   int millisecond, const char* text, size_t size) {
  const auto put = [&out](int value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
    out.append(digits, static_cast<size_t>(width));
  };
  out.clear();
  put(year, 4), out += '.', put(month, 2), out += '.', put(day, 2), out += ' ';
  put(hour, 2), out += ':', put(minute, 2), out += ':', put(second, 2), out += '.', put(millisecond, 3);
  out.append(" Recv : ").append(text, size).append("\r\n");
}

// Hands each complete line of `data` to `log` (without its LF), keeping an
// unfinished rest in `rest`; lines are cut where they lie, only a rest is
// copied.
template <typename Log>
void Cut(std::string& rest, const char* data, size_t size, Log log) {
  const char* p = data;
  const char* end = data + size;
  for (const char* lf; (lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p))));
       p = lf + 1) {
    if (rest.empty()) {
      log(p, static_cast<size_t>(lf - p));
    } else {
      rest.append(p, lf);
      log(rest.data(), rest.size());
      rest.clear();
    }
  }
  rest.append(p, end);
}

}  // namespace floor_lines
