#pragma once
// The control form: the item message of one control and the four commands a
// host calls.
#include <cstdint>
#include <string>

#include "platform/ui.h"

class TVornalActiveForm : public platform::ui::Form {
 public:
  TVornalActiveForm();

  // The item message under construction: its patient number and its text.
  std::wstring PTNO;
  std::wstring SNDDATA;

  // The creation handler: sets the registry root.
  void ActiveFormCreate();

  // The commands. pReturn is written as each command goes, so that it holds
  // "-1" (sending commands) or empty (AddItem) when an error escapes.
  void ItemClear();
  void AddItem(const std::wstring& pPtNo, const std::wstring& pSmpNo, std::wstring& pReturn);
  void Transfer(const std::wstring& pHostIp, std::wstring& pReturn);
  void TransData(const std::wstring& pHostIp, const std::wstring& pPort, const std::wstring& pData,
                 std::wstring& pReturn);

 private:
  // Reads (and stores back) the log folder setting and prepares the day's log file.
  void PrepareControlLog();
  // One exchange with the agent: the reply's integer, or -1 when none came.
  // Takes copies: a command called while it waits may change the item message.
  int32_t SendToAgent(std::wstring host, std::wstring port, std::wstring data);
};
