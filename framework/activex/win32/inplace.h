#pragma once
// Embedding and in-place activation of a control whose form shows in a
// FormWindow: the client site, activation in place and in the user interface
// (the container's frame and document learn of the active object), the
// verbs, and deactivation. The control object's IOleObject and
// IOleInPlaceObject methods forward here.
#include <windows.h>
#include <ole2.h>
#include <olectl.h>

#include "framework/activex/win32/window.h"
#include "platform/win32/handles.h"

namespace framework::activex {

class InPlaceActivation {
 public:
  // `active_object` is the control's own interface, handed to the container
  // while the control is active; `name` is the control's name for it.
  InPlaceActivation(IOleInPlaceActiveObject* active_object, const wchar_t* name, FormWindow& window);
  InPlaceActivation(const InPlaceActivation&) = delete;
  InPlaceActivation& operator=(const InPlaceActivation&) = delete;

  IOleClientSite* ClientSite() const { return site_.get(); }
  void SetClientSite(IOleClientSite* site) { site_ = platform::win32::ComPtr<IOleClientSite>(site); }

  // IOleObject::DoVerb: a site given with the verb is taken when there is none.
  HRESULT DoVerb(LONG verb, IOleClientSite* site);
  // Activates in place (making the form's window in the site's window) and,
  // when asked, in the user interface.
  HRESULT Activate(bool ui_activate);
  HRESULT UIDeactivate();
  HRESULT InPlaceDeactivate();

 private:
  IOleInPlaceActiveObject* const active_object_;
  const wchar_t* const name_;
  FormWindow& window_;
  platform::win32::ComPtr<IOleClientSite> site_;
  platform::win32::ComPtr<IOleInPlaceSite> in_place_site_;
  platform::win32::ComPtr<IOleInPlaceFrame> frame_;
  platform::win32::ComPtr<IOleInPlaceUIWindow> document_;
  bool in_place_ = false;
  bool ui_active_ = false;
};

}  // namespace framework::activex
