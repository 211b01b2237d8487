#include "platform/loop.h"

namespace platform {

// One loop per thread, made on first use and gone with the thread.
EventLoop& EventLoop::Current() {
  static thread_local std::unique_ptr<EventLoop> loop;
  if (!loop) loop.reset(new EventLoop());
  return *loop;
}

}  // namespace platform
