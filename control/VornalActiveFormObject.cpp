// The control object: one TVornalActiveForm, its member layer and its window,
// behind one COM identity. One struct carries every interface; QueryInterface
// lists them, and one count keeps the object (the connection point shares it).
// The framework does the generic work (dispatch, events, persistence,
// in-place activation, the site lock); the methods forward to it.
// No C++ exception leaves any method: the members trap their own errors (a
// command's text arguments are read where the host keeps them, its result
// made a BSTR without throwing), and every other method that runs code which
// may throw (or allocate) runs it in framework::activex::Contained; the rest
// only copy values and pointers.
#include "control/VornalActiveFormObject.h"

#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <memory>
#include <string>
#include <vector>

#include "VornalActiveX_TLB.h"
#include "control/VornalActiveFormComTypes.h"
#include "control/VornalActiveFormMembers.h"
#include "control/uVornalActiveForm.h"
#include "framework/activex/win32/dispatch.h"
#include "framework/activex/win32/error.h"
#include "framework/activex/win32/events.h"
#include "framework/activex/win32/font.h"
#include "framework/activex/win32/inplace.h"
#include "framework/activex/win32/persistence.h"
#include "framework/activex/win32/safety.h"
#include "framework/activex/win32/server.h"
#include "framework/activex/win32/window.h"
#include "platform/error.h"
#include "platform/win32/com_object.h"
#include "platform/win32/handles.h"

namespace {

using framework::activex::Contained;
using platform::win32::BstrOf;
using platform::win32::ComPtr;
using platform::win32::HandOut;
using platform::win32::TextOf;

// The control's name for its container while it is active.
const wchar_t kName[] = L"VornalActiveForm";
constexpr DWORD kSafetyOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

// A member with a Text result: the place is null until the member has run,
// then holds a BSTR of the text it left (null for empty text, and when there
// is no memory for it).
template <typename Member>
HRESULT TextOut(BSTR* place, Member&& member) {
  if (!place) return E_POINTER;
  *place = nullptr;
  std::wstring text;
  const HRESULT hr = member(&text);
  *place = BstrOf(text).release();
  return hr;
}

// HIMETRIC (0.01 mm) and screen pixels at the form's 96 pixels per inch.
LONG HimetricOf(LONG pixels) { return MulDiv(pixels, 2540, 96); }

// The host's sink as the form sees it: each event a method call through the
// forwarding sink, OnKeyPress with its key as an in-and-out 16-bit integer.
class DispatchEvents final : public VornalEventsSink {
 public:
  explicit DispatchEvents(IDispatch* sink) : sink_(sink) {}
  void AddRef() override { refs_.Add(); }
  void Release() override { refs_.Release(this); }
  void Invoke(int32_t dispid, int16_t* key) override {
    VARIANTARG arg{};  // borrows the key: nothing to clear
    DISPPARAMS params{};
    if (key) {
      V_VT(&arg) = VT_I2 | VT_BYREF;
      V_I2REF(&arg) = key;
      params.rgvarg = &arg;
      params.cArgs = 1;
    }
    sink_->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
  }

 private:
  friend class platform::win32::RefCount;  // deletes it with the last reference
  ~DispatchEvents() = default;
  ComPtr<IDispatch> sink_;
  platform::win32::RefCount refs_;
};

struct VornalActiveFormObject final : IVornalActiveForm,
                                      ISupportErrorInfo,
                                      IProvideClassInfo2,
                                      IConnectionPointContainer,
                                      IOleObject,
                                      IOleInPlaceObject,
                                      IOleInPlaceActiveObject,
                                      IOleControl,
                                      IViewObject2,
                                      IPersistStreamInit,
                                      IPersistPropertyBag,
                                      IQuickActivate,
                                      ISpecifyPropertyPages,
                                      IObjectSafety {
  VornalActiveFormObject();
  ~VornalActiveFormObject();

  // IUnknown, one for all interfaces.
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Add(); }
  STDMETHODIMP_(ULONG) Release() override { return refs_.Release(this); }

  // IDispatch, through the type library.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override { return dispatch_.GetTypeInfoCount(count); }
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return dispatch_.GetTypeInfo(index, lcid, info);
  }
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return dispatch_.GetIDsOfNames(iid, names, count, lcid, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* arg_error) override {
    return dispatch_.Invoke(static_cast<IVornalActiveForm*>(this), id, iid, lcid, flags, params, result, exception,
                            arg_error);
  }

  // IVornalActiveForm, in the order of the member list: each property
  // forwarded to the member layer through the conversion of its type (Out
  // and In below), then the four commands.
#define VORNAL_COM_GET(Name, Type)                                  \
  STDMETHODIMP get_##Name(ComOf<member_type::Type>* Value) override { \
    return Out(Value, &Members::get_##Name);                          \
  }
#define VORNAL_COM_PUT(put, Name, Type)                                 \
  STDMETHODIMP put##_##Name(ComOf<member_type::Type> Value) override { \
    return In(Value, &Members::put##_##Name);                          \
  }
#define VORNAL_COM_Get(Name, Type) VORNAL_COM_GET(Name, Type)
#define VORNAL_COM_Stored(Name, Type) VORNAL_COM_GET(Name, Type) VORNAL_COM_PUT(put, Name, Type)
#define VORNAL_COM_Setter(Name, Type) VORNAL_COM_GET(Name, Type) VORNAL_COM_PUT(put, Name, Type)
#define VORNAL_COM_SetterRef(Name, Type) VORNAL_COM_Setter(Name, Type) VORNAL_COM_PUT(putref, Name, Type)
#define VORNAL_COM_MEMBER(Name, Type, Dispid, Access, Hidden) VORNAL_COM_##Access(Name, Type)
  VORNAL_ACTIVE_FORM_PROPERTIES(VORNAL_COM_MEMBER)
#undef VORNAL_COM_MEMBER
#undef VORNAL_COM_SetterRef
#undef VORNAL_COM_Setter
#undef VORNAL_COM_Stored
#undef VORNAL_COM_Get
#undef VORNAL_COM_PUT
#undef VORNAL_COM_GET
  STDMETHODIMP ItemClear() override { return members_.ItemClear(); }
  STDMETHODIMP AddItem(BSTR pPtNo, BSTR pSmpNo, BSTR* pReturn) override {
    return TextOut(pReturn, [&](std::wstring* r) { return members_.AddItem(TextOf(pPtNo), TextOf(pSmpNo), r); });
  }
  STDMETHODIMP Transfer(BSTR pHostIp, BSTR* pReturn) override {
    return TextOut(pReturn, [&](std::wstring* r) { return members_.Transfer(TextOf(pHostIp), r); });
  }
  STDMETHODIMP TransData(BSTR pHostIp, BSTR pPort, BSTR pData, BSTR* pReturn) override {
    return TextOut(pReturn, [&](std::wstring* r) {
      return members_.TransData(TextOf(pHostIp), TextOf(pPort), TextOf(pData), r);
    });
  }

  // ISupportErrorInfo
  STDMETHODIMP InterfaceSupportsErrorInfo(REFIID iid) override { return iid == IID_IVornalActiveForm ? S_OK : S_FALSE; }

  // IProvideClassInfo2
  STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
  STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

  // IConnectionPointContainer
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
  STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

  // IOleObject
  STDMETHODIMP SetClientSite(IOleClientSite* site) override {
    activation_.SetClientSite(site);
    return S_OK;
  }
  STDMETHODIMP GetClientSite(IOleClientSite** site) override {
    if (!site) return E_POINTER;
    *site = ComPtr<IOleClientSite>(activation_.ClientSite()).detach();
    return S_OK;
  }
  STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  STDMETHODIMP Close(DWORD) override { return InPlaceDeactivate(); }
  STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override;
  STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP GetClipboardData(DWORD, IDataObject** data) override;
  STDMETHODIMP DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND, LPCRECT) override {
    return activation_.DoVerb(verb, site);
  }
  STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override { return OleRegEnumVerbs(CLSID_VornalActiveForm, verbs); }
  STDMETHODIMP Update() override { return S_OK; }
  STDMETHODIMP IsUpToDate() override { return S_OK; }
  STDMETHODIMP GetUserClassID(CLSID* clsid) override { return GetClassID(clsid); }
  STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override {
    return OleRegGetUserType(CLSID_VornalActiveForm, form, type);
  }
  STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
  STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
  STDMETHODIMP Unadvise(DWORD connection) override;
  STDMETHODIMP EnumAdvise(IEnumSTATDATA** advises) override;
  STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
  STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow, of IOleInPlaceObject and IOleInPlaceActiveObject
  STDMETHODIMP GetWindow(HWND* window) override;
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  // IOleInPlaceObject
  STDMETHODIMP InPlaceDeactivate() override { return activation_.InPlaceDeactivate(); }
  STDMETHODIMP UIDeactivate() override { return activation_.UIDeactivate(); }
  STDMETHODIMP SetObjectRects(LPCRECT position, LPCRECT clip) override;
  STDMETHODIMP ReactivateAndUndo() override { return INPLACE_E_NOTUNDOABLE; }
  // IOleInPlaceActiveObject
  STDMETHODIMP TranslateAccelerator(LPMSG) override { return S_FALSE; }
  STDMETHODIMP OnFrameWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnDocWindowActivate(BOOL) override { return S_OK; }
  STDMETHODIMP ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) override { return S_OK; }
  STDMETHODIMP EnableModeless(BOOL) override { return S_OK; }

  // IOleControl
  STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
  STDMETHODIMP OnMnemonic(MSG*) override { return S_OK; }
  STDMETHODIMP OnAmbientPropertyChange(DISPID) override { return S_OK; }
  STDMETHODIMP FreezeEvents(BOOL) override { return S_OK; }

  // IViewObject2
  STDMETHODIMP Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                    BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override;
  STDMETHODIMP GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) override;
  STDMETHODIMP Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Unfreeze(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
  STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
  STDMETHODIMP GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) override { return GetExtent(aspect, size); }

  // IPersist, of both persistence interfaces
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  // InitNew or Load puts the control in its first state, once: the other, or
  // InitNew again, comes too late (IPersistStreamInit::InitNew and ::Load,
  // IPersistPropertyBag::Load, learn.microsoft.com: E_UNEXPECTED).
  STDMETHODIMP InitNew() override {
    if (initialised_ != Initialised::No) return E_UNEXPECTED;
    initialised_ = Initialised::New;
    return S_OK;
  }
  // IPersistStreamInit
  STDMETHODIMP IsDirty() override { return S_OK; }
  STDMETHODIMP Load(LPSTREAM stream) override {
    return Loaded(initialised_ == Initialised::New ? E_UNEXPECTED
                                                   : framework::activex::LoadProperties(Dispatch(), stream));
  }
  STDMETHODIMP Save(LPSTREAM stream, BOOL) override { return framework::activex::SaveProperties(Dispatch(), stream); }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return framework::activex::SavedSize(Dispatch(), size); }
  // IPersistPropertyBag
  STDMETHODIMP Load(IPropertyBag* bag, IErrorLog* log) override {
    return Loaded(initialised_ == Initialised::New ? E_UNEXPECTED
                                                   : framework::activex::LoadProperties(Dispatch(), bag, log));
  }
  STDMETHODIMP Save(IPropertyBag* bag, BOOL, BOOL) override {
    return framework::activex::SaveProperties(Dispatch(), bag);
  }

  // IQuickActivate
  STDMETHODIMP QuickActivate(QACONTAINER* container, QACONTROL* control) override;
  STDMETHODIMP SetContentExtent(LPSIZEL size) override { return SetExtent(DVASPECT_CONTENT, size); }
  STDMETHODIMP GetContentExtent(LPSIZEL size) override { return GetExtent(DVASPECT_CONTENT, size); }

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;

  // IObjectSafety
  STDMETHODIMP GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) override;
  STDMETHODIMP SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) override;

 private:
  IDispatch* Dispatch() { return static_cast<IVornalActiveForm*>(this); }
  using Members = VornalActiveFormMembers;
  // A member's value handed to COM and back: numbers and enumerations as
  // they are, text and fonts converted once.
  template <typename Com, typename Value>
  HRESULT Out(Com* place, HResult (Members::*get)(Value*)) {
    if (!place) return E_POINTER;
    Value value{};
    const HRESULT hr = (members_.*get)(&value);
    if (hr == S_OK) *place = static_cast<Com>(value);
    return hr;
  }
  template <typename Com, typename Value>
  HRESULT In(Com value, HResult (Members::*put)(const Value&)) {
    return (members_.*put)(static_cast<Value>(value));
  }
  HRESULT Out(BSTR* place, HResult (Members::*get)(std::wstring*)) {
    return TextOut(place, [&](std::wstring* text) { return (members_.*get)(text); });
  }
  HRESULT In(BSTR value, HResult (Members::*put)(const std::wstring&)) {
    return Contained([&] { return (members_.*put)(std::wstring(TextOf(value))); });
  }
  HRESULT Out(IFontDisp** place, HResult (Members::*get)(framework::activex::FontDesc*));
  HRESULT In(IFontDisp* value, HResult (Members::*put)(const framework::activex::FontDesc&));
  void SinkChanged(IDispatch* sink);
  HRESULT Loaded(HRESULT hr) {
    if (SUCCEEDED(hr)) initialised_ = Initialised::Loaded;
    return hr;
  }

  platform::win32::RefCount refs_;
  enum class Initialised { No, New, Loaded } initialised_ = Initialised::No;
  std::unique_ptr<TVornalActiveForm> form_;
  VornalActiveFormMembers members_;
  framework::activex::TypeInfoDispatch dispatch_;
  framework::activex::SingleSinkConnectionPoint point_;
  framework::activex::FormWindow window_;
  framework::activex::InPlaceActivation activation_;
  ComPtr<IOleAdviseHolder> advise_holder_;
  ComPtr<IAdviseSink> view_sink_;
  DWORD view_aspects_ = 0, view_flags_ = 0;
  SIZEL extent_;
  DWORD safety_ = 0;
};

VornalActiveFormObject::VornalActiveFormObject()
    : form_(std::make_unique<TVornalActiveForm>()),
      members_(*form_),
      dispatch_(IID_IVornalActiveForm),
      point_(this, DIID_IVornalActiveFormEvents, [this](IDispatch* sink) { SinkChanged(sink); }),
      window_(*form_),
      activation_(static_cast<IOleInPlaceActiveObject*>(this), kName, window_),
      extent_{HimetricOf(form_->Width()), HimetricOf(form_->Height())} {
  form_->Initialize();
  members_.ReportError = [](const ErrorRecord& r) {
    framework::activex::SetErrorObject(IID_IVornalActiveForm, kVornalActiveFormServer.prog_id, r.description,
                                       static_cast<DWORD>(r.help_context));
  };
  window_.OnFocus = [this] { activation_.Activate(true); };
  framework::activex::ObjectCreated();
}

VornalActiveFormObject::~VornalActiveFormObject() {
  window_.Destroy();
  framework::activex::ObjectDestroyed();
  // The members go in reverse order, the form last: its OnDestroy still
  // reaches a connected sink through the forwarder it holds, then it lets go.
}

STDMETHODIMP VornalActiveFormObject::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  IUnknown* found = nullptr;
  if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IVornalActiveForm)
    found = static_cast<IVornalActiveForm*>(this);
  else if (iid == IID_ISupportErrorInfo)
    found = static_cast<ISupportErrorInfo*>(this);
  else if (iid == IID_IProvideClassInfo || iid == IID_IProvideClassInfo2)
    found = static_cast<IProvideClassInfo2*>(this);
  else if (iid == IID_IConnectionPointContainer)
    found = static_cast<IConnectionPointContainer*>(this);
  else if (iid == IID_IOleObject)
    found = static_cast<IOleObject*>(this);
  else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceObject)
    found = static_cast<IOleInPlaceObject*>(this);
  else if (iid == IID_IOleInPlaceActiveObject)
    found = static_cast<IOleInPlaceActiveObject*>(this);
  else if (iid == IID_IOleControl)
    found = static_cast<IOleControl*>(this);
  else if (iid == IID_IViewObject || iid == IID_IViewObject2)
    found = static_cast<IViewObject2*>(this);
  else if (iid == IID_IPersist || iid == IID_IPersistStreamInit)
    found = static_cast<IPersistStreamInit*>(this);
  else if (iid == IID_IPersistPropertyBag)
    found = static_cast<IPersistPropertyBag*>(this);
  else if (iid == IID_IQuickActivate)
    found = static_cast<IQuickActivate*>(this);
  else if (iid == IID_ISpecifyPropertyPages)
    found = static_cast<ISpecifyPropertyPages*>(this);
  else if (iid == IID_IObjectSafety)
    found = static_cast<IObjectSafety*>(this);
  return HandOut(found, object);
}

// ---- IVornalActiveForm ----

// The OLE font stands for the form's font at the form's pixels per inch; its
// conversion runs in the member's error trap.
HRESULT VornalActiveFormObject::Out(IFontDisp** place, HResult (Members::*get)(framework::activex::FontDesc*)) {
  if (!place) return E_POINTER;
  *place = nullptr;
  framework::activex::FontDesc font;
  const HRESULT hr = (members_.*get)(&font);
  if (hr != S_OK) return hr;
  return members_.Get(place, [&] { return framework::activex::OleFontFrom(font, form_->PixelsPerInch()).detach(); });
}

HRESULT VornalActiveFormObject::In(IFontDisp* value, HResult (Members::*put)(const framework::activex::FontDesc&)) {
  framework::activex::FontDesc font;
  const HRESULT hr =
      members_.Trap([&] { font = framework::activex::FontFromOle(value, form_->PixelsPerInch(), form_->Font()); });
  return hr == S_OK ? (members_.*put)(font) : hr;
}

// ---- events ----

void VornalActiveFormObject::SinkChanged(IDispatch* sink) {
  if (!sink) {
    form_->SetEventSink(nullptr);
    return;
  }
  platform::CountedRef<VornalEventsSink> events;
  events.attach(new DispatchEvents(sink));
  form_->SetEventSink(events.get());
}

STDMETHODIMP VornalActiveFormObject::EnumConnectionPoints(IEnumConnectionPoints** points) {
  return framework::activex::EnumerateConnectionPoint(&point_, points);
}

STDMETHODIMP VornalActiveFormObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (iid != DIID_IVornalActiveFormEvents) return CONNECT_E_NOCONNECTION;
  *point = &point_;
  point_.AddRef();
  return S_OK;
}

// ---- class information ----

STDMETHODIMP VornalActiveFormObject::GetClassInfo(ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  return Contained(
      [&] { return framework::activex::LoadModuleTypeLib()->GetTypeInfoOfGuid(CLSID_VornalActiveForm, info); });
}

STDMETHODIMP VornalActiveFormObject::GetGUID(DWORD kind, GUID* guid) {
  if (!guid) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *guid = GUID_NULL;
    return E_INVALIDARG;
  }
  *guid = DIID_IVornalActiveFormEvents;
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_VornalActiveForm;
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  pages->cElems = 0;
  pages->pElems = nullptr;
  return Contained([&] {
    const std::vector<std::wstring> named = form_->ListPropertyPages();
    if (named.empty()) return S_OK;
    auto* ids = static_cast<GUID*>(CoTaskMemAlloc(named.size() * sizeof(GUID)));
    if (!ids) return E_OUTOFMEMORY;
    for (size_t i = 0; i < named.size(); ++i)
      if (FAILED(CLSIDFromString(named[i].c_str(), &ids[i]))) ids[i] = GUID_NULL;
    pages->cElems = static_cast<ULONG>(named.size());
    pages->pElems = ids;
    return S_OK;
  });
}

// ---- embedding and activation ----

STDMETHODIMP VornalActiveFormObject::GetMoniker(DWORD, DWORD, IMoniker** moniker) {
  if (!moniker) return E_POINTER;
  *moniker = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP VornalActiveFormObject::GetClipboardData(DWORD, IDataObject** data) {
  if (!data) return E_POINTER;
  *data = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP VornalActiveFormObject::GetWindow(HWND* window) {
  if (!window) return E_POINTER;
  *window = window_.Handle();
  return *window ? S_OK : E_FAIL;
}

STDMETHODIMP VornalActiveFormObject::SetObjectRects(LPCRECT position, LPCRECT) {
  if (!position) return E_POINTER;
  window_.SetRect(*position);
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::SetExtent(DWORD aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  extent_ = *size;
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::GetExtent(DWORD aspect, SIZEL* size) {
  if (!size) return E_POINTER;
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  *size = extent_;
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::Advise(IAdviseSink* sink, DWORD* connection) {
  if (!connection) return E_POINTER;
  *connection = 0;
  if (!advise_holder_ && FAILED(CreateOleAdviseHolder(advise_holder_.put()))) return E_OUTOFMEMORY;
  return advise_holder_->Advise(sink, connection);
}

STDMETHODIMP VornalActiveFormObject::Unadvise(DWORD connection) {
  if (!advise_holder_) return OLE_E_NOCONNECTION;
  return advise_holder_->Unadvise(connection);
}

STDMETHODIMP VornalActiveFormObject::EnumAdvise(IEnumSTATDATA** advises) {
  if (!advises) return E_POINTER;
  *advises = nullptr;
  if (!advise_holder_) return S_OK;
  return advise_holder_->EnumAdvise(advises);
}

STDMETHODIMP VornalActiveFormObject::GetMiscStatus(DWORD, DWORD* status) {
  if (!status) return E_POINTER;
  *status = kVornalActiveFormServer.MiscStatus();
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  info->hAccel = nullptr;
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

// ---- drawing ----

STDMETHODIMP VornalActiveFormObject::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds,
                                          LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!dc) return E_INVALIDARG;
  RECT area{0, 0, form_->Width(), form_->Height()};
  if (bounds) area = {bounds->left, bounds->top, bounds->right, bounds->bottom};
  // At the scale of the device drawn on, as the host's thread sees it.
  framework::activex::DrawForm(*form_, dc, area, static_cast<UINT>(GetDeviceCaps(dc, LOGPIXELSY)));
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
  if (!colors) return E_POINTER;
  *colors = nullptr;
  return S_FALSE;
}

STDMETHODIMP VornalActiveFormObject::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  view_aspects_ = aspects;
  view_flags_ = flags;
  view_sink_ = ComPtr<IAdviseSink>(sink);
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = view_aspects_;
  if (flags) *flags = view_flags_;
  if (sink) *sink = ComPtr<IAdviseSink>(view_sink_).detach();
  return S_OK;
}

// ---- quick activation and safety ----

STDMETHODIMP VornalActiveFormObject::QuickActivate(QACONTAINER* container, QACONTROL* control) {
  if (!container || !control) return E_POINTER;
  if (control->cbSize < sizeof(QACONTROL)) return E_INVALIDARG;
  SetClientSite(container->pClientSite);
  if (container->pAdviseSink) SetAdvise(DVASPECT_CONTENT, 0, container->pAdviseSink);
  control->dwMiscStatus = kVornalActiveFormServer.MiscStatus();
  control->dwViewStatus = VIEWSTATUS_OPAQUE;
  control->dwEventCookie = 0;
  control->dwPropNotifyCookie = 0;
  control->dwPointerActivationPolicy = 0;
  if (container->pUnkEventSink) point_.Advise(container->pUnkEventSink, &control->dwEventCookie);
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::GetInterfaceSafetyOptions(REFIID iid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  void* probe = nullptr;
  if (FAILED(QueryInterface(iid, &probe))) {
    *supported = *enabled = 0;
    return E_NOINTERFACE;
  }
  Release();
  *supported = kSafetyOptions;
  *enabled = safety_;
  return S_OK;
}

STDMETHODIMP VornalActiveFormObject::SetInterfaceSafetyOptions(REFIID iid, DWORD mask, DWORD enabled) {
  void* probe = nullptr;
  if (FAILED(QueryInterface(iid, &probe))) return E_NOINTERFACE;
  Release();
  if (mask & ~kSafetyOptions) return E_FAIL;
  return Contained([&] {
    // The site lock: safe for scripting and data only where the page may use it.
    if ((enabled & mask) && !framework::activex::SafetyAllowed(activation_.ClientSite(), kVornalActiveFormServer.site_lock_key)) return E_FAIL;
    safety_ = (safety_ & ~mask) | (enabled & mask);
    return S_OK;
  });
}

// Creates one control object and hands out `iid` of it (the caller's
// reference); counted by the module while it lives.
HRESULT CreateVornalActiveForm(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ComPtr<IVornalActiveForm> created;  // the object's first reference
  const HRESULT made = Contained([&] {
    created.attach(new VornalActiveFormObject());
    return S_OK;
  });
  if (FAILED(made)) return made;
  return created->QueryInterface(iid, object);
}

}  // namespace

const framework::activex::ServerDescriptor kVornalActiveFormServer = {
    CLSID_VornalActiveForm,
    LIBID_VornalActiveX,
    1,
    0,
    0x0409,
    L"VornalActiveX.VornalActiveForm",
    L"VornalActiveForm Control",
    OLEMISC_SIMPLEFRAME | OLEMISC_ACTSLIKELABEL,
    L"Apartment",
    L"Properties",
    0,
    L"Software\\Vornal\\SiteLock",
    CreateVornalActiveForm,
};
