#include "listener/EventReports.h"

void ReportRunEvent(const platform::EventKind& kind, const std::vector<std::wstring>& strings) {
  // The source's name, not the program's: a renamed copy still reports where
  // the installation registered the texts.
  static const platform::EventSource source(L"Quorvin");
  source.Report(kind, strings);
}

void ReportLogNotice(const LogNotice& notice) {
  const std::wstring lines = std::to_wstring(notice.lines);
  switch (notice.kind) {
    case LogNotice::Kind::Refused:
      return ReportRunEvent(QV_LOG_REFUSED, {notice.path, notice.reason, lines});
    case LogNotice::Kind::WrittenAgain:
      if (notice.lost) return ReportRunEvent(QV_LOG_LINES_LOST, {notice.path, lines, std::to_wstring(notice.lost)});
      return ReportRunEvent(QV_LOG_WRITTEN_AGAIN, {notice.path, lines});
    case LogNotice::Kind::NotWritten:
      return ReportRunEvent(QV_LOG_NOT_WRITTEN, {notice.path, notice.reason, lines});
  }
}
