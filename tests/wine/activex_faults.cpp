// The control object and its library entry points linked into this program,
// with an allocator that fails on request, run under Wine:
//   - every method of every interface the object and its class factory hand
//     out, and the library's entry points, are called again and again with the
//     1st, 2nd, 3rd... allocation failing, until a call makes no allocation
//     that has not failed once: no C++ exception may leave any of them, and
//     the object must still work afterwards;
//   - stream and property-bag persistence fed damaged and hostile data.
// Usage: activex_faults.exe LOG_FOLDER. Prints every failed check and, when none
// failed, "ACTIVEX FAULTS OK".
#include <winsock2.h>
#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "VornalActiveX_TLB.h"
#include "control/VornalActiveFormComTypes.h"
#include "platform/win32/handles.h"
#include "tests/wine/host_support.h"

STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** object);
STDAPI DllCanUnloadNow();
STDAPI DllInstall(BOOL install, LPCWSTR command_line);

using host_support::Check;
using platform::win32::BstrOf;
using platform::win32::UniqueBstr;
using platform::win32::UniqueVariant;
using platform::win32::ComPtr;

// ---- an allocator that fails on request ----

// The replaced operators below pair malloc with free; GCC sees only the
// standard names once they are inlined into the containers.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace faults {

// Only the calling thread's allocations count, and only while armed.
DWORD g_thread = 0;
long g_fail_at = 0;  // the allocation that fails; 0: none
long g_count = 0;    // allocations since arming
size_t g_largest = 0;

void* Allocate(size_t size) {
  if (GetCurrentThreadId() == g_thread) {
    if (size > g_largest) g_largest = size;
    if (g_fail_at && ++g_count == g_fail_at) return nullptr;
  }
  return std::malloc(size ? size : 1);
}

}  // namespace faults

void* operator new(size_t size) {
  if (void* p = faults::Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return faults::Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return faults::Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

int g_driven = 0;
long g_injected = 0;

// Runs `call` with its n-th allocation failing, for n = 1, 2, ... until a run
// makes fewer than n allocations; then once more with none failing, which
// gives the result. An exception that leaves `call` is a failed check.
HRESULT Drive(const std::string& what, const std::function<HRESULT()>& call) {
  // Counts each driven call; the total is printed when the run ends.
  ++g_driven;
  // Arms fault injection for this thread only, so allocations on the agent's thread or on other
  // threads never fail.
  faults::g_thread = GetCurrentThreadId();
  for (long n = 1;; ++n) {
    faults::g_count = 0;
    // Arms the n-th allocation to fail. Each run restarts the count at zero, so only the run's own
    // allocations are counted.
    faults::g_fail_at = n;
    bool escaped = false;
    try {
      call();
    } catch (...) {
      escaped = true;
    }
    // Disarms before Check, so the message strings that Check builds can never fail themselves.
    faults::g_fail_at = 0;
    Check(!escaped, what + ": an exception left the call when allocation " + std::to_string(n) + " failed");
    // Stops when the n-th allocation was never reached. For a call that always allocates three
    // times, runs with n = 1, 2 and 3 each fail one allocation; at n = 4 the count stays at 3, so
    // the loop ends with three failures added to g_injected.
    if (escaped || faults::g_count < n) break;
    ++g_injected;
  }
  // A last run with nothing armed. This is the only result the caller sees, so callers can check
  // that the object recovered.
  return call();
}

// The result of `call`, which no exception may leave.
HRESULT Contained(const std::string& what, const std::function<HRESULT()>& call) {
  // Nothing is armed here; any exception that leaves `call` still counts as a failed check instead
  // of ending the program.
  try {
    return call();
  } catch (...) {
    Check(false, what + ": an exception left the call");
    return E_UNEXPECTED;
  }
}

// How much `call` allocates at most, in one piece.
size_t LargestAllocation(const std::function<void()>& call) {
  // Records sizes for this thread's allocations whether or not a failure is armed, because
  // Allocate tracks the largest size ahead of its fail test.
  faults::g_thread = GetCurrentThreadId();
  faults::g_largest = 0;
  // Runs `call` once with nothing armed. The result is the largest single request it made, not the
  // total it allocated.
  call();
  return faults::g_largest;
}

// Casts each wide unit to char, so only ASCII text comes through unchanged; used only for check
// messages.
std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

std::string Hex(HRESULT hr) {
  char text[16];
  // Prints the code as eight hex digits, for example E_FAIL as 0x80004005.
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// ---- what the control talks to ----

// An agent on 127.0.0.1 that answers every line with "1". Its own thread: its
// allocations never fail.
class Agent {
 public:
  // Runs in the constructor, so the port is known before the control is told where to connect.
  Agent() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    // The address was zeroed, so the port is 0 and the system picks a free loopback port.
    bind(listener_, reinterpret_cast<sockaddr*>(&address), size);
    listen(listener_, 16);
    // Reads back the port the system picked, which Port() hands to the TransData steps.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    // Starts serving only after the listener is bound and listening, so a connection made right
    // after construction is accepted.
    thread_ = std::thread([this] { Serve(); });
  }
  // Closing the listener makes the blocked accept fail, which ends Serve; only then can join
  // return.
  ~Agent() {
    closesocket(listener_);
    thread_.join();
  }
  std::wstring Port() const { return std::to_wstring(port_); }

 private:
  // Serves one peer at a time. Each peer gets at most one answer and is then closed.
  void Serve() {
    for (;;) {
      const SOCKET peer = accept(listener_, nullptr, nullptr);
      if (peer == INVALID_SOCKET) return;
      char byte = 0;
      // Reads byte by byte until a newline, the peer closing, or an error.
      while (recv(peer, &byte, 1, 0) == 1 && byte != '\n') {
      }
      // Answers only a complete line; a peer that closes early gets no reply.
      if (byte == '\n') send(peer, "1\n", 2, 0);
      closesocket(peer);
    }
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread thread_;
};

// An events sink that counts without allocating.
struct CountingSink final : IDispatch {
  // Starts at 1 for the test's own reference. AddRef and Release never free the sink, which lives
  // on the stack, so the final count shows whether the control balanced every reference it took.
  LONG refs = 1;
  LONG events = 0;
  // Accepts the events interface as well as IDispatch, so the connection point can hand the sink
  // to Advise.
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IDispatch && iid != DIID_IVornalActiveFormEvents) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
  // Only counts down, never deletes; the sink's lifetime is its stack frame.
  STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Counts every event fired at the sink and ignores its arguments, so it allocates nothing while
  // failures are armed.
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    ++events;
    return S_OK;
  }
};

// A container's site for in-place activation inside `parent`.
struct InPlaceSite final : IOleClientSite, IOleInPlaceSite {
  // The window handed back by GetWindow, which the control uses as its parent during in-place
  // activation.
  HWND parent = nullptr;
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IOleClientSite)
      *object = static_cast<IOleClientSite*>(this);
    else if (iid == IID_IOleWindow || iid == IID_IOleInPlaceSite)
      *object = static_cast<IOleInPlaceSite*>(this);
    else
      return E_NOINTERFACE;
    return S_OK;
  }
  // Fixed counts: the site lives on the stack and is never freed through COM.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SaveObject() override { return E_NOTIMPL; }
  STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    *moniker = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetContainer(IOleContainer** container) override {
    *container = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP ShowObject() override { return S_OK; }
  STDMETHODIMP OnShowWindow(BOOL) override { return S_OK; }
  STDMETHODIMP RequestNewObjectLayout() override { return E_NOTIMPL; }
  STDMETHODIMP GetWindow(HWND* window) override {
    *window = parent;
    return S_OK;
  }
  STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP CanInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnInPlaceActivate() override { return S_OK; }
  STDMETHODIMP OnUIActivate() override { return S_OK; }
  // Gives no frame and no document window, so the control has only the site and its rectangles to
  // work with.
  STDMETHODIMP GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, LPRECT position,
                                LPRECT clip, LPOLEINPLACEFRAMEINFO) override {
    *frame = nullptr;
    *document = nullptr;
    // Position and clip are the same rectangle, the one the steps pass to DoVerb.
    SetRect(position, 0, 0, 373, 185);
    *clip = *position;
    return S_OK;
  }
  STDMETHODIMP Scroll(SIZE) override { return E_NOTIMPL; }
  STDMETHODIMP OnUIDeactivate(BOOL) override { return S_OK; }
  STDMETHODIMP OnInPlaceDeactivate() override { return S_OK; }
  STDMETHODIMP DiscardUndoState() override { return S_OK; }
  STDMETHODIMP DeactivateAndUndo() override { return S_OK; }
  STDMETHODIMP OnPosRectChange(LPCRECT) override { return S_OK; }
};

// A property bag that hands back, for every name, what `give` makes of the
// type asked for, and takes whatever is written.
struct Bag final : IPropertyBag {
  // Set before each Load. It receives the VARIANT whose type the caller asked for and fills it, or
  // fails.
  std::function<HRESULT(VARIANT*)> give;
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IPropertyBag) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  // Not reference counted; each Bag lives on the stack of the test that uses it.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // The name is ignored: every property gets whatever `give` makes.
  STDMETHODIMP Read(LPCOLESTR, VARIANT* value, IErrorLog*) override { return give(value); }
  // Accepts and drops every written value, so Save always succeeds from the bag's side.
  STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return S_OK; }
};

// A stream over fixed bytes that cannot tell its size.
struct SizelessStream final : IStream {
  // The bytes Read hands out in order; `at` marks how far reading has got.
  std::string bytes;
  size_t at = 0;
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_ISequentialStream && iid != IID_IStream) return E_NOINTERFACE;
    *object = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // Copies what is left up to `wanted` and reports a short read with S_FALSE, as a stream at its
  // end does.
  STDMETHODIMP Read(void* out, ULONG wanted, ULONG* got) override {
    // `at` never passes the end, because it only ever advances by n, so what is left is never
    // negative.
    const ULONG n = static_cast<ULONG>(std::min<size_t>(wanted, bytes.size() - at));
    std::memcpy(out, bytes.data() + at, n);
    at += n;
    if (got) *got = n;
    return n == wanted ? S_OK : S_FALSE;
  }
  STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }
  // Seek and Stat both fail, so a reader can learn the stream's length only by reading it.
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }
};

// ---- the stream format: a 32-bit count of UTF-16 units, then name and value
// texts, each a 32-bit length (as two units) and its units ----

std::string Units(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), sizeof n); }
// Writes one wide unit as its raw bytes, two on Windows.
std::string Unit(wchar_t c) { return std::string(reinterpret_cast<const char*>(&c), sizeof c); }
// Builds one text as the format expects. `length` may differ from the real size, which is how the
// damaged cases claim more units than they carry.
std::string Text(const std::wstring& text, uint32_t length) {
  // Splits the 32-bit length into its low and high units. Text(L"HelpFile", 1000) writes 1000 and
  // 0, then only eight units.
  std::string out = Unit(static_cast<wchar_t>(length & 0xFFFF)) + Unit(static_cast<wchar_t>(length >> 16));
  for (const wchar_t c : text) out += Unit(c);
  return out;
}
std::string Text(const std::wstring& text) { return Text(text, static_cast<uint32_t>(text.size())); }
// The blob with a count that says what it holds.
std::string Blob(const std::string& units) { return Units(static_cast<uint32_t>(units.size() / 2)) + units; }

// Builds a stream holding `bytes` and rewinds it, so Load reads from the first byte.
ComPtr<IStream> MemoryStream(const std::string& bytes) {
  ComPtr<IStream> stream;
  CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  // Without the rewind, Load would start at the end of what Write put in and find nothing.
  stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
  return stream;
}

// The control's current caption as a wide string; used to tell whether a Load applied anything.
std::wstring Caption(IVornalActiveForm* form) {
  UniqueBstr caption;
  form->get_Caption(caption.put());
  return host_support::Text(caption.get());
}

// Builds a fresh control through the library's own class factory. The result is empty if either
// step fails, so callers test it before use.
ComPtr<IVornalActiveForm> NewControl() {
  ComPtr<IClassFactory> factory;
  DllGetClassObject(CLSID_VornalActiveForm, IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
  ComPtr<IVornalActiveForm> form;
  if (factory) factory->CreateInstance(nullptr, IID_IVornalActiveForm, reinterpret_cast<void**>(form.put()));
  return form;
}

// ---- damaged and hostile persisted data ----

void CheckDamagedStreams() {
  // Every case below runs against this one control, so a case that wrongly applied a value would
  // show up in the caption checks of the later cases.
  const ComPtr<IVornalActiveForm> form = NewControl();
  const auto persist = form.query<IPersistStreamInit>(IID_IPersistStreamInit);
  if (!persist) return Check(false, "the control persists to streams");
  // A valid name and value pair. The damaged blobs build on it, so each is refused for its damage
  // and not for a wrong start.
  const std::string caption = Text(L"Caption") + Text(L"Loaded");
  const struct {
    const char* what;
    std::string bytes;
  } damaged[] = {
      {"no count", ""},
      {"a count of 4 G units and nothing behind it", Units(0xFFFFFFFF)},
      {"a count beyond the data", Units(10) + Unit(L'a') + Unit(L'b') + Unit(L'c')},
      {"a text longer than the blob", Blob(caption + Text(L"HelpFile", 1000) + Unit(L'x'))},
      {"a text length cut in half", Blob(caption + Unit(L'\x0003'))},
      {"a name without its value", Blob(caption + Text(L"Caption"))},
  };
  // Each case must fail with E_FAIL, allocate no single block sized by a count it cannot trust,
  // and leave the caption as a new control has it.
  for (const auto& d : damaged) {
    const ComPtr<IStream> stream = MemoryStream(d.bytes);
    HRESULT hr = S_OK;
    // Contained runs inside LargestAllocation, so the size is still recorded when an exception
    // escapes.
    const size_t largest =
        LargestAllocation([&] { hr = Contained(d.what, [&] { return persist->Load(stream.get()); }); });
    Check(hr == E_FAIL, std::string(d.what) + ": E_FAIL, got " + Hex(hr));
    // 256 KiB is far below what the hostile counts would ask for: 0xFFFFFFFF units would be about
    // 8 GiB.
    Check(largest < 256 * 1024, std::string(d.what) + ": no allocation sized by the count (" +
                                    std::to_string(largest) + " bytes at once)");
    // A partly read blob must not apply the pairs it managed to read before the damage.
    Check(Caption(form.get()) == L"VornalActiveForm", std::string(d.what) + ": nothing was applied");
  }

  // A stream that cannot tell its size: the count is still no allocation size.
  SizelessStream sizeless;
  // The count claims 0x40000000 units, 2 GiB of data, while only one pair follows. Because the
  // stream cannot tell its size, the count cannot be checked up front.
  sizeless.bytes = Units(0x40000000) + caption;
  HRESULT hr = S_OK;
  const size_t largest =
      LargestAllocation([&] { hr = Contained("a sizeless stream", [&] { return persist->Load(&sizeless); }); });
  // The stream ends before the count is reached, so Load must fail.
  Check(hr == E_FAIL, "a sizeless stream shorter than its count: E_FAIL, got " + Hex(hr));
  Check(largest < 256 * 1024, "a sizeless stream: reads piece by piece (" + std::to_string(largest) + " bytes at once)");

  // Sound data, with a name no property has and a value no property takes.
  const ComPtr<IStream> sound =
      MemoryStream(Blob(caption + Text(L"NoSuchProperty") + Text(L"1") + Text(L"SnapBuffer") + Text(L"not a number")));
  // An unknown name and a value that does not parse are skipped without failing the whole Load.
  Check(persist->Load(sound.get()) == S_OK, "sound data loads");
  Check(Caption(form.get()) == L"Loaded", "sound data: Caption applied");
  // Rewinds the stream by hand, because its Seek is not implemented.
  sizeless.bytes = Blob(Text(L"Caption") + Text(L"From a sizeless stream"));
  sizeless.at = 0;
  Check(persist->Load(&sizeless) == S_OK && Caption(form.get()) == L"From a sizeless stream",
        "a sizeless stream with sound data loads");
}

// Loads property bags whose values are missing, of the wrong type, or failed reads. Each Load must
// still succeed and leave the typed properties as they were.
void CheckHostileBags() {
  const ComPtr<IVornalActiveForm> form = NewControl();
  const auto persist = form.query<IPersistPropertyBag>(IID_IPersistPropertyBag);
  if (!persist) return Check(false, "the control persists to property bags");
  // The same bag serves every case; only its `give` changes between Loads.
  Bag bag;
  const struct {
    const char* what;
    std::function<HRESULT(VARIANT*)> give;
  } bags[] = {
      {"every read fails", [](VARIANT*) { return E_OUTOFMEMORY; }},
      {"success and nothing given",
       [](VARIANT* v) {
         V_VT(v) = VT_EMPTY;
         return S_OK;
       }},
      {"text that is no number for every property",
       [](VARIANT* v) {
         V_VT(v) = VT_BSTR;
         // The reader owns this string. It cannot be parsed as a number, so a numeric property
         // must keep its value.
         V_BSTR(v) = SysAllocString(L"\u00FFnot a value\n");
         return S_OK;
       }},
      {"a null object",
       [](VARIANT* v) {
         V_VT(v) = VT_DISPATCH;
         V_DISPATCH(v) = nullptr;
         return S_OK;
       }},
      {"an error value",
       [](VARIANT* v) {
         V_VT(v) = VT_ERROR;
         V_ERROR(v) = DISP_E_PARAMNOTFOUND;
         return S_OK;
       }},
  };
  // All cases run against one control. Each Load after the first is a reload, which the
  // initialisation-order test expects to succeed.
  for (const auto& b : bags) {
    bag.give = b.give;
    // No error log is passed, so the control can report problems only through its result.
    const HRESULT hr = persist->Load(&bag, nullptr);
    Check(hr == S_OK, std::string(b.what) + ": S_OK, got " + Hex(hr));
    OLE_COLOR color = 0;
    LONG snap = 1;
    // The expected values are the ones a new control starts with; no case may change them.
    Check(form->get_Color(&color) == S_OK && color == 0xFF00000F, std::string(b.what) + ": Color unchanged");
    Check(form->get_SnapBuffer(&snap) == S_OK && snap == 10, std::string(b.what) + ": SnapBuffer unchanged");
  }
  // A text a mile long is taken as it is.
  const std::wstring long_text(100000, L'x');
  // Captures `long_text` by reference; it outlives every Load that uses this bag.
  bag.give = [&](VARIANT* v) {
    // Only text properties get an answer; the rest see a failed read and keep their values.
    if (V_VT(v) != VT_BSTR) return E_INVALIDARG;
    V_BSTR(v) = SysAllocStringLen(long_text.data(), static_cast<UINT>(long_text.size()));
    return S_OK;
  };
  // The whole 100000-unit text must come through as the caption, with no truncation.
  Check(persist->Load(&bag, nullptr) == S_OK && Caption(form.get()) == long_text, "a long text loads");
}

// InitNew and Load each put a new control in its first state, and exclude
// each other: whichever comes second is refused with E_UNEXPECTED, as
// IPersistStreamInit::InitNew and ::Load and IPersistPropertyBag::Load are
// documented (learn.microsoft.com). Loading again is no initialisation.
void CheckInitialisationOrder() {
  using Form = ComPtr<IVornalActiveForm>;
  using Call = std::function<HRESULT(const Form&)>;
  // Each helper asks the control for its persistence interface on every call. It gives
  // E_NOINTERFACE if the interface is missing, so a missing interface fails the check instead of
  // crashing.
  const auto stream_of = [](const Form& form) { return form.query<IPersistStreamInit>(IID_IPersistStreamInit); };
  const auto bag_of = [](const Form& form) { return form.query<IPersistPropertyBag>(IID_IPersistPropertyBag); };
  // Uses the stream interface's InitNew; bag_init_new below uses the property bag's own.
  const Call init_new = [&](const Form& form) {
    const auto persist = stream_of(form);
    return persist ? persist->InitNew() : E_NOINTERFACE;
  };
  const Call bag_init_new = [&](const Form& form) {
    const auto persist = bag_of(form);
    return persist ? persist->InitNew() : E_NOINTERFACE;
  };
  const Call load_stream = [&](const Form& form) {
    const auto persist = stream_of(form);
    // A valid blob that sets the caption, so the load takes the success path.
    const ComPtr<IStream> saved = MemoryStream(Blob(Text(L"Caption") + Text(L"Loaded")));
    return persist ? persist->Load(saved.get()) : E_NOINTERFACE;
  };
  const Call load_bag = [&](const Form& form) {
    const auto persist = bag_of(form);
    Bag bag;
    // Answers every property with VT_EMPTY, so this load changes no values but still counts as
    // loading.
    bag.give = [](VARIANT* v) {
      V_VT(v) = VT_EMPTY;
      return S_OK;
    };
    return persist ? persist->Load(&bag, nullptr) : E_NOINTERFACE;
  };
  const struct {
    const char* what;
    Call first, second;
    HRESULT expected;
  } orders[] = {
      {"InitNew, then InitNew", init_new, init_new, E_UNEXPECTED},
      {"InitNew, then the property bag's InitNew", init_new, bag_init_new, E_UNEXPECTED},
      {"InitNew, then Load from a stream", init_new, load_stream, E_UNEXPECTED},
      {"InitNew, then Load from a property bag", init_new, load_bag, E_UNEXPECTED},
      {"Load from a stream, then InitNew", load_stream, init_new, E_UNEXPECTED},
      {"Load from a property bag, then InitNew", load_bag, bag_init_new, E_UNEXPECTED},
      {"Load, then Load again", load_stream, load_bag, S_OK},
  };
  // A new control for each pair, so no state carries over from an earlier order.
  for (const auto& order : orders) {
    const Form form = NewControl();
    Check(order.first(form) == S_OK, std::string(order.what) + ": the first succeeds");
    const HRESULT hr = order.second(form);
    // E_UNEXPECTED is expected whenever either call initialises the control a second time; only
    // two Loads in a row must both succeed.
    Check(hr == order.expected, std::string(order.what) + ": " + Hex(order.expected) + ", got " + Hex(hr));
  }
}

// ---- every entry point with failing allocations ----

// What a step puts into a property of each type.
template <typename Type>
ComOf<Type> Sample(BSTR text, IFontDisp* font) {
  // Chosen at compile time, so each property type gets a value of its own type.
  if constexpr (std::is_same_v<Type, member_type::Text>) {
    return text;
  } else if constexpr (std::is_same_v<Type, member_type::Font>) {
    return font;
  } else if constexpr (std::is_same_v<Type, member_type::Bool>) {
    return VARIANT_TRUE;
  } else if constexpr (std::is_same_v<Type, member_type::Color>) {
    return 0x80000005;
  } else if constexpr (std::is_same_v<Type, member_type::Int>) {
    return 96;
  } else {
    // Any other member type gets 2, cast to its COM type.
    return static_cast<ComOf<Type>>(2);
  }
}

// Calls a get accessor and frees what it returned.
template <typename Type>
HRESULT Read(IVornalActiveForm* form, HRESULT (STDMETHODCALLTYPE IVornalActiveForm::*get)(ComOf<Type>*)) {
  // Each output type is freed in its own way: strings and fonts through their owners, plain values
  // need nothing.
  if constexpr (std::is_same_v<Type, member_type::Text>) {
    UniqueBstr out;
    return (form->*get)(out.put());
  } else if constexpr (std::is_same_v<Type, member_type::Font>) {
    ComPtr<IFontDisp> out;
    return (form->*get)(out.put());
  } else {
    ComOf<Type> out{};
    return (form->*get)(&out);
  }
}

// One named call for Drive; the name labels its failed checks.
struct Step {
  std::string what;
  std::function<HRESULT()> call;
};

// Drives every entry point, every factory method and every interface method with each allocation
// failing in turn. It then checks that the same control still adds items, sends data, reports
// errors and has released its sink.
void DriveEveryEntryPoint(const std::wstring& agent_port) {
  // The class factory and the object it makes.
  ComPtr<IClassFactory> factory;
  // Driven before anything else, so it also covers the library's first use under failing
  // allocations.
  Drive("DllGetClassObject", [&] {
    return DllGetClassObject(CLSID_VornalActiveForm, IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
  });
  // Asked while the factory may still be alive; only the missing exception is checked here, not
  // the answer.
  Drive("DllCanUnloadNow", [] { return DllCanUnloadNow(); });
  // After Drive, `factory` holds the result of the last, unarmed run.
  if (!factory) return Check(false, "the class factory");
  Drive("IClassFactory::QueryInterface", [&] {
    ComPtr<IUnknown> unknown;
    return factory->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(unknown.put()));
  });
  // Locks and unlocks in pairs, so each run leaves the server's lock count as it found it.
  Drive("IClassFactory::LockServer", [&] {
    factory->LockServer(TRUE);
    return factory->LockServer(FALSE);
  });
  // Each object made is released when the run ends, so repeated runs leave no objects alive.
  Drive("IClassFactory::CreateInstance", [&] {
    ComPtr<IUnknown> made;
    return factory->CreateInstance(nullptr, IID_IVornalActiveForm, reinterpret_cast<void**>(made.put()));
  });

  ComPtr<IVornalActiveForm> f;
  // Made without failures armed. All the steps below share this one control, so failures in one
  // step can disturb the state the next step sees.
  factory->CreateInstance(nullptr, IID_IVornalActiveForm, reinterpret_cast<void**>(f.put()));
  if (!f) return Check(false, "a control");
  const auto errors = f.query<ISupportErrorInfo>(IID_ISupportErrorInfo);
  const auto class_info = f.query<IProvideClassInfo2>(IID_IProvideClassInfo2);
  const auto points = f.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  const auto ole = f.query<IOleObject>(IID_IOleObject);
  const auto in_place = f.query<IOleInPlaceObject>(IID_IOleInPlaceObject);
  const auto active = f.query<IOleInPlaceActiveObject>(IID_IOleInPlaceActiveObject);
  const auto control = f.query<IOleControl>(IID_IOleControl);
  const auto view = f.query<IViewObject2>(IID_IViewObject2);
  const auto stream_persist = f.query<IPersistStreamInit>(IID_IPersistStreamInit);
  const auto bag_persist = f.query<IPersistPropertyBag>(IID_IPersistPropertyBag);
  const auto quick = f.query<IQuickActivate>(IID_IQuickActivate);
  const auto pages = f.query<ISpecifyPropertyPages>(IID_ISpecifyPropertyPages);
  const auto safety = f.query<IObjectSafety>(IID_IObjectSafety);
  // Queried once outside any armed run; a missing interface ends the test with one failed check.
  if (!errors || !class_info || !points || !ole || !in_place || !active || !control || !view || !stream_persist ||
      !bag_persist || !quick || !pages || !safety)
    return Check(false, "every interface of the control");
  ComPtr<IConnectionPoint> point;
  // The events connection point that the Advise, QuickActivate and final checks use.
  points->FindConnectionPoint(DIID_IVornalActiveFormEvents, point.put());
  if (!point) return Check(false, "the events connection point");

  // A real window for DoVerb and in-place activation to use as a parent; destroyed at the end.
  const HWND parent = CreateWindowExW(0, L"STATIC", L"faults", WS_OVERLAPPEDWINDOW, 0, 0, 400, 240, nullptr,
                                      nullptr, nullptr, nullptr);
  InPlaceSite site;
  site.parent = parent;
  host_support::PageSite page;
  page.url = L"http://lis.hospital.local/orders.html";
  CountingSink sink;
  ComPtr<IFontDisp> font;
  // A font with an explicit face and weight, used as the value the put steps give to font
  // properties.
  FONTDESC font_desc{sizeof font_desc, const_cast<LPOLESTR>(L"Tahoma"), {{90000, 0}}, FW_BOLD, 0, FALSE, FALSE, FALSE};
  OleCreateFontIndirect(&font_desc, IID_IFontDisp, reinterpret_cast<void**>(font.put()));
  // `broken` holds a line break, which AddItem refuses; `port` is the agent's port, so TransData
  // reaches the local agent.
  const UniqueBstr text = BstrOf(L"text"), patient = BstrOf(L"12345"), sample = BstrOf(L"S1"),
      broken = BstrOf(L"1\n2"), localhost = BstrOf(L"127.0.0.1"), port = BstrOf(agent_port), data = BstrOf(L"PING"),
      empty;
  // A memory device context, so Draw has somewhere to paint without a window on screen.
  const HDC dc = CreateCompatibleDC(nullptr);
  const RECTL bounds{0, 0, 373, 185};
  const RECT rect{0, 0, 373, 185};

  // A text result, freed again. (No std::function here: its allocations
  // would be the test's own.)
  const auto text_out = [](auto&& get) {
    UniqueBstr out;
    return get(out.put());
  };
  Bag bag;
  // Gives each property 1 converted to the type the control asks for, so reading a saved bag back
  // yields values of the right types.
  bag.give = [](VARIANT* v) {
    const VARTYPE wanted = V_VT(v);
    VARIANT given;
    V_VT(&given) = VT_I4;
    V_I4(&given) = 1;
    // Clears the output first, because VariantChangeType writes over its destination.
    VariantInit(v);
    // Fails for types that 1 cannot be converted to; that failure is what the control sees for
    // that property.
    return VariantChangeType(v, &given, 0, wanted);
  };
  // Built before any step runs, so the vector and its std::function objects allocate nothing while
  // failures are armed.
  const std::vector<Step> steps = {
      {"IUnknown::QueryInterface",
       [&] {
         ComPtr<IUnknown> unknown;
         // Asks for a different interface than IUnknown, so the query goes past the identity case.
         return f->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(unknown.put()));
       }},
      {"GetTypeInfoCount", [&] { UINT n = 0; return f->GetTypeInfoCount(&n); }},
      {"GetTypeInfo", [&] { ComPtr<ITypeInfo> t; return f->GetTypeInfo(0, 0, t.put()); }},
      {"GetIDsOfNames",
       [&] {
         LPOLESTR name = const_cast<LPOLESTR>(L"AddItem");
         DISPID id = 0;
         return f->GetIDsOfNames(IID_NULL, &name, 1, 0, &id);
       }},
      {"Invoke Caption",
       [&] {
         UniqueVariant result;
         DISPPARAMS none{};
         return f->Invoke(DISPID_CAPTION, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.get(), nullptr, nullptr);
       }},
      {"Invoke AddItem",
       [&] {
         VARIANT args[2];  // in reverse order: the sample, then the patient; borrowed texts
         V_VT(&args[0]) = VT_BSTR;
         V_BSTR(&args[0]) = sample.get();
         V_VT(&args[1]) = VT_BSTR;
         V_BSTR(&args[1]) = patient.get();
         UniqueVariant result;
         // Two positional arguments and no named ones.
         DISPPARAMS params{args, nullptr, 2, 0};
         EXCEPINFO exception{};
         // Calls AddItem by its number, 230, so Invoke's own argument handling runs as well as the
         // method itself.
         const HRESULT hr = f->Invoke(230, IID_NULL, 0, DISPATCH_METHOD, &params, result.get(), &exception, nullptr);
         // Invoke may fill these strings when the method fails; freeing them keeps repeated runs
         // from leaking.
         SysFreeString(exception.bstrSource);
         SysFreeString(exception.bstrDescription);
         SysFreeString(exception.bstrHelpFile);
         return hr;
       }},
      // The 61 members: every accessor of the member list, then the commands.
#define STEP_GET(Name, Type) {"get_" #Name, [&] { return Read<member_type::Type>(f.get(), &IVornalActiveForm::get_##Name); }},
#define STEP_PUT(put, Name, Type) {#put "_" #Name, [&] { return f->put##_##Name(Sample<member_type::Type>(text.get(), font.get())); }},
#define STEPS_Get(Name, Type) STEP_GET(Name, Type)
#define STEPS_Stored(Name, Type) STEP_GET(Name, Type) STEP_PUT(put, Name, Type)
#define STEPS_Setter(Name, Type) STEPS_Stored(Name, Type)
#define STEPS_SetterRef(Name, Type) STEPS_Setter(Name, Type) STEP_PUT(putref, Name, Type)
#define STEPS(Name, Type, Dispid, Access, Hidden) STEPS_##Access(Name, Type)
      VORNAL_ACTIVE_FORM_PROPERTIES(STEPS)
#undef STEPS
#undef STEPS_SetterRef
#undef STEPS_Setter
#undef STEPS_Stored
#undef STEPS_Get
#undef STEP_PUT
#undef STEP_GET
      {"ItemClear", [&] { return f->ItemClear(); }},
      {"AddItem", [&] { return text_out([&](BSTR* out) { return f->AddItem(patient.get(), sample.get(), out); }); }},
      {"AddItem refused", [&] { return text_out([&](BSTR* out) { return f->AddItem(broken.get(), sample.get(), out); }); }},
      {"Transfer", [&] { return text_out([&](BSTR* out) { return f->Transfer(empty.get(), out); }); }},
      {"TransData",
       [&] { return text_out([&](BSTR* out) { return f->TransData(localhost.get(), port.get(), data.get(), out); }); }},
      // The other interfaces.
      {"InterfaceSupportsErrorInfo", [&] { return errors->InterfaceSupportsErrorInfo(IID_IVornalActiveForm); }},
      {"GetClassInfo", [&] { ComPtr<ITypeInfo> t; return class_info->GetClassInfo(t.put()); }},
      {"GetGUID", [&] { GUID g; return class_info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &g); }},
      {"EnumConnectionPoints",
       [&] {
         // `copy` receives the clone, and its result is the step's result.
         ComPtr<IEnumConnectionPoints> e, copy;
         HRESULT hr = points->EnumConnectionPoints(e.put());
         if (FAILED(hr)) return hr;
         ComPtr<IConnectionPoint> got;
         ULONG n = 0;
         // The results of Next, Skip and Reset are ignored; each call only has to survive the
         // failing allocations.
         e->Next(1, got.put(), &n);
         e->Skip(1);
         e->Reset();
         // Cloning after Reset copies an enumerator that is back at its start.
         return e->Clone(copy.put());
       }},
      {"FindConnectionPoint",
       [&] { ComPtr<IConnectionPoint> p; return points->FindConnectionPoint(DIID_IVornalActiveFormEvents, p.put()); }},
      {"IConnectionPoint queries",
       [&] {
         IID iid;
         ComPtr<IConnectionPointContainer> back;
         ComPtr<IEnumConnections> connections;
         point->GetConnectionInterface(&iid);
         point->EnumConnections(connections.put());
         return point->GetConnectionPointContainer(back.put());
       }},
      {"Advise and Unadvise",
       [&] {
         DWORD cookie = 0;
         // The sink's count rises only if Advise succeeds; the check on sink.refs at the end
         // depends on this.
         const HRESULT hr = point->Advise(&sink, &cookie);
         // Unadvises only what was accepted, so a failed run takes no connection away.
         if (SUCCEEDED(hr)) point->Unadvise(cookie);
         return hr;
       }},
      {"SetClientSite", [&] { return ole->SetClientSite(&site); }},
      {"GetClientSite", [&] { ComPtr<IOleClientSite> s; return ole->GetClientSite(s.put()); }},
      {"SetHostNames", [&] { return ole->SetHostNames(L"host", L"document"); }},
      {"SetMoniker", [&] { return ole->SetMoniker(OLEWHICHMK_CONTAINER, nullptr); }},
      {"GetMoniker", [&] { ComPtr<IMoniker> m; return ole->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, m.put()); }},
      {"InitFromData", [&] { return ole->InitFromData(nullptr, TRUE, 0); }},
      {"GetClipboardData", [&] { ComPtr<IDataObject> d; return ole->GetClipboardData(0, d.put()); }},
      {"DoVerb in place, then Close",
       [&] {
         // Closing after each activation lets the next run activate again from the same state.
         const HRESULT hr = ole->DoVerb(OLEIVERB_UIACTIVATE, nullptr, &site, 0, parent, &rect);
         ole->Close(OLECLOSE_NOSAVE);
         return hr;
       }},
      {"DoVerb hide and properties",
       [&] {
         // Hides first; only the PROPERTIES verb's result is returned.
         ole->DoVerb(OLEIVERB_HIDE, nullptr, &site, 0, parent, &rect);
         return ole->DoVerb(OLEIVERB_PROPERTIES, nullptr, &site, 0, parent, &rect);
       }},
      {"EnumVerbs", [&] { ComPtr<IEnumOLEVERB> v; return ole->EnumVerbs(v.put()); }},
      {"Update and IsUpToDate",
       [&] {
         ole->Update();
         return ole->IsUpToDate();
       }},
      {"GetUserClassID", [&] { CLSID id; return ole->GetUserClassID(&id); }},
      {"GetUserType",
       [&] {
         LPOLESTR type = nullptr;
         const HRESULT hr = ole->GetUserType(USERCLASSTYPE_FULL, &type);
         CoTaskMemFree(type);
         return hr;
       }},
      {"SetExtent and GetExtent",
       [&] {
         SIZEL size{9869, 4895};
         ole->SetExtent(DVASPECT_CONTENT, &size);
         return ole->GetExtent(DVASPECT_CONTENT, &size);
       }},
      {"IOleObject advise",
       [&] {
         DWORD connection = 0;
         ComPtr<IEnumSTATDATA> advises;
         // A null sink; the step checks only that Advise, EnumAdvise and Unadvise survive the
         // failures.
         const HRESULT hr = ole->Advise(nullptr, &connection);
         ole->EnumAdvise(advises.put());
         // Called whatever Advise returned, with the connection possibly still 0.
         ole->Unadvise(connection);
         return hr;
       }},
      {"GetMiscStatus", [&] { DWORD s = 0; return ole->GetMiscStatus(DVASPECT_CONTENT, &s); }},
      {"SetColorScheme", [&] { return ole->SetColorScheme(nullptr); }},
      {"in place: activate, rectangles, window, deactivate",
       [&] {
         // Activates in place against the test's site, then works through the in-place interface.
         const HRESULT hr = ole->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site, 0, parent, &rect);
         HWND window = nullptr;
         in_place->GetWindow(&window);
         in_place->ContextSensitiveHelp(FALSE);
         in_place->SetObjectRects(&rect, &rect);
         in_place->ReactivateAndUndo();
         in_place->UIDeactivate();
         // Deactivates at the end of each run, so the next run and the later steps start from an
         // inactive control.
         in_place->InPlaceDeactivate();
         return hr;
       }},
      {"IOleInPlaceActiveObject",
       [&] {
         MSG msg{};
         // An empty message; only the control's handling under failing allocations matters here.
         active->TranslateAccelerator(&msg);
         active->OnFrameWindowActivate(TRUE);
         active->OnDocWindowActivate(TRUE);
         active->ResizeBorder(&rect, nullptr, TRUE);
         return active->EnableModeless(TRUE);
       }},
      {"IOleControl",
       [&] {
         CONTROLINFO info{};
         info.cb = sizeof info;
         MSG msg{};
         control->OnMnemonic(&msg);
         control->OnAmbientPropertyChange(DISPID_UNKNOWN);
         control->FreezeEvents(FALSE);
         // The size field is set first, as GetControlInfo requires.
         return control->GetControlInfo(&info);
       }},
      {"Draw", [&] { return view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0); }},
      {"IViewObject2 others",
       [&] {
         LOGPALETTE* colors = nullptr;
         DWORD aspects = 0, flags = 0;
         SIZEL size{};
         ComPtr<IAdviseSink> sink_out;
         DWORD freeze = 0;
         // The results of these calls are ignored; only GetExtent's result is returned.
         view->GetColorSet(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, &colors);
         view->Freeze(DVASPECT_CONTENT, -1, nullptr, &freeze);
         view->Unfreeze(freeze);
         view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
         view->GetAdvise(&aspects, &flags, sink_out.put());
         return view->GetExtent(DVASPECT_CONTENT, -1, nullptr, &size);
       }},
      {"IPersistStreamInit others",
       [&] {
         CLSID id;
         ULARGE_INTEGER size{};
         stream_persist->GetClassID(&id);
         stream_persist->IsDirty();
         // IsDirty reflects whatever the put steps above changed.
         return stream_persist->GetSizeMax(&size);
       }},
      // On a control of its own: the one above is loaded below.
      {"InitNew",
       [&] {
         // Made within the run, so each repeat calls InitNew on a control that has not yet been
         // initialised.
         ComPtr<IPersistStreamInit> fresh;
         factory->CreateInstance(nullptr, IID_IPersistStreamInit, reinterpret_cast<void**>(fresh.put()));
         // Gives E_OUTOFMEMORY when the failed allocation stopped CreateInstance.
         return fresh ? fresh->InitNew() : E_OUTOFMEMORY;
       }},
      {"Save to and Load from a stream",
       [&] {
         ComPtr<IStream> stream;
         CreateStreamOnHGlobal(nullptr, TRUE, stream.put());
         // Saves the shared control with its dirty flag cleared; the values come from the put
         // steps above.
         const HRESULT hr = stream_persist->Save(stream.get(), TRUE);
         // Rewinds so Load reads what Save just wrote.
         stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
         return FAILED(hr) ? hr : stream_persist->Load(stream.get());
       }},
      {"Save to and Load from a property bag",
       [&] {
         // The bag discards what Save writes; Load then reads the bag's converted values.
         const HRESULT hr = bag_persist->Save(&bag, TRUE, TRUE);
         return FAILED(hr) ? hr : bag_persist->Load(&bag, nullptr);
       }},
      {"QuickActivate, then disconnect",
       [&] {
         // Zeroed, so every field that is not set here is null or 0.
         QACONTAINER container{};
         container.cbSize = sizeof container;
         container.pClientSite = &site;
         // The control is expected to connect this sink as part of QuickActivate and report the
         // cookie.
         container.pUnkEventSink = &sink;
         QACONTROL result{};
         result.cbSize = sizeof result;
         const HRESULT hr = quick->QuickActivate(&container, &result);
         // Undoes that connection, so the sink's count returns to 1 after each run.
         if (result.dwEventCookie) point->Unadvise(result.dwEventCookie);
         return hr;
       }},
      {"SetContentExtent and GetContentExtent",
       [&] {
         SIZEL size{9869, 4895};
         quick->SetContentExtent(&size);
         return quick->GetContentExtent(&size);
       }},
      {"GetPages",
       [&] {
         CAUUID list{};
         const HRESULT hr = pages->GetPages(&list);
         // Frees the page list the control allocated; freeing a null pointer does nothing.
         CoTaskMemFree(list.pElems);
         return hr;
       }},
      {"GetInterfaceSafetyOptions",
       [&] { DWORD supported = 0, enabled = 0; return safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled); }},
      {"SetInterfaceSafetyOptions on a page",
       [&] {
         // Switches to the page site for the safety call, then back, so later steps see the usual
         // site.
         ole->SetClientSite(&page);
         const HRESULT hr = safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACESAFE_FOR_UNTRUSTED_CALLER,
                                                              INTERFACESAFE_FOR_UNTRUSTED_CALLER);
         ole->SetClientSite(&site);
         return hr;
       }},
      // Registration for this user alone (the machine-wide one takes the same
      // path), removed again below.
      {"DllInstall", [&] { return DllInstall(TRUE, L"user"); }},
      {"DllInstall uninstall", [&] { return DllInstall(FALSE, L"user"); }},
  };
  // Each step is run as many times as it allocates, plus one clean run.
  for (const Step& step : steps) Drive(step.what, step.call);

  // The object took every failure and still works.
  UniqueBstr message, answer;
  // Runs with nothing armed: after all the failures, the same control must still add an item.
  Check(f->AddItem(patient.get(), sample.get(), message.put()) == S_OK, "AddItem works after the failures");
  const HRESULT sent = f->TransData(localhost.get(), port.get(), data.get(), answer.put());
  Check(sent == S_OK && host_support::Text(answer.get()) == L"1",
        "TransData works after the failures: " + Hex(sent) + " '" + Narrow(host_support::Text(answer.get())) + "'");
  // A refused command fails through COM's error path.
  UniqueBstr refused;
  // Read right after the refusal, because GetErrorInfo hands over the thread's error object and
  // then clears it.
  Check(f->AddItem(broken.get(), sample.get(), refused.put()) == E_UNEXPECTED, "a line break: E_UNEXPECTED");
  ComPtr<IErrorInfo> error;
  UniqueBstr description;
  // The error object must carry a description naming the line break, not just a failure code.
  Check(GetErrorInfo(0, error.put()) == S_OK && error && error->GetDescription(description.put()) == S_OK &&
            host_support::Text(description.get()).find(L"line break") != std::wstring::npos,
        "a line break: the error object says why");
  // The sink began at 1; any higher count means some failed Advise or QuickActivate run left a
  // reference behind.
  Check(sink.refs == 1, "the events sink was released on every failed connection (" + std::to_string(sink.refs) + ")");
  // Installs and uninstalls again with no failures armed, so the repeated runs must not have
  // broken registration.
  Check(DllInstall(TRUE, L"user") == S_OK && DllInstall(FALSE, L"user") == S_OK, "registration works afterwards");
  DeleteDC(dc);
  DestroyWindow(parent);
}

}  // namespace

// Runs the checks in order: damaged streams, hostile bags, initialisation order, then every entry
// point against the local agent.
int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: activex_faults.exe LOG_FOLDER\n", stderr);
    // Exit code 2 for wrong usage, apart from whatever Finish returns.
    return 2;
  }
  // OLE must be initialised before any control, stream or font is created.
  OleInitialize(nullptr);
  // The log folder for the commands, as a user would have set it.
  platform::win32::UniqueKey key;
  // Creates the key if it is missing and opens it for writing; the control reads its log folder
  // from this value.
  RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Vornal\\Env", 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
  const std::wstring folder = argv[1];
  // The size counts the terminating null: a seven-character folder takes 16 bytes.
  RegSetValueExW(key.get(), L"PathLogFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                 static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));

  CheckDamagedStreams();
  CheckHostileBags();
  CheckInitialisationOrder();
  {
    // Scoped so the agent's thread is stopped and joined before the final checks.
    Agent agent;
    DriveEveryEntryPoint(agent.Port());
  }
  // The totals show how many calls and injected failures the run covered.
  std::printf("DRIVEN %d calls, %ld failing allocations\n", g_driven, g_injected);
  // Every object is released by now, so the library must report that it can be unloaded.
  Check(DllCanUnloadNow() == S_OK, "nothing left alive");
  OleUninitialize();
  // Finish's result becomes the process's exit code.
  return host_support::Finish("ACTIVEX FAULTS OK");
}
