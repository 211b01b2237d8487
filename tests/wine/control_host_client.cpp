// A host of VornalActiveX.ocx for the Wine tests of the control's windows: the
// control in place in Wine's ATL container, then
//   dialog            TransData with no endpoint known, so that the control asks
//                     for one in its dialog. While the dialog is up a timer of
//                     this thread (served by the dialog's own loop) checks that
//                     it is modal and owned by the window around the control.
//                     Prints "DIALOG OPEN <w> x <h>", "RESULT <text> <hresult>".
//   window DONE_FILE  a recording sink connected; prints "CONTROL x y w h" and
//                     "READY", serves messages while the runner works the mouse
//                     and keyboard until DONE_FILE exists, then prints the
//                     events as "EVENTS <dispid>..." (paints left out) and
//                     "PAINTED" when OnPaint came.
// Prints "<MODE> CLIENT OK" when every check passed. The host is DPI-aware (its
// manifest): it lays itself and the control out at the display's scale, and
// expects the control's dialog at that scale.
#include <objsafe.h>
#include <ole2.h>
#include <urlmon.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "VornalActiveX_TLB.h"
#include "platform/win32/display.h"
#include "platform/win32/handles.h"
#include "tests/wine/host_support.h"

using platform::win32::BstrOf;
using platform::win32::UniqueBstr;
using platform::win32::ComPtr;
using host_support::Check;
using host_support::PageSite;
using host_support::Pump;
using host_support::RecordingSink;

namespace {

// A length of the 96-DPI design at the display's scale.
int S(int design) { return platform::win32::Scaled(design, platform::win32::DpiOf(nullptr)); }

HWND g_frame = nullptr;
HWND g_control_window = nullptr;
bool g_dialog_seen = false;

void CALLBACK WatchDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  const HWND dialog = FindWindowW(L"TFormSetEnvX", L"Set Environment");
  if (!dialog || !IsWindowVisible(dialog) || g_dialog_seen) return;
  g_dialog_seen = true;
  KillTimer(nullptr, timer);
  const LONG style = GetWindowLongW(dialog, GWL_STYLE);
  RECT client{};
  GetClientRect(dialog, &client);
  std::printf("DIALOG OPEN %ld x %ld\n", client.right, client.bottom);
  std::fflush(stdout);
  Check(GetWindow(dialog, GW_OWNER) == g_frame, "the dialog is owned by the window around the control");
  Check(!IsWindowEnabled(g_frame), "the container waits while the dialog is open");
  Check(!(style & WS_SYSMENU), "the dialog has no system menu and no close box");
  Check(client.right == S(241) && client.bottom == S(149), "the dialog's client area is 241 x 149, scaled");
}

void RunDialog(IVornalActiveForm* form) {
  SetTimer(nullptr, 0, 100, WatchDialog);
  UniqueBstr empty, data = BstrOf(L"PING"), result;
  const HRESULT hr = form->TransData(empty.get(), empty.get(), data.get(), result.put());
  Check(g_dialog_seen, "the Set Environment dialog opened");
  Check(IsWindowEnabled(g_frame), "the container takes input again after the dialog");
  std::printf("RESULT %ls 0x%08lX\n", result.get() ? result.get() : L"(null)", static_cast<unsigned long>(hr));
}

void RunWindow(IUnknown* control, const wchar_t* done_file) {
  RecordingSink sink;
  ComPtr<IConnectionPoint> point;
  auto container = ComPtr<IUnknown>(control).query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  DWORD cookie = 0;
  Check(container && container->FindConnectionPoint(DIID_IVornalActiveFormEvents, point.put()) == S_OK &&
            point->Advise(&sink, &cookie) == S_OK,
        "sink connected");
  Pump(300);
  Check(host_support::AwaitRunner(g_control_window, done_file), "the runner finished");

  std::string events;
  bool painted = false;
  for (DISPID id : sink.seen) {
    if (id == 210) {
      painted = true;
      continue;
    }
    events += " " + std::to_string(id);
  }
  std::printf("EVENTS%s\n", events.c_str());
  if (painted) std::printf("PAINTED\n");
  if (point) point->Unadvise(cookie);
}

ComPtr<IVornalActiveForm> NewControl() {
  ComPtr<IVornalActiveForm> form;
  CoCreateInstance(CLSID_VornalActiveForm, nullptr, CLSCTX_INPROC_SERVER, IID_IVornalActiveForm,
                   reinterpret_cast<void**>(form.put()));
  return form;
}

void RunObject() {
  constexpr DWORD kBoth = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
  ComPtr<IVornalActiveForm> form = NewControl();
  if (!form) {
    Check(false, "control created");
    return;
  }
  auto safety = form.query<IObjectSafety>(IID_IObjectSafety);
  auto object = form.query<IOleObject>(IID_IOleObject);
  DWORD supported = 0, enabled = 0;
  Check(safety && object, "IObjectSafety and IOleObject");
  if (!safety || !object) return;
  Check(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled) == S_OK && supported == kBoth &&
            enabled == 0,
        "both safety options supported, none enabled");
  // On a page of the internet zone the control does not declare itself safe.
  PageSite page;
  page.url = L"http://evil.test/page.html";
  object->SetClientSite(&page);
  Check(safety->SetInterfaceSafetyOptions(IID_IDispatch, kBoth, kBoth) == E_FAIL, "refused on an internet page");
  Check(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled) == S_OK && enabled == 0,
        "nothing enabled after the refusal");
  // Unless the user allowed its host, in the control's allow list.
  const wchar_t kAllowList[] = L"Software\\Vornal\\SiteLock";
  const wchar_t kHost[] = L"evil.test";
  RegSetKeyValueW(HKEY_CURRENT_USER, kAllowList, L"AllowedSites", REG_SZ, kHost, sizeof kHost);
  Check(safety->SetInterfaceSafetyOptions(IID_IDispatch, kBoth, kBoth) == S_OK, "accepted on a page the user allowed");
  RegDeleteKeyW(HKEY_CURRENT_USER, kAllowList);
  safety->SetInterfaceSafetyOptions(IID_IDispatch, kBoth, 0);
  // In a container that is no web page it does.
  page.url = nullptr;
  Check(safety->SetInterfaceSafetyOptions(IID_IDispatch, kBoth, kBoth) == S_OK &&
            safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled) == S_OK && enabled == kBoth,
        "accepted outside a web page");
  Check(safety->SetInterfaceSafetyOptions(IID_IDispatch, 0x100, 0x100) == E_FAIL, "an unknown option is refused");
  object->SetClientSite(nullptr);

  DWORD status = 0;
  Check(object->GetMiscStatus(DVASPECT_CONTENT, &status) == S_OK && status == 0x32191, "status 0x32191");
  auto class_info = form.query<IProvideClassInfo2>(IID_IProvideClassInfo2);
  GUID events = GUID_NULL;
  Check(class_info && class_info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &events) == S_OK &&
            IsEqualGUID(events, DIID_IVornalActiveFormEvents),
        "the default source interface");
  ComPtr<ITypeInfo> coclass;
  Check(class_info && class_info->GetClassInfo(coclass.put()) == S_OK && coclass, "class information");
  auto pages = form.query<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
  CAUUID none{7, nullptr};
  Check(pages && pages->GetPages(&none) == S_OK && none.cElems == 0 && !none.pElems, "no property pages");

  // Saved to a stream and loaded into a new control: the properties come back.
  UniqueBstr help = BstrOf(L"C:\\\uB3C4\uC6C0\uB9D0.chm");
  form->put_HelpFile(help.get());
  form->put_Color(0x80000005);
  form->put_SnapBuffer(-5);
  form->put_KeyPreview(VARIANT_TRUE);
  ComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
  auto saving = form.query<IPersistStreamInit>(IID_IPersistStreamInit);
  ULARGE_INTEGER size{};
  Check(saving && saving->GetSizeMax(&size) == S_OK && saving->Save(stream.get(), TRUE) == S_OK, "saved to a stream");
  STATSTG stat{};
  stream->Stat(&stat, STATFLAG_NONAME);
  Check(stat.cbSize.QuadPart == size.QuadPart, "the size told is the size written");
  LARGE_INTEGER start{};
  stream->Seek(start, STREAM_SEEK_SET, nullptr);
  ComPtr<IVornalActiveForm> copy = NewControl();
  auto loading = copy.query<IPersistStreamInit>(IID_IPersistStreamInit);
  Check(loading && loading->Load(stream.get()) == S_OK, "loaded from the stream");
  UniqueBstr copy_help;
  OLE_COLOR color = 0;
  LONG snap = 0;
  VARIANT_BOOL preview = 0;
  Check(copy->get_HelpFile(copy_help.put()) == S_OK && copy_help.get() &&
            std::wstring(copy_help.get()) == std::wstring(help.get()),
        "HelpFile restored");
  Check(copy->get_Color(&color) == S_OK && color == 0x80000005, "Color restored");
  Check(copy->get_SnapBuffer(&snap) == S_OK && snap == -5, "SnapBuffer restored");
  Check(copy->get_KeyPreview(&preview) == S_OK && preview == VARIANT_TRUE, "KeyPreview restored");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (!((mode == L"dialog" && argc == 2) || (mode == L"window" && argc == 3) || (mode == L"object" && argc == 2))) {
    std::printf("usage: control_host_client dialog | window DONE_FILE | object\n");
    return 2;
  }
  OleInitialize(nullptr);
  if (mode == L"object") {
    RunObject();
    OleUninitialize();
    return host_support::Finish("OBJECT CLIENT OK");
  }
  HMODULE atl = LoadLibraryW(L"atl.dll");
  auto init = reinterpret_cast<BOOL(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxWinInit")));
  auto get_control = reinterpret_cast<HRESULT(WINAPI*)(HWND, IUnknown**)>(
      reinterpret_cast<void*>(GetProcAddress(atl, "AtlAxGetControl")));
  if (!init || !get_control || !init()) {
    std::printf("FAIL: no ATL container\n");
    return 1;
  }
  WNDCLASSW frame_class{};
  frame_class.lpfnWndProc = DefWindowProcW;
  frame_class.hInstance = GetModuleHandleW(nullptr);
  frame_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  frame_class.lpszClassName = L"ControlDialogHost";
  RegisterClassW(&frame_class);
  g_frame = CreateWindowExW(0, L"ControlDialogHost", L"VornalActiveX host", WS_POPUP | WS_VISIBLE, 20, 20, S(420), S(240),
                            nullptr, nullptr, frame_class.hInstance, nullptr);
  HWND host = CreateWindowExW(0, L"AtlAxWin", L"VornalActiveX.VornalActiveForm", WS_CHILD | WS_VISIBLE, S(20), S(20),
                              S(373), S(185), g_frame, nullptr, frame_class.hInstance, nullptr);
  ComPtr<IUnknown> control;
  if (!host || get_control(host, control.put()) != S_OK || !control) {
    std::printf("FAIL: the container holds no control\n");
    return 1;
  }
  auto in_place = control.query<IOleInPlaceObject>(IID_IOleInPlaceObject);
  Check(in_place && in_place->GetWindow(&g_control_window) == S_OK, "the control is active in place");
  auto form = control.query<IVornalActiveForm>(IID_IVornalActiveForm);
  if (!form) {
    std::printf("FAIL: no IVornalActiveForm\n");
    return 1;
  }

  if (mode == L"dialog")
    RunDialog(form.get());
  else
    RunWindow(control.get(), argv[2]);

  form.reset();
  in_place.reset();
  control.reset();
  DestroyWindow(g_frame);
  OleUninitialize();
  return host_support::Finish(mode == L"dialog" ? "DIALOG CLIENT OK" : "WINDOW CLIENT OK");
}
