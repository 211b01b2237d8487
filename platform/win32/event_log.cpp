// The Application event log, through the classic event logging functions: a
// source that no installation registered still reports there, with its
// strings and without its texts (RegisterEventSourceW, "Remarks"), while a
// manifest-based provider reports nothing until an administrator installs its
// manifest. The texts are the message table in the program's own resources,
// which the installation for the machine names as the source's
// EventMessageFile ("Event Sources", "Message Files").
#include "platform/event_log.h"

#include <windows.h>

#include "platform/win32/handles.h"

namespace platform {

struct EventSource::Impl {
  win32::UniqueEventSource handle;
  // The user the process runs as: Event Viewer shows the account beside each
  // event ("User"), which tells apart the users of a machine-wide installation.
  std::vector<BYTE> user;
};

namespace {

std::vector<BYTE> ProcessUser() {
  win32::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  DWORD size = 0;
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

WORD TypeOf(EventLevel level) {
  switch (level) {
    case EventLevel::Error:
      return EVENTLOG_ERROR_TYPE;
    case EventLevel::Warning:
      return EVENTLOG_WARNING_TYPE;
    case EventLevel::Information:
      break;
  }
  return EVENTLOG_INFORMATION_TYPE;
}

}  // namespace

EventSource::EventSource(const std::wstring& name) : impl_(std::make_unique<Impl>()) {
  impl_->handle.reset(RegisterEventSourceW(nullptr, name.c_str()));
  impl_->user = ProcessUser();
}

EventSource::~EventSource() = default;

void EventSource::Report(const EventKind& kind, const std::vector<std::wstring>& strings) const {
  if (!impl_->handle) return;
  std::vector<LPCWSTR> pointers;
  for (const std::wstring& s : strings) pointers.push_back(s.c_str());
  const PSID user = impl_->user.empty() ? nullptr : reinterpret_cast<TOKEN_USER*>(impl_->user.data())->User.Sid;
  // The identifier as the message compiler numbered it in the message table,
  // severity bits included ("Event Identifiers"): viewers look the text up by
  // all 32 bits and show the low 16 as the event ID, the high 16 as its
  // Qualifiers (the event schema's "SystemPropertiesType").
  ReportEventW(impl_->handle.get(), TypeOf(kind.level), 0, kind.id, user, static_cast<WORD>(pointers.size()), 0,
               pointers.empty() ? nullptr : pointers.data(), nullptr);
}

}  // namespace platform
