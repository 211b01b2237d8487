// A COM client of VornalActiveX.ocx, run under Wine: the type library carried in
// the library against the member list (control/VornalActiveFormMemberList.h), the library's entry points, and the
// COM layer's connection point, error objects and type-library dispatch.
// Prints every failed check and, when none failed, "ACTIVEX CLIENT OK".
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <urlmon.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <vector>

#include "VornalActiveX_TLB.h"
#include "control/VornalActiveFormComTypes.h"
#include "framework/activex/win32/dispatch.h"
#include "framework/activex/win32/error.h"
#include "framework/activex/win32/events.h"
#include "framework/activex/win32/font.h"
#include "framework/activex/win32/safety.h"
#include "platform/error.h"
#include "platform/win32/handles.h"
#include "tests/wine/host_support.h"

using platform::win32::BstrOf;
using platform::win32::UniqueBstr;
using platform::win32::UniqueVariant;
using platform::win32::ComPtr;

namespace {

using host_support::Check;
using host_support::PageSite;
using host_support::Text;

// Keeps each code unit below 128 and turns every other one into '?', so names can go into the
// narrow check messages; non-ASCII text arrives there as question marks.
std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s.push_back(c < 128 ? static_cast<char>(c) : '?');
  return s;
}

// The interface's members in vtable order, from the member list: each get,
// put and putref of a property, then the commands. Type: the list's type
// word; M for a command.
struct Member {
  // Compared through Narrow with the first name GetNames reports for the member.
  const char* name;
  // Get, put and putref rows of one property share this DISPID.
  DISPID id;
  INVOKEKIND kind;
  // Must match whether FUNCFLAG_FHIDDEN is set on the member in the library.
  bool hidden;
  std::string type;
  std::vector<const wchar_t*> params;  // names after the member's own
};

// Short names keep the row macros on one line; CheckInterface tells commands from properties by
// comparing kind with M.
constexpr INVOKEKIND G = INVOKE_PROPERTYGET, P = INVOKE_PROPERTYPUT, R = INVOKE_PROPERTYPUTREF,
                     M = INVOKE_FUNC;

// Applied to a parenthesised list such as (L"Value") it drops the parentheses, so the list becomes
// the brace initialiser of params; an empty () gives an empty vector.
#define VORNAL_PARAMETERS(...) __VA_ARGS__
// Each property yields a get row, a put row for Stored or Setter access, and also a putref row for
// SetterRef, and the commands follow. CheckInterface compares row i with function i of the vtable
// side, so this order must match the library's. Get rows name their out parameter "Value", while
// put rows name none, since parameter names are checked only for gets and commands.
const std::vector<Member> kMembers = {
#define ROW(Name, Type, Dispid, Hidden, kind, Parameters) \
  {#Name, Dispid, kind, member_flag::Hidden, #Type, {VORNAL_PARAMETERS Parameters}},
#define ROWS_Get(Name, Type, Dispid, Hidden) ROW(Name, Type, Dispid, Hidden, G, (L"Value"))
#define ROWS_Stored(Name, Type, Dispid, Hidden) ROWS_Get(Name, Type, Dispid, Hidden) ROW(Name, Type, Dispid, Hidden, P, ())
#define ROWS_Setter(Name, Type, Dispid, Hidden) ROWS_Stored(Name, Type, Dispid, Hidden)
#define ROWS_SetterRef(Name, Type, Dispid, Hidden) \
  ROWS_Setter(Name, Type, Dispid, Hidden) ROW(Name, Type, Dispid, Hidden, R, ())
#define PROPERTY_ROWS(Name, Type, Dispid, Access, Hidden) ROWS_##Access(Name, Type, Dispid, Hidden)
#define COMMAND_ROW(Name, Dispid, Parameters) {#Name, Dispid, M, false, "M", {VORNAL_PARAMETERS Parameters}},
    VORNAL_ACTIVE_FORM_PROPERTIES(PROPERTY_ROWS) VORNAL_ACTIVE_FORM_COMMANDS(COMMAND_ROW)
#undef COMMAND_ROW
#undef PROPERTY_ROWS
#undef ROWS_SetterRef
#undef ROWS_Setter
#undef ROWS_Stored
#undef ROWS_Get
#undef ROW
};

// The library that OLE_COLOR, IFontDisp and the base IDispatch must come from; it is compared with
// the library that contains each referenced type.
const GUID kStdOle2 = {0x00020430, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The name of a user-defined type and the library that declares it.
std::wstring RefName(ITypeInfo* info, HREFTYPE ref, GUID* lib_guid) {
  // When the reference cannot be resolved the result is "?", which matches no expected name, so
  // the calling check fails and nothing below dereferences a null type.
  ComPtr<ITypeInfo> other;
  if (FAILED(info->GetRefTypeInfo(ref, other.put()))) return L"?";
  UniqueBstr name;
  other->GetDocumentation(MEMBERID_NIL, name.put(), nullptr, nullptr, nullptr);
  ComPtr<ITypeLib> lib;
  UINT index = 0;
  // The library GUID is written only when the caller asks for it and the containing library is
  // found; otherwise the caller's variable keeps its value.
  if (lib_guid && SUCCEEDED(other->GetContainingTypeLib(lib.put(), &index))) {
    TLIBATTR* attr = nullptr;
    lib->GetLibAttr(&attr);
    *lib_guid = attr->guid;
    lib->ReleaseTLibAttr(attr);
  }
  return Text(name.get());
}

// Whether `desc` is the type the table names.
bool TypeIs(ITypeInfo* info, const TYPEDESC& desc, const std::string& type) {
  // Scalar type words map straight to a VARTYPE. Color must be stdole2's user-defined OLE_COLOR,
  // Font a pointer to stdole2's IFontDisp, and each enumeration word the named enum of this
  // control's own library. Any other word, such as a command's "M", yields false.
  GUID lib = GUID_NULL;
  if (type == "Bool") return desc.vt == VT_BOOL;
  if (type == "Int") return desc.vt == VT_I4;
  if (type == "Text") return desc.vt == VT_BSTR;
  if (type == "Color")
    return desc.vt == VT_USERDEFINED && RefName(info, desc.hreftype, &lib) == L"OLE_COLOR" &&
           IsEqualGUID(lib, kStdOle2);
  if (type == "Font")
    return desc.vt == VT_PTR && desc.lptdesc->vt == VT_USERDEFINED &&
           RefName(info, desc.lptdesc->hreftype, &lib) == L"IFontDisp" && IsEqualGUID(lib, kStdOle2);
  const std::map<std::string, std::wstring> enumerations = {
      {"BorderStyle", L"TxActiveFormBorderStyle"}, {"PrintScale", L"TxPrintScale"}, {"PopupMode", L"TxPopupMode"}};
  const auto enumeration = enumerations.find(type);
  return enumeration != enumerations.end() && desc.vt == VT_USERDEFINED &&
         RefName(info, desc.hreftype, &lib) == enumeration->second && IsEqualGUID(lib, LIBID_VornalActiveX);
}

// Returns the help string of the type itself (MEMBERID_NIL) or of one member, as text.
std::wstring Doc(ITypeInfo* info, MEMBERID id = MEMBERID_NIL) {
  UniqueBstr doc;
  info->GetDocumentation(id, nullptr, doc.put(), nullptr, nullptr);
  return Text(doc.get());
}

void CheckLibrary(ITypeLib* lib) {
  TLIBATTR* attr = nullptr;
  lib->GetLibAttr(&attr);
  // GUID, version and locale identify the library a client binds to by LIBID.
  Check(IsEqualGUID(attr->guid, LIBID_VornalActiveX), "library GUID");
  Check(attr->wMajorVerNum == 1 && attr->wMinorVerNum == 0, "library version 1.0");
  Check(attr->lcid == 0x0409, "library locale 1033");
  // Each build carries the library of its own bitness.
  Check(attr->syskind == (sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32), "library system kind of this build");
  // The loader adds FHASDISKIMAGE to a library read from a file.
  Check((attr->wLibFlags & ~LIBFLAG_FHASDISKIMAGE) == LIBFLAG_FCONTROL,
        "library flags: control only, got " + std::to_string(attr->wLibFlags));
  lib->ReleaseTLibAttr(attr);

  UniqueBstr name, doc, help_file;
  // help_context starts at 1, so a 0 afterwards proves the library wrote a zero context and did
  // not leave the variable untouched; the same holds for context in the loop.
  DWORD help_context = 1;
  // Index -1 asks for the library's own documentation, not that of one of its types.
  lib->GetDocumentation(-1, name.put(), doc.put(), &help_context, help_file.put());
  Check(Text(name.get()) == L"VornalActiveX", "library name");
  Check(!doc.get() && !help_file.get() && help_context == 0, "library has no help string, file or context");
  Check(lib->GetTypeInfoCount() == 7, "seven types in the library");

  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    ComPtr<ITypeInfo> info;
    lib->GetTypeInfo(i, info.put());
    DWORD context = 1;
    UniqueBstr type_name;
    info->GetDocumentation(MEMBERID_NIL, type_name.put(), nullptr, &context, nullptr);
    Check(context == 0, "no help context on " + Narrow(Text(type_name.get())));
  }
}

void CheckInterface(ITypeLib* lib) {
  ComPtr<ITypeInfo> dispatch;
  Check(SUCCEEDED(lib->GetTypeInfoOfGuid(IID_IVornalActiveForm, dispatch.put())), "IVornalActiveForm present");
  // Every later step needs the dispatch side; its absence has already been reported above.
  if (!dispatch) return;
  TYPEATTR* attr = nullptr;
  dispatch->GetTypeAttr(&attr);
  Check(attr->typekind == TKIND_DISPATCH, "IVornalActiveForm dispatch side");
  // Wine's loader reports FOLEAUTOMATION on the vtable side only (checked below).
  Check((attr->wTypeFlags & ~TYPEFLAG_FOLEAUTOMATION) == (TYPEFLAG_FDUAL | TYPEFLAG_FDISPATCHABLE),
        "IVornalActiveForm flags dual, dispatchable, got " + std::to_string(attr->wTypeFlags));
  dispatch->ReleaseTypeAttr(attr);
  Check(Doc(dispatch.get()) == L"Dispatch interface for VornalActiveForm Control", "IVornalActiveForm help string");

  HREFTYPE ref = 0;
  ComPtr<ITypeInfo> vtable;
  // On a dual interface, index -1 of the dispatch side gives the reference to its vtable side.
  dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref);
  dispatch->GetRefTypeInfo(ref, vtable.put());
  // Returning the void Check both records the failure and leaves, because the checks below need
  // the vtable side.
  if (!vtable) return Check(false, "IVornalActiveForm vtable side");
  vtable->GetTypeAttr(&attr);
  Check(attr->typekind == TKIND_INTERFACE, "vtable side is an interface");
  Check(attr->wTypeFlags == (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE),
        "vtable side flags, got " + std::to_string(attr->wTypeFlags));
  Check(attr->cFuncs == 61 && kMembers.size() == 61,
        "61 members in the library and the member list, got " + std::to_string(attr->cFuncs) + " and " +
            std::to_string(kMembers.size()));
  Check(attr->cImplTypes == 1, "one base interface");
  // The count is copied out before ReleaseTypeAttr, after which attr may not be read.
  const int count = attr->cFuncs;
  vtable->ReleaseTypeAttr(attr);

  HREFTYPE base_ref = 0;
  vtable->GetRefTypeOfImplType(0, &base_ref);
  GUID base_lib = GUID_NULL;
  Check(RefName(vtable.get(), base_ref, &base_lib) == L"IDispatch" && IsEqualGUID(base_lib, kStdOle2),
        "derives from stdole2's IDispatch");

  // Bounded by both sizes, so a count mismatch already reported cannot index past either the
  // library or kMembers.
  for (int i = 0; i < count && i < static_cast<int>(kMembers.size()); ++i) {
    const Member& m = kMembers[i];
    const std::string where = "member " + std::to_string(i) + " " + m.name;
    FUNCDESC* f = nullptr;
    vtable->GetFuncDesc(i, &f);
    Check(f->memid == m.id, where + ": DISPID");
    Check(f->invkind == m.kind, where + ": access kind");
    Check(((f->wFuncFlags & FUNCFLAG_FHIDDEN) != 0) == m.hidden, where + ": hidden flag");
    // IUnknown and IDispatch fill the first seven slots, so member i sits at slot 7 + i: on a
    // 64-bit build member 0 is at byte 56 and member 2 at byte 72.
    Check(f->oVft == static_cast<SHORT>((7 + i) * sizeof(void*)), where + ": vtable slot");
    Check(f->callconv == CC_STDCALL && f->funckind == FUNC_PUREVIRTUAL, where + ": stdcall pure virtual");
    Check(f->elemdescFunc.tdesc.vt == VT_HRESULT, where + ": returns HRESULT");
    // A command has one parameter per listed name, its BSTR result included; every property method
    // has exactly one, the out value of a get or the in value of a put.
    Check(f->cParams == static_cast<SHORT>(m.kind == M ? m.params.size() : 1), where + ": parameter count");

    // GetNames fills at most eight entries; entries it leaves null are passed to SysFreeString as
    // well, which accepts null.
    BSTR names[8] = {};
    UINT got = 0;
    vtable->GetNames(f->memid, names, 8, &got);
    // Parameter names are compared only for gets and commands; put and putref rows list none to
    // compare against.
    if (m.kind == G || m.kind == M) {
      Check(got == m.params.size() + 1, where + ": named parameters");
      for (size_t p = 0; p < m.params.size() && p + 1 < got; ++p)
        Check(Text(names[p + 1]) == m.params[p], where + ": parameter name");
    }
    Check(got >= 1 && Narrow(Text(names[0])) == m.name, where + ": name");
    for (BSTR& n : names) SysFreeString(n);
    Check(Doc(vtable.get(), f->memid).empty(), where + ": no help string");

    // A get returns the property through one out, retval pointer to the listed type; a put or
    // putref takes the value itself as an in parameter.
    if (m.kind == G) {
      const ELEMDESC& out = f->lprgelemdescParam[0];
      Check(out.paramdesc.wParamFlags == (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL), where + ": out, retval");
      Check(out.tdesc.vt == VT_PTR && TypeIs(vtable.get(), *out.tdesc.lptdesc, m.type), where + ": type");
    } else if (m.kind == P || m.kind == R) {
      const ELEMDESC& in = f->lprgelemdescParam[0];
      Check(in.paramdesc.wParamFlags == PARAMFLAG_FIN, where + ": in");
      Check(TypeIs(vtable.get(), in.tdesc, m.type), where + ": type");
    } else {
      // Every parameter of a command is an in BSTR except the last, which is the BSTR result
      // returned by pointer as out and retval.
      for (SHORT p = 0; p < f->cParams; ++p) {
        const ELEMDESC& e = f->lprgelemdescParam[p];
        const bool last = p == f->cParams - 1;
        Check(last ? e.paramdesc.wParamFlags == (PARAMFLAG_FOUT | PARAMFLAG_FRETVAL) &&
                         e.tdesc.vt == VT_PTR && e.tdesc.lptdesc->vt == VT_BSTR
                   : e.paramdesc.wParamFlags == PARAMFLAG_FIN && e.tdesc.vt == VT_BSTR,
              where + ": parameter " + std::to_string(p));
      }
    }
    vtable->ReleaseFuncDesc(f);
  }
}

void CheckEvents(ITypeLib* lib) {
  // Listed in the order of the library's functions, since event i is compared with function index
  // i.
  const std::vector<std::pair<const wchar_t*, DISPID>> events = {
      {L"OnActivate", 201}, {L"OnClick", 202},  {L"OnCreate", 203},     {L"OnDblClick", 204},
      {L"OnDestroy", 205},  {L"OnDeactivate", 206}, {L"OnKeyPress", 207}, {L"OnMouseEnter", 208},
      {L"OnMouseLeave", 209}, {L"OnPaint", 210}};
  ComPtr<ITypeInfo> info;
  Check(SUCCEEDED(lib->GetTypeInfoOfGuid(DIID_IVornalActiveFormEvents, info.put())), "events interface present");
  if (!info) return;
  TYPEATTR* attr = nullptr;
  info->GetTypeAttr(&attr);
  Check(attr->typekind == TKIND_DISPATCH && attr->wTypeFlags == TYPEFLAG_FDISPATCHABLE,
        "events: dispinterface, dispatchable only");
  Check(attr->cFuncs == 10, "ten events");
  info->ReleaseTypeAttr(attr);
  Check(Doc(info.get()) == L"Events interface for VornalActiveForm Control", "events help string");
  for (UINT i = 0; i < events.size(); ++i) {
    FUNCDESC* f = nullptr;
    // Stops when the library has fewer functions than listed; the count check above has already
    // failed in that case.
    if (FAILED(info->GetFuncDesc(i, &f))) break;
    const std::string where = "event " + Narrow(events[i].first);
    Check(f->memid == events[i].second && f->funckind == FUNC_DISPATCH && f->invkind == INVOKE_FUNC,
          where + ": DISPID and kind");
    Check(f->elemdescFunc.tdesc.vt == VT_VOID, where + ": no result");
    BSTR names[3] = {};
    UINT got = 0;
    info->GetNames(f->memid, names, 3, &got);
    Check(got >= 1 && Text(names[0]) == events[i].first, where + ": name");
    // 207 is OnKeyPress, the only event with a parameter; Key is passed by reference so a sink can
    // change it, which HostSink and CheckConnectionPoint rely on.
    if (events[i].second == 207) {
      const ELEMDESC& key = f->lprgelemdescParam[0];
      Check(f->cParams == 1 && got == 2 && Text(names[1]) == L"Key", where + ": parameter Key");
      Check(key.tdesc.vt == VT_PTR && key.tdesc.lptdesc->vt == VT_I2 &&
                key.paramdesc.wParamFlags == (PARAMFLAG_FIN | PARAMFLAG_FOUT),
            where + ": Key is an in-out 16-bit integer by reference");
    } else {
      Check(f->cParams == 0, where + ": no parameters");
    }
    for (BSTR& n : names) SysFreeString(n);
    info->ReleaseFuncDesc(f);
  }
}

void CheckClassAndEnums(ITypeLib* lib) {
  ComPtr<ITypeInfo> coclass;
  Check(SUCCEEDED(lib->GetTypeInfoOfGuid(CLSID_VornalActiveForm, coclass.put())), "coclass present");
  if (coclass) {
    TYPEATTR* attr = nullptr;
    coclass->GetTypeAttr(&attr);
    Check(attr->typekind == TKIND_COCLASS && attr->wTypeFlags == (TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL),
          "coclass creatable control");
    Check(attr->cImplTypes == 2, "coclass has two interfaces");
    coclass->ReleaseTypeAttr(attr);
    Check(Doc(coclass.get()) == L"VornalActiveForm Control", "coclass help string");
    // The events interface must be the default source, so a host connects its sink to it;
    // IVornalActiveForm must be the default incoming interface.
    const std::pair<const wchar_t*, INT> impl[] = {{L"IVornalActiveForm", IMPLTYPEFLAG_FDEFAULT},
                                                   {L"IVornalActiveFormEvents",
                                                    IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    for (UINT i = 0; i < 2; ++i) {
      HREFTYPE ref = 0;
      INT flags = 0;
      coclass->GetRefTypeOfImplType(i, &ref);
      coclass->GetImplTypeFlags(i, &flags);
      Check(RefName(coclass.get(), ref, nullptr) == impl[i].first && flags == impl[i].second,
            "coclass interface " + std::to_string(i));
    }
  }

  struct Enum {
    const wchar_t* name;
    std::vector<std::pair<const wchar_t*, int>> members;
  };
  // Each enumeration's member names and values in declaration order, compared with variable index
  // v of the type.
  const Enum enums[] = {
      {L"TxActiveFormBorderStyle", {{L"afbNone", 0}, {L"afbSingle", 1}, {L"afbSunken", 2}, {L"afbRaised", 3}}},
      {L"TxPrintScale", {{L"poNone", 0}, {L"poProportional", 1}, {L"poPrintToFit", 2}}},
      {L"TxMouseButton", {{L"mbLeft", 0}, {L"mbRight", 1}, {L"mbMiddle", 2}}},
      {L"TxPopupMode", {{L"pmNone", 0}, {L"pmAuto", 1}, {L"pmExplicit", 2}}},
  };
  for (const Enum& e : enums) {
    ComPtr<ITypeInfo> info;
    MEMBERID id = 0;
    // found limits FindName to one match; hash 0 lets it compute the hash from the name.
    USHORT found = 1;
    std::wstring name = e.name;
    // FindName takes a non-const name pointer, hence the copy into a modifiable wstring.
    lib->FindName(name.data(), 0, info.put(), &id, &found);
    const std::string where = Narrow(e.name);
    if (!info) {
      Check(false, where + " present");
      continue;
    }
    TYPEATTR* attr = nullptr;
    info->GetTypeAttr(&attr);
    Check(attr->typekind == TKIND_ENUM && attr->cVars == e.members.size(), where + ": enumeration size");
    // A nonzero GUID and four bytes per instance; the value check below reads each constant as
    // VT_I4.
    Check(!IsEqualGUID(attr->guid, GUID_NULL) && attr->cbSizeInstance == 4, where + ": GUID, 32 bits");
    info->ReleaseTypeAttr(attr);
    for (UINT v = 0; v < e.members.size(); ++v) {
      VARDESC* var = nullptr;
      if (FAILED(info->GetVarDesc(v, &var))) break;
      UniqueBstr member;
      info->GetDocumentation(var->memid, member.put(), nullptr, nullptr, nullptr);
      Check(Text(member.get()) == e.members[v].first && V_I4(var->lpvarValue) == e.members[v].second,
            where + ": member " + std::to_string(v));
      info->ReleaseVarDesc(var);
    }
  }
}

// ---- the library's entry points ----

using GetClassObjectFn = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
using CanUnloadNowFn = HRESULT(WINAPI*)();
using InstallFn = HRESULT(WINAPI*)(BOOL, LPCWSTR);

// GetProcAddress returns a generic function pointer; going through void* converts it to the typed
// one, and a missing export stays null, which CheckEntryPoints tests.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Opens the InprocServer32 key of the class id written in the path under HKEY_CLASSES_ROOT; its
// presence is how DllInstall's registering and unregistering are observed.
bool MachineKeyExists() {
  platform::win32::UniqueKey key;
  return RegOpenKeyExW(HKEY_CLASSES_ROOT, L"CLSID\\{D7424FE3-5D0A-46AB-B8C1-825A128D3F3C}\\InprocServer32", 0,
                       KEY_READ, key.put()) == ERROR_SUCCESS;
}

void CheckEntryPoints(HMODULE ocx) {
  auto get = Export<GetClassObjectFn>(ocx, "DllGetClassObject");
  auto can_unload = Export<CanUnloadNowFn>(ocx, "DllCanUnloadNow");
  auto install = Export<InstallFn>(ocx, "DllInstall");
  if (!get || !can_unload || !install) return Check(false, "entry points exported");

  // The non-null sentinel proves that a failing call writes null into the out pointer and does not
  // merely leave it alone.
  void* object = reinterpret_cast<void*>(0x1234);
  Check(get(IID_IDispatch, IID_IClassFactory, &object) == CLASS_E_CLASSNOTAVAILABLE && !object,
        "another class id: CLASS_E_CLASSNOTAVAILABLE and a null object");
  object = reinterpret_cast<void*>(0x1234);
  Check(get(CLSID_VornalActiveForm, IID_IDispatch, &object) == E_NOINTERFACE && !object,
        "the factory lacks IDispatch: E_NOINTERFACE");
  // At this point no object exists and no lock is held, so this must come before the factory is
  // taken.
  Check(can_unload() == S_OK, "no objects, no locks: can unload");

  ComPtr<IClassFactory> factory;
  Check(get(CLSID_VornalActiveForm, IID_IClassFactory, reinterpret_cast<void**>(factory.put())) == S_OK && factory,
        "class factory handed out");
  if (!factory) return;
  Check(can_unload() == S_FALSE, "factory held: cannot unload");
  // Passing the factory as a non-null outer unknown asks for aggregation, which CreateInstance
  // must refuse.
  ComPtr<IUnknown> outer(factory.get());
  object = reinterpret_cast<void*>(0x1234);
  Check(factory->CreateInstance(outer.get(), IID_IUnknown, &object) == CLASS_E_NOAGGREGATION && !object,
        "aggregation refused");
  outer.reset();
  // The lock outlives the last factory reference, so DllCanUnloadNow must still answer S_FALSE
  // once the factory is dropped.
  factory->LockServer(TRUE);
  factory.reset();
  Check(can_unload() == S_FALSE, "server locked: cannot unload");
  get(CLSID_VornalActiveForm, IID_IClassFactory, reinterpret_cast<void**>(factory.put()));
  factory->LockServer(FALSE);
  factory.reset();
  Check(can_unload() == S_OK, "lock and factory released: can unload");

  // A null command line registers machine-wide.
  Check(install(TRUE, nullptr) == S_OK && MachineKeyExists(), "DllInstall with no command line registers");
  // Unregistering after registering leaves the machine-wide key as it was before the test.
  Check(install(FALSE, nullptr) == S_OK && !MachineKeyExists(), "DllInstall with no command line unregisters");
}

// ---- the COM layer, driven directly ----

struct Counted {
  // Starts at 1 for the stack object's own ownership; nothing is deleted at zero, so a count back
  // at 1 after a test shows that every reference handed out was returned.
  LONG refs = 1;
  ULONG Add() { return InterlockedIncrement(&refs); }
  ULONG Drop() { return InterlockedDecrement(&refs); }
};

// A container that only owns the connection point.
struct Container final : IConnectionPointContainer {
  Counted count;
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IID_IConnectionPointContainer) return E_NOINTERFACE;
    *object = this;
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return count.Add(); }
  STDMETHODIMP_(ULONG) Release() override { return count.Drop(); }
  STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
  STDMETHODIMP FindConnectionPoint(REFIID, IConnectionPoint**) override { return E_NOTIMPL; }
};

// A host's events sink: records the DISPIDs it gets, replaces an OnKeyPress key
// with 'Z', and fails every call.
struct HostSink final : IDispatch {
  Counted count;
  // Cleared to make QueryInterface refuse the events interface, so Advise can be shown to reject
  // such a sink.
  bool offers_events = true;
  // DISPIDs of the calls received, in order.
  std::vector<DISPID> seen;
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || (offers_events && iid == DIID_IVornalActiveFormEvents)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return count.Add(); }
  STDMETHODIMP_(ULONG) Release() override { return count.Drop(); }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  // Records every call first, then overwrites Key only when the single argument is a by-reference
  // 16-bit integer, the in-out form the library declares for 207.
  STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*) override {
    seen.push_back(id);
    if (id == 207 && params->cArgs == 1 && V_VT(&params->rgvarg[0]) == (VT_I2 | VT_BYREF))
      *V_I2REF(&params->rgvarg[0]) = 'Z';
    // Failing every call shows that the forwarding sink hides a host's failure from the control.
    return E_FAIL;
  }
};

void CheckConnectionPoint() {
  Container container;
  // The callback receives each change of sink: a forwarding sink on connect and null on
  // disconnect.
  std::vector<ComPtr<IDispatch>> changes;  // what the control was handed
  {
    framework::activex::SingleSinkConnectionPoint point(
        &container, DIID_IVornalActiveFormEvents, [&](IDispatch* sink) { changes.emplace_back(sink); });
    IID iid = GUID_NULL;
    point.GetConnectionInterface(&iid);
    Check(IsEqualGUID(iid, DIID_IVornalActiveFormEvents), "connection point names the events interface");

    HostSink bare;
    bare.offers_events = false;
    // Preset to 7, so a refusal is seen to write 0 and not leave the old value.
    DWORD cookie = 7;
    Check(point.Advise(&bare, &cookie) == CONNECT_E_CANNOTCONNECT && cookie == 0,
          "a sink without the events interface is refused");

    HostSink first, second;
    Check(point.Advise(&first, &cookie) == S_OK && cookie != 0, "first sink connects");
    DWORD second_cookie = 7;
    Check(point.Advise(&second, &second_cookie) == static_cast<HRESULT>(0x80040202) && second_cookie == 0,
          "second sink refused with CONNECT_E_CANNOTCONNECT");
    // A refused sink must not keep a reference; a count of 1 shows all of them came back.
    Check(second.count.refs == 1, "refused sink holds no reference");
    Check(changes.size() == 1 && changes[0], "control handed a forwarding sink");

    if (changes.size() == 1 && changes[0]) {
      DISPPARAMS none = {};
      // DISPPARAMS with no arguments; the forwarding sink must report S_OK even though HostSink
      // returns E_FAIL.
      Check(changes[0]->Invoke(203, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr) == S_OK,
            "forwarding reports success although the host failed");
      short key = 'a';
      VARIANT arg;
      V_VT(&arg) = VT_I2 | VT_BYREF;
      V_I2REF(&arg) = &key;
      // One positional argument and no named ones; the host writes 'Z' through the pointer into
      // key.
      DISPPARAMS one = {&arg, nullptr, 1, 0};
      changes[0]->Invoke(207, IID_NULL, 0, DISPATCH_METHOD, &one, nullptr, nullptr, nullptr);
      Check(key == 'Z', "key replaced by the host comes back");
      Check(first.seen == std::vector<DISPID>({203, 207}) && second.seen.empty(), "events reach the first sink only");
    }
    // A cookie never handed out must be refused without disturbing the live connection.
    Check(point.Unadvise(cookie + 1) == CONNECT_E_NOCONNECTION, "unknown cookie refused");
    // Disconnecting calls the callback a second time with null, so the control drops its
    // forwarding sink.
    Check(point.Unadvise(cookie) == S_OK && changes.size() == 2 && !changes[1], "disconnect hands the control none");
    changes.clear();
    // With the forwarding sinks cleared, the first sink's count back at 1 shows the point released
    // everything it took.
    Check(first.count.refs == 1, "disconnected sink fully released");
    // After a disconnect the single slot is free, so the sink refused earlier is now accepted.
    Check(point.Advise(&second, &cookie) == S_OK, "a sink connects again after a disconnect");
    changes.clear();
  }
  Check(container.count.refs == 1, "connection point leaves the container's count as it was");
}

void CheckErrorInfo() {
  // SetErrorObject sets the error object of this thread, and GetErrorInfo reads it back on the
  // same thread.
  framework::activex::SetErrorObject(IID_IVornalActiveForm, L"VornalActiveX.VornalActiveForm",
                                     L"폴더를 만들 수 없습니다", 42);
  ComPtr<IErrorInfo> info;
  Check(GetErrorInfo(0, info.put()) == S_OK && info, "error object set");
  if (!info) return;
  GUID guid = GUID_NULL;
  UniqueBstr source, description, help_file;
  // Preset to 99, so reading 42 shows the help context passed above came through.
  DWORD help_context = 99;
  info->GetGUID(&guid);
  info->GetSource(source.put());
  info->GetDescription(description.put());
  info->GetHelpFile(help_file.put());
  info->GetHelpContext(&help_context);
  Check(IsEqualGUID(guid, IID_IVornalActiveForm), "error object: interface GUID");
  Check(Text(source.get()) == L"VornalActiveX.VornalActiveForm", "error object: source");
  Check(Text(description.get()) == L"폴더를 만들 수 없습니다", "error object: description");
  Check(Text(help_file.get()).empty() && help_context == 42, "error object: help context, no help file");
}

// IVornalActiveForm that records which member a late-bound call reached: every
// get gives 3 (or null), every put keeps a number it is given, and Transfer
// fails with an error object.
struct FakeForm final : IVornalActiveForm {
  std::string reached;
  LONG kept = 0;
  // Lives on the stack, so QueryInterface offers nothing and AddRef and Release return fixed
  // counts without any lifetime handling.
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  // Every get succeeds: pointer results such as strings or fonts are set to null, any other type
  // to 3, and the member's name is recorded.
  template <typename T>
  HRESULT Got(const char* name, T* place) {
    reached = name;
    if constexpr (std::is_pointer_v<T>) {
      *place = nullptr;
    } else {
      *place = static_cast<T>(3);
    }
    return S_OK;
  }
  // Records the member's name and keeps a non-pointer value as a LONG, so a late-bound put can be
  // checked for the number it passed.
  template <typename T>
  HRESULT Took(const char* name, T value) {
    reached = name;
    if constexpr (!std::is_pointer_v<T>) kept = static_cast<LONG>(value);
    return S_OK;
  }
// Expands to one get_ override per property, plus put_ for Stored and Setter access and putref_ as
// well for SetterRef, the same mapping kMembers uses, so FakeForm overrides every property method
// listed; ComOf turns the type word into its COM type.
#define FAKE_GET(Name, Type) \
  STDMETHODIMP get_##Name(ComOf<member_type::Type>* v) override { return Got("get_" #Name, v); }
#define FAKE_PUT(put, Name, Type) \
  STDMETHODIMP put##_##Name(ComOf<member_type::Type> v) override { return Took(#put "_" #Name, v); }
#define FAKE_Get(Name, Type) FAKE_GET(Name, Type)
#define FAKE_Stored(Name, Type) FAKE_GET(Name, Type) FAKE_PUT(put, Name, Type)
#define FAKE_Setter(Name, Type) FAKE_Stored(Name, Type)
#define FAKE_SetterRef(Name, Type) FAKE_Setter(Name, Type) FAKE_PUT(putref, Name, Type)
#define FAKE_MEMBER(Name, Type, Dispid, Access, Hidden) FAKE_##Access(Name, Type)
  VORNAL_ACTIVE_FORM_PROPERTIES(FAKE_MEMBER)
#undef FAKE_MEMBER
#undef FAKE_SetterRef
#undef FAKE_Setter
#undef FAKE_Stored
#undef FAKE_Get
#undef FAKE_PUT
#undef FAKE_GET
  STDMETHODIMP ItemClear() override { return E_NOTIMPL; }
  STDMETHODIMP AddItem(BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
  // Sets an error object before failing, so TypeInfoDispatch can move its text into the caller's
  // EXCEPINFO.
  STDMETHODIMP Transfer(BSTR, BSTR* result) override {
    *result = nullptr;
    framework::activex::SetErrorObject(IID_IVornalActiveForm, L"VornalActiveX.VornalActiveForm",
                                       L"Cannot create the log folder", 0);
    return E_UNEXPECTED;
  }
  STDMETHODIMP TransData(BSTR, BSTR, BSTR, BSTR*) override { return E_NOTIMPL; }
};

void CheckDispatch() {
  // The client carries the same type library as its own resource.
  framework::activex::TypeInfoDispatch dispatch(IID_IVornalActiveForm);
  FakeForm form;
  IVornalActiveForm* self = &form;

  // The mixed upper and lower case of the first name checks that lookup ignores case; only that
  // first name is passed, as the count is 1.
  std::wstring names[] = {L"SNAPBUFFER", L"Transfer"};
  LPOLESTR ptrs[] = {names[0].data(), names[1].data()};
  DISPID ids[2] = {};
  Check(dispatch.GetIDsOfNames(IID_NULL, ptrs, 1, 0, ids) == S_OK && ids[0] == 215, "name lookup, any case");

  VARIANT value{};  // a number: nothing to clear
  V_VT(&value) = VT_I4;
  V_I4(&value) = -5;
  DISPID named = DISPID_PROPERTYPUT;
  // A property put must name its value with DISPID_PROPERTYPUT; 215 is the DISPID the lookup above
  // returned, and the call lands in put_SnapBuffer.
  DISPPARAMS put = {&value, &named, 1, 1};
  Check(dispatch.Invoke(self, 215, IID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr) == S_OK &&
            form.reached == "put_SnapBuffer" && form.kept == -5,
        "late-bound put reaches put_SnapBuffer");
  UniqueVariant result;
  DISPPARAMS none = {};
  // With no arguments, DISPID 205 reaches get_BorderWidth, and the 3 that FakeForm gives comes
  // back as VT_I4.
  Check(dispatch.Invoke(self, 205, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.get(), nullptr, nullptr) == S_OK &&
            form.reached == "get_BorderWidth" && V_VT(result.get()) == VT_I4 && V_I4(result.get()) == 3,
        "late-bound get reaches get_BorderWidth");


  UniqueVariant host;
  V_VT(host.get()) = VT_BSTR;
  V_BSTR(host.get()) = BstrOf(L"127.0.0.1").release();
  DISPPARAMS one = {host.get(), nullptr, 1, 0};
  EXCEPINFO exception = {};
  // DISPID 231 with one BSTR argument; the E_UNEXPECTED from Transfer comes back as
  // DISP_E_EXCEPTION, with the scode and the error object's text placed in exception.
  const HRESULT hr = dispatch.Invoke(self, 231, IID_NULL, 0, DISPATCH_METHOD, &one, result.put(), &exception, nullptr);
  Check(hr == DISP_E_EXCEPTION && exception.scode == E_UNEXPECTED, "a failing member: DISP_E_EXCEPTION");
  Check(Text(exception.bstrDescription) == L"Cannot create the log folder" &&
            Text(exception.bstrSource) == L"VornalActiveX.VornalActiveForm",
        "the error object reaches the late-bound caller");
  // The strings placed in EXCEPINFO belong to the caller, who frees them.
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrHelpFile);

  ComPtr<ITypeInfo> info;
  Check(dispatch.GetTypeInfo(0, 0, info.put()) == S_OK && info, "type information handed out");
  // Index 1 is past the only type information, so DISP_E_BADINDEX must come back and the out
  // pointer must be null.
  Check(dispatch.GetTypeInfo(1, 0, info.put()) == DISP_E_BADINDEX && !info, "only one type information");
}

// Creates the key if needed and writes a REG_SZ whose size in bytes includes the terminating null:
// "ab" is written as 3 × 2 = 6 bytes.
void SetString(HKEY root, const wchar_t* path, const wchar_t* name, const wchar_t* data) {
  platform::win32::UniqueKey key;
  RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr);
  RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data),
                 static_cast<DWORD>((wcslen(data) + 1) * sizeof(wchar_t)));
}

void CheckSiteLock() {
  const wchar_t kAllowList[] = L"Software\\SiteLockTest";
  const auto allowed = [&](IOleClientSite* site) { return framework::activex::SafetyAllowed(site, kAllowList); };
  // Trusted sites, as the user's zone settings record them.
  platform::win32::UniqueKey trusted;
  // A DWORD named "http" set to 2 under this domain key places http URLs of that host in the
  // trusted zone, which the last case depends on.
  RegCreateKeyExW(HKEY_CURRENT_USER,
                  L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\ZoneMap\\Domains\\trusted.test",
                  0, nullptr, 0, KEY_WRITE, nullptr, trusted.put(), nullptr);
  const DWORD zone = 2;
  RegSetValueExW(trusted.get(), L"http", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zone), sizeof zone);

  // Without a client site, or with a container that is not a web page, the control is allowed
  // whatever the allow list holds.
  Check(allowed(nullptr), "no client site: allowed");
  PageSite site;
  Check(allowed(&site), "a container that is no web page: allowed");
  Check(framework::activex::ZoneOf(L"http://evil.test/") == framework::activex::UrlZone::Internet,
        "internet zone mapped");

  struct Case {
    const wchar_t* url;
    bool before, after;  // without and with the allow list
  };
  // Without a list only the file URL and the trusted-zone host are allowed; with the list, hosts
  // it names and their subdomains are allowed too, while a URL whose text before '@' looks like a
  // listed host is still judged by the host after it.
  const Case cases[] = {
      {L"http://evil.test/page.html", false, false},
      {L"http://lis.hospital.local/order.html", false, true},
      {L"https://ward.lis.hospital.local/", false, true},
      {L"http://lis.hospital.local@evil.test/", false, false},
      {L"file:///C:/windows/page.html", true, true},
      {L"http://trusted.test/page.html", true, true},
  };
  for (const Case& c : cases) {
    site.url = c.url;
    Check(allowed(&site) == c.before, "site lock without list: " + Narrow(c.url));
  }
  // The value mixes case, a separator of "; " and a wildcard; the next check expects the host
  // lowercased, the space dropped and the wildcard kept.
  SetString(HKEY_CURRENT_USER, kAllowList, framework::activex::kSiteLockValue, L"LIS.hospital.local; *.example.org");
  Check(framework::activex::ReadAllowList(kAllowList) == std::vector<std::wstring>({L"lis.hospital.local", L"*.example.org"}),
        "allow list read from the registry");
  for (const Case& c : cases) {
    site.url = c.url;
    Check(allowed(&site) == c.after, "site lock with list: " + Narrow(c.url));
  }
  // RegDeleteTreeW removes the key's values and subkeys, RegDeleteKeyW the key itself, so a later
  // run starts without a list.
  RegDeleteTreeW(HKEY_CURRENT_USER, kAllowList);
  RegDeleteKeyW(HKEY_CURRENT_USER, kAllowList);
}

// The face and the em height (in pixels, as a negative LOGFONT height) that
// GDI realises for a request.
struct Realised {
  std::wstring face;
  int height;
};
// Selecting the font into a screen DC makes GDI choose the actual face; the em height is tmHeight
// minus tmInternalLeading, negated as in LOGFONT: 16 and 3 give -13.
Realised RealiseFont(const std::wstring& name, int height) {
  LOGFONTW logfont = {};
  logfont.lfHeight = height;
  wcsncpy(logfont.lfFaceName, name.c_str(), LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&logfont);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(dc, LF_FACESIZE, face);
  TEXTMETRICW metrics = {};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  return {face, -(metrics.tmHeight - metrics.tmInternalLeading)};
}

// The height an OLE font may report at `ppi`: the one asked for, or that of
// the font the system realised for it at the screen's resolution, which
// depends on the faces installed (a substitute face may round to another em
// height).
std::vector<int> HeightsReported(const framework::activex::FontDesc& font, int ppi) {
  // Takes the screen's vertical pixels per inch, the resolution at which GDI realises the font
  // below.
  HDC dc = GetDC(nullptr);
  const int screen = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(nullptr, dc);
  const int64_t asked = font.SizeCy(ppi);
  // Adding half the divisor rounds to the nearest pixel: a size of 100000 at a resolution of 96
  // gives (9600000 + 360000) / 720000 = 13.
  const int pixels = static_cast<int>((asked * screen + 360000) / 720000);
  const Realised realised = RealiseFont(font.name, -pixels);
  // Turns the realised em height back into the same units: 13 pixels at 96 give 13 × 720000 / 96 =
  // 97500.
  const int64_t got = static_cast<int64_t>(-realised.height) * 720000 / screen;
  // Either height is accepted, the requested one or the one of the realised face.
  return {font.height, framework::activex::FontDesc::HeightFromCy(got, ppi)};
}

void CheckFonts() {
  using framework::activex::FontDesc;
  // An OLE font reports the font the system realised for it: its face name may
  // be a substitute, and its size that substitute's em height, so both are
  // compared with GDI's choice.
  FontDesc regular, bold;  // the heights of the control's form and label fonts
  regular.height = -13;
  bold.height = -21;
  bold.bold = true;
  for (int ppi : {96, 120}) {
    for (FontDesc font : {regular, bold}) {
      font.name = L"Tahoma";
      // Italic at 120 and underline at 96 put both flags through the round trip at least once.
      font.italic = ppi == 120;
      font.underline = ppi == 96;
      auto ole = framework::activex::OleFontFrom(font, ppi);
      Check(static_cast<bool>(ole), "OLE font created");
      if (!ole) continue;
      // The font read back is compared field by field; fields that legitimately differ are aligned
      // one at a time after their own checks.
      FontDesc back = framework::activex::FontFromOle(ole.get(), ppi, FontDesc{});
      back.color = font.color;  // an OLE font has no colour
      // The face comes from GDI's choice for the request, since a substitute may stand in for the
      // face asked for.
      Check(back.name == RealiseFont(font.name, font.height).face, "font name " + Narrow(back.name));
      back.name = font.name;
      const std::vector<int> heights = HeightsReported(font, ppi);
      Check(std::find(heights.begin(), heights.end(), back.height) != heights.end(),
            "font height at " + std::to_string(ppi) + " dpi: " + std::to_string(font.height) + " -> " +
                std::to_string(back.height) + " " + Narrow(back.name));
      // The height is reset once checked, so the equality below covers every other field.
      back.height = font.height;
      Check(back == font, "font survives the way through an OLE font at " + std::to_string(ppi) + " dpi");
    }
  }
  bool refused = false;
  // HostSink offers only IUnknown, IDispatch and the events interface, so FontFromOle must throw a
  // SystemError carrying E_INVALIDARG.
  try {
    HostSink not_a_font;
    framework::activex::FontFromOle(&not_a_font, 96, FontDesc{});
  } catch (const platform::SystemError& e) {
    refused = e.Code() == E_INVALIDARG;
  }
  Check(refused, "an object that is no font is refused with E_INVALIDARG");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // The single argument is the path of the control library, used both as the type-library file and
  // as the module to load.
  if (argc != 2) {
    std::printf("usage: activex_client VornalActiveX.ocx\n");
    return 2;
  }
  CoInitialize(nullptr);
  {
    ComPtr<ITypeLib> lib;
    // REGKIND_NONE reads the library without registering it, so the registry changes only through
    // the DllInstall checks.
    Check(SUCCEEDED(LoadTypeLibEx(argv[1], REGKIND_NONE, lib.put())), "type library loads from the library");
    if (lib) {
      CheckLibrary(lib.get());
      CheckInterface(lib.get());
      CheckEvents(lib.get());
      CheckClassAndEnums(lib.get());
    }
    // Loading the module runs its entry points in this process, which CheckEntryPoints calls
    // directly.
    HMODULE ocx = LoadLibraryW(argv[1]);
    Check(ocx != nullptr, "library loads");
    if (ocx) CheckEntryPoints(ocx);
    CheckConnectionPoint();
    CheckErrorInfo();
    CheckSiteLock();
    CheckFonts();
    // An exception from the dispatch checks becomes a failed check, so the run still reaches
    // Finish and reports it.
    try {
      CheckDispatch();
    } catch (const std::exception& e) {
      Check(false, "dispatch: " + Narrow(platform::MessageOf(e)));
    }
  }
  CoUninitialize();
  return host_support::Finish("ACTIVEX CLIENT OK");
}
