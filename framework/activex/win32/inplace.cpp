/*
 * Tracks a control's activation in two stages, each with its own flag. In place, the container's
 * site must allow it and the form's window is made inside the site's window. In the user
 * interface, the frame and document receive the active object and the window takes focus.
 * Deactivation undoes them in reverse, the user interface first, and each step does nothing when
 * its stage is already reached or left.
 */
#include "framework/activex/win32/inplace.h"

#include <utility>

#include "framework/activex/win32/error.h"

namespace framework::activex {

using platform::win32::ComPtr;

InPlaceActivation::InPlaceActivation(IOleInPlaceActiveObject* active_object, const wchar_t* name, FormWindow& window)
    : active_object_(active_object), name_(name), window_(window) {}

HRESULT InPlaceActivation::DoVerb(LONG verb, IOleClientSite* site) {
  if (site && !site_) SetClientSite(site);
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_UIACTIVATE:
      return Activate(true);
    case OLEIVERB_INPLACEACTIVATE:
      return Activate(false);
    case OLEIVERB_HIDE:
      if (window_.Handle()) ShowWindow(window_.Handle(), SW_HIDE);
      return S_OK;
    case OLEIVERB_PROPERTIES:
      return S_OK;  // the control has no property pages to show
    default:
      // Unknown negative verbs give E_NOTIMPL; unknown positive ones give the success code
      // OLEOBJ_S_INVALIDVERB.
      return verb < 0 ? E_NOTIMPL : OLEOBJ_S_INVALIDVERB;
  }
}

HRESULT InPlaceActivation::Activate(bool ui_activate) {
  if (!site_) return E_UNEXPECTED;
  if (!in_place_) {
    ComPtr<IOleInPlaceSite> in_place_site = site_.query<IOleInPlaceSite>(IID_IOleInPlaceSite);
    if (!in_place_site) return E_NOINTERFACE;
    if (in_place_site->CanInPlaceActivate() != S_OK) return E_FAIL;
    in_place_site->OnInPlaceActivate();
    // The in-place state is recorded before the window context is asked for, so the failure paths
    // below go through InPlaceDeactivate and end with OnInPlaceDeactivate, pairing the
    // OnInPlaceActivate above.
    in_place_site_ = in_place_site;
    in_place_ = true;

    HWND parent = nullptr;
    RECT position{}, clip{};
    OLEINPLACEFRAMEINFO frame_info{};
    frame_info.cb = sizeof frame_info;
    if (FAILED(in_place_site_->GetWindow(&parent)) ||
        FAILED(in_place_site_->GetWindowContext(frame_.put(), document_.put(), &position, &clip, &frame_info))) {
      InPlaceDeactivate();
      return E_FAIL;
    }
    // Create may throw; Contained turns that into a code, and the activation is undone.
    const HRESULT made = Contained([&] {
      window_.Create(parent, position);
      return S_OK;
    });
    if (FAILED(made)) {
      InPlaceDeactivate();
      return made;
    }
    in_place_site_->OnPosRectChange(&position);
  }
  if (ui_activate && !ui_active_) {
    ui_active_ = true;
    in_place_site_->OnUIActivate();
    if (frame_) frame_->SetActiveObject(active_object_, name_);
    if (document_) document_->SetActiveObject(active_object_, name_);
    if (window_.Handle() && GetFocus() != window_.Handle()) SetFocus(window_.Handle());
  }
  return S_OK;
}

HRESULT InPlaceActivation::UIDeactivate() {
  if (!ui_active_) return S_OK;
  ui_active_ = false;
  if (frame_) frame_->SetActiveObject(nullptr, nullptr);
  if (document_) document_->SetActiveObject(nullptr, nullptr);
  if (in_place_site_) in_place_site_->OnUIDeactivate(FALSE);
  return S_OK;
}

HRESULT InPlaceActivation::InPlaceDeactivate() {
  if (!in_place_) return S_OK;
  UIDeactivate();
  window_.Destroy();
  in_place_ = false;
  frame_.reset();
  document_.reset();
  // in_place_site_ is always set while in place, so site is not null here.
  ComPtr<IOleInPlaceSite> site = std::move(in_place_site_);
  site->OnInPlaceDeactivate();
  return S_OK;
}

}  // namespace framework::activex
