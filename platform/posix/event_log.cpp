// syslog(3), the system's log on POSIX: one line per event, its text with the
// strings in place, at the priority of its level, from the facility of user
// programs. Nothing there reads a message file, so the text comes along.
#include "platform/event_log.h"

#include <syslog.h>

#include "platform/text.h"

namespace platform {

struct EventSource::Impl {
  std::string ident;  // openlog keeps the pointer
};

namespace {

int PriorityOf(EventLevel level) {
  switch (level) {
    case EventLevel::Error:
      return LOG_ERR;
    case EventLevel::Warning:
      return LOG_WARNING;
    case EventLevel::Information:
      break;
  }
  return LOG_INFO;
}

// %1 to %9 by the strings, as the message texts on Windows take them.
std::wstring Expand(const wchar_t* text, const std::vector<std::wstring>& strings) {
  std::wstring out;
  for (const wchar_t* p = text; *p; ++p) {
    if (p[0] == L'%' && p[1] >= L'1' && p[1] <= L'9') {
      const size_t n = static_cast<size_t>(*++p - L'1');
      if (n < strings.size()) out += strings[n];
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

EventSource::EventSource(const std::wstring& name) : impl_(std::make_unique<Impl>()) {
  impl_->ident = ToUtf8(name);
  openlog(impl_->ident.c_str(), LOG_PID, LOG_USER);
}

EventSource::~EventSource() { closelog(); }

void EventSource::Report(const EventKind& kind, const std::vector<std::wstring>& strings) const {
  // The identifier without its severity bits, as Event Viewer shows it.
  syslog(PriorityOf(kind.level), "event %u: %s", static_cast<unsigned>(kind.id & 0xFFFF),
         ToUtf8(Expand(kind.text, strings)).c_str());
}

}  // namespace platform
