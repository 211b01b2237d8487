#include "platform/win32/memo_accessible.h"

#include <oleacc.h>

#include <new>

#include "platform/win32/handles.h"

namespace platform::ui::win32 {
namespace {

using ::platform::win32::ComPtr;

bool IsSelf(const VARIANT& child) { return V_VT(&child) == VT_I4 && V_I4(&child) == CHILDID_SELF; }

// A window's text as a new BSTR, read through messages: the memo answers
// WM_GETTEXT with the text it holds. Null when there is no memory for it.
BSTR WindowTextOf(HWND hwnd) {
  const LRESULT length = SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (!text) return nullptr;
  const LRESULT got = SendMessageW(hwnd, WM_GETTEXT, static_cast<WPARAM>(length) + 1, reinterpret_cast<LPARAM>(text));
  if (got >= length) return text;
  // Shorter than announced (it changed in between): a BSTR knows its length.
  BSTR shorter = SysAllocStringLen(text, static_cast<UINT>(got));
  SysFreeString(text);
  return shorter;
}

// The system's own object for the memo's client area (parent, location,
// navigation, focus, hit testing) with what makes it a read-only text: role,
// state, value and name. It holds the window's handle only, and asks the
// window for what it reports, so that a client that keeps it after the window
// has gone gets an error, never freed memory.
struct MemoAccessible final : IAccessible, IOleWindow {
  MemoAccessible(HWND window, IAccessible* system) : hwnd(window), standard(system) {}

  LONG refs = 1;
  const HWND hwnd;
  const ComPtr<IAccessible> standard;

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IAccessible)
      *object = static_cast<IAccessible*>(this);
    else if (iid == IID_IOleWindow)
      *object = static_cast<IOleWindow*>(this);
    else
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  STDMETHODIMP_(ULONG) Release() override {
    const LONG left = InterlockedDecrement(&refs);
    if (left == 0) delete this;
    return left;
  }

  // IDispatch: clients call IAccessible itself; none is offered late-bound.
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  // IAccessible: what makes it a read-only text.
  STDMETHODIMP get_accRole(VARIANT child, VARIANT* role) override {
    if (!role) return E_POINTER;
    VariantInit(role);
    if (!IsSelf(child)) return E_INVALIDARG;
    if (!IsWindow(hwnd)) return E_FAIL;
    V_VT(role) = VT_I4;
    V_I4(role) = ROLE_SYSTEM_TEXT;
    return S_OK;
  }
  STDMETHODIMP get_accState(VARIANT child, VARIANT* state) override {
    const HRESULT hr = standard->get_accState(child, state);
    if (SUCCEEDED(hr) && IsSelf(child) && V_VT(state) == VT_I4) V_I4(state) |= STATE_SYSTEM_READONLY;
    return hr;
  }
  STDMETHODIMP get_accValue(VARIANT child, BSTR* value) override {
    if (!value) return E_POINTER;
    *value = nullptr;
    if (!IsSelf(child)) return E_INVALIDARG;
    if (!IsWindow(hwnd)) return E_FAIL;
    *value = WindowTextOf(hwnd);
    return *value ? S_OK : E_OUTOFMEMORY;
  }
  // The window's text is what it holds, not a name: the memo is named after
  // the window it sits in, as a screen reader announces that window.
  STDMETHODIMP get_accName(VARIANT child, BSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    if (!IsSelf(child)) return E_INVALIDARG;
    if (!IsWindow(hwnd)) return E_FAIL;
    const HWND top = GetAncestor(hwnd, GA_ROOT);
    if (!top || top == hwnd) return S_FALSE;
    *name = WindowTextOf(top);
    if (!*name) return E_OUTOFMEMORY;
    return SysStringLen(*name) ? S_OK : S_FALSE;
  }
  STDMETHODIMP put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }  // read-only

  // IAccessible: the system's answers.
  STDMETHODIMP get_accParent(IDispatch** parent) override { return standard->get_accParent(parent); }
  STDMETHODIMP get_accChildCount(LONG* count) override { return standard->get_accChildCount(count); }
  STDMETHODIMP get_accChild(VARIANT child, IDispatch** object) override {
    return standard->get_accChild(child, object);
  }
  STDMETHODIMP get_accDescription(VARIANT child, BSTR* text) override {
    return standard->get_accDescription(child, text);
  }
  STDMETHODIMP get_accHelp(VARIANT child, BSTR* text) override { return standard->get_accHelp(child, text); }
  STDMETHODIMP get_accHelpTopic(BSTR* file, VARIANT child, LONG* topic) override {
    return standard->get_accHelpTopic(file, child, topic);
  }
  STDMETHODIMP get_accKeyboardShortcut(VARIANT child, BSTR* text) override {
    return standard->get_accKeyboardShortcut(child, text);
  }
  STDMETHODIMP get_accFocus(VARIANT* child) override { return standard->get_accFocus(child); }
  STDMETHODIMP get_accSelection(VARIANT* children) override { return standard->get_accSelection(children); }
  STDMETHODIMP get_accDefaultAction(VARIANT child, BSTR* text) override {
    return standard->get_accDefaultAction(child, text);
  }
  STDMETHODIMP accSelect(long flags, VARIANT child) override { return standard->accSelect(flags, child); }
  STDMETHODIMP accLocation(LONG* left, LONG* top, LONG* width, LONG* height, VARIANT child) override {
    return standard->accLocation(left, top, width, height, child);
  }
  STDMETHODIMP accNavigate(LONG direction, VARIANT start, VARIANT* end) override {
    return standard->accNavigate(direction, start, end);
  }
  STDMETHODIMP accHitTest(LONG x, LONG y, VARIANT* child) override { return standard->accHitTest(x, y, child); }
  STDMETHODIMP accDoDefaultAction(VARIANT child) override { return standard->accDoDefaultAction(child); }
  STDMETHODIMP put_accName(VARIANT child, BSTR name) override { return standard->put_accName(child, name); }

  // IOleWindow: how WindowFromAccessibleObject finds the memo.
  STDMETHODIMP GetWindow(HWND* window) override {
    if (!window) return E_POINTER;
    *window = hwnd;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
};

}  // namespace

LRESULT MemoAccessibleObject(HWND memo, WPARAM wp) {
  ComPtr<IAccessible> standard;
  if (FAILED(CreateStdAccessibleObject(memo, OBJID_CLIENT, IID_IAccessible, reinterpret_cast<void**>(standard.put()))))
    return 0;
  auto* object = new (std::nothrow) MemoAccessible(memo, standard.get());
  if (!object) return 0;
  // LresultFromObject takes references of its own; ours goes when we return.
  const LRESULT result = LresultFromObject(IID_IAccessible, wp, static_cast<IAccessible*>(object));
  object->Release();
  return result > 0 ? result : 0;
}

}  // namespace platform::ui::win32
