#pragma once
// The library's log lines captured in a test: install() makes this process's log sink a
// recorder of every formatted line.

#include "common/log/log_sink.hpp"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace quintar::test {

class LogCapture {
public:
  struct Line {
    int level;
    std::string text;
    void *param;
  };

  // Installs the recorder (with param handed back on every line) and forgets earlier lines.
  static void install(void *param = nullptr)
  {
    set_log_sink(&record, param);
    clear();
  }
  static void clear()
  {
    std::lock_guard lock(mutex());
    lines_().clear();
  }
  static std::vector<Line> lines()
  {
    std::lock_guard lock(mutex());
    return lines_();
  }
  static std::vector<std::string> texts()
  {
    std::vector<std::string> out;
    for (const auto &l : lines())
      out.push_back(l.text);
    return out;
  }

private:
  static void record(int level, const char *format, va_list args, void *param)
  {
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? n : 0, '\0');
    vsnprintf(text.data(), text.size() + 1, format, args);
    std::lock_guard lock(mutex());
    lines_().push_back({level, std::move(text), param});
  }
  static std::mutex &mutex()
  {
    static std::mutex m;
    return m;
  }
  static std::vector<Line> &lines_()
  {
    static std::vector<Line> l;
    return l;
  }
};

} // namespace quintar::test
