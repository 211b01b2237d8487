#pragma once
// What an administrator learns of a run without seeing its window: events in
// the system's log under the source "Quorvin", of the kinds that
// QuorvinEvents.mc lists (generated into quorvin_events.h).
#include <string>
#include <vector>

#include "common/CommonFunc2014.h"
#include "quorvin_events.h"

void ReportRunEvent(const platform::EventKind& kind, const std::vector<std::wstring>& strings);

// The log keeper's notice, with the same facts: the file, the reason it
// refused, the lines.
void ReportLogNotice(const LogNotice& notice);
