#pragma once
// The control form: the form a host places, the item message of one control,
// the four commands, and the forwarding of the form's events to the host's
// sink. Free of COM: the COM object wraps it on Windows, vornal-send and the
// unit tests drive it directly.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/activex/active_form.h"
#include "platform/counted_ref.h"
#include "platform/settings_paths.h"

// The control's log folder when its settings name none.
extern const platform::DefaultFolder kControlLogFolder;

// The host's events sink as the control sees it: one call per event, counted
// like a COM reference. `key` is the in-and-out key of OnKeyPress, null for
// the other events.
class VornalEventsSink {
 public:
  virtual void AddRef() = 0;
  virtual void Release() = 0;
  virtual void Invoke(int32_t dispid, int16_t* key) = 0;

 protected:
  ~VornalEventsSink() = default;
};

// DISPIDs of the events interface.
enum VornalEventId : int32_t {
  kOnActivate = 201,
  kOnClick,
  kOnCreate,
  kOnDblClick,
  kOnDestroy,
  kOnDeactivate,
  kOnKeyPress,
  kOnMouseEnter,
  kOnMouseLeave,
  kOnPaint,
};

class TVornalActiveForm : public framework::activex::ActiveForm {
 public:
  // Builds the form; its OnCreate (the design's binding) runs ActiveFormCreate.
  TVornalActiveForm();
  // Raises OnDestroy once and releases the sink.
  ~TVornalActiveForm() override;

  // The caption label of the form design, the form's first label.
  framework::activex::FormLabel& Label1() { return Labels.front(); }

 private:
  platform::CountedRef<VornalEventsSink> FEvents;

 public:
  // The item message under construction: its patient number and its text.
  std::wstring PTNO;
  std::wstring SNDDATA;

  // The creation handler: sets the registry root.
  void ActiveFormCreate();

  // The framework's virtual operations.
  std::vector<std::wstring> ListPropertyPages() override;
  void SetEventSink(VornalEventsSink* sink);
  void Initialize() override;

  // The commands. pReturn is written as each command goes, so that it holds
  // "-1" (sending commands) or empty (AddItem) when an error escapes. A text
  // with a CR or LF is refused (SystemError) before anything changes, is sent
  // or is logged. The arguments are read where the caller keeps them, which
  // must not be pReturn.
  void ItemClear();
  void AddItem(std::wstring_view pPtNo, std::wstring_view pSmpNo, std::wstring& pReturn);
  void Transfer(std::wstring_view pHostIp, std::wstring& pReturn);
  void TransData(std::wstring_view pHostIp, std::wstring_view pPort, std::wstring_view pData, std::wstring& pReturn);

 private:
  void FireOnActivate();
  void FireOnClick();
  void FireOnCreate();
  void FireOnDblClick();
  void FireOnDeactivate();
  void FireOnDestroy();
  void FireOnKeyPress(wchar_t& Key);
  void FireOnMouseEnter();
  void FireOnMouseLeave();
  void FireOnPaint();
  void Fire(int32_t dispid);

  // Reads (and stores back) the log folder setting and prepares the day's log file.
  void PrepareControlLog();
  // One exchange with the agent: sends `data` (bytes in the system's
  // encoding) and a line feed, and gives the reply's integer, or -1 when none
  // came. Owns what it is given: a command called while it waits may change
  // the item message.
  int32_t SendToAgent(std::wstring host, std::wstring port, std::string data);
};
