#pragma once
// The system's log, where administrators watch programs they do not see: on
// Windows the Application event log, whose viewers take each event's text from
// the message file of its source; on POSIX syslog.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class EventLevel { Information, Warning, Error };

// One kind of event of a program: its identifier in the program's message
// file, with the level in its top bits as the message compiler numbers it;
// its level; and its text, where %1, %2... stand for the event's strings.
struct EventKind {
  uint32_t id;
  EventLevel level;
  const wchar_t* text;
};

// An event source, open while the object lives; one per process (on POSIX
// the log's name is the process's). Reporting never fails: an event that the
// system does not take is lost without a word.
class EventSource {
 public:
  explicit EventSource(const std::wstring& name);
  ~EventSource();
  EventSource(const EventSource&) = delete;
  EventSource& operator=(const EventSource&) = delete;

  void Report(const EventKind& kind, const std::vector<std::wstring>& strings) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
