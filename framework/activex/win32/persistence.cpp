/*
 * Saves and restores a control's properties through IDispatch, choosing them from the object's
 * first type information. It takes each put with one argument whose DISPID appeared earlier as a
 * get, of a type PlainType accepts. The property bag stores each value under its name in its own
 * type. The stream stores name and value as text pairs, and loading parses the whole blob before
 * putting each pair whose name matches, converted from text to the put's type.
 */
#include "framework/activex/win32/persistence.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framework/activex/win32/error.h"
#include "platform/win32/handles.h"

namespace framework::activex {
namespace {

using platform::win32::BstrOf;
using platform::win32::ComPtr;
using platform::win32::TextOf;
using platform::win32::UniqueBstr;
using platform::win32::UniqueVariant;

// A property of the type library that persistence saves and restores.
struct PersistedProperty {
  std::wstring name;
  DISPID id;
  VARTYPE type;  // what the put accessor takes
};

// The automation type that `desc` stands for, VT_EMPTY when it is no plain value.
VARTYPE PlainType(ITypeInfo* info, const TYPEDESC& desc) {
  // Interfaces and pointers are no plain value; any other built-in VARTYPE is taken as it stands.
  if (desc.vt != VT_USERDEFINED) {
    const bool object = desc.vt == VT_DISPATCH || desc.vt == VT_UNKNOWN || desc.vt == VT_PTR;
    return object ? VARTYPE{VT_EMPTY} : desc.vt;
  }
  ComPtr<ITypeInfo> ref;
  if (FAILED(info->GetRefTypeInfo(desc.hreftype, ref.put()))) return VT_EMPTY;
  TYPEATTR* attr = nullptr;
  if (FAILED(ref->GetTypeAttr(&attr))) return VT_EMPTY;
  VARTYPE type = VT_EMPTY;
  if (attr->typekind == TKIND_ENUM) type = VT_I4;
  // An alias resolves through its target, recursively; an enumeration gives VT_I4, and any other
  // kind, such as a record, gives VT_EMPTY.
  if (attr->typekind == TKIND_ALIAS) type = PlainType(ref.get(), attr->tdescAlias);
  ref->ReleaseTypeAttr(attr);
  return type;
}

// The object's properties with both a get and a put accessor of a plain type,
// in the order of its interface.
std::vector<PersistedProperty> PersistedProperties(IDispatch* object) {
  std::vector<PersistedProperty> properties;
  ComPtr<ITypeInfo> info;
  TYPEATTR* attr = nullptr;
  // Without type information the list is empty, so nothing is saved or loaded.
  if (FAILED(object->GetTypeInfo(0, 0, info.put())) || !info || FAILED(info->GetTypeAttr(&attr))) return properties;
  const UINT count = attr->cFuncs;
  info->ReleaseTypeAttr(attr);
  std::vector<DISPID> readable;
  for (UINT i = 0; i < count; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    // readable grows as the functions are walked, so a put counts only when its get came earlier:
    // a get at index 3 and a put at 4 is kept, the reverse is not.
    if (f->invkind == INVOKE_PROPERTYGET) readable.push_back(f->memid);
    if (f->invkind == INVOKE_PROPERTYPUT && f->cParams == 1 &&
        std::find(readable.begin(), readable.end(), f->memid) != readable.end()) {
      const VARTYPE type = PlainType(info.get(), f->lprgelemdescParam[0].tdesc);
      UniqueBstr name;
      UINT names = 0;
      if (type != VT_EMPTY && SUCCEEDED(info->GetNames(f->memid, name.put(), 1, &names)) && names == 1)
        properties.push_back({name.get(), f->memid, type});
    }
    info->ReleaseFuncDesc(f);
  }
  return properties;
}

HRESULT PutProperty(IDispatch* object, const PersistedProperty& p, VARIANT& value) {
  UniqueVariant converted;
  // The value is converted to the put's type first, for instance the text 12 to a VT_I4; a value
  // that will not convert leaves the property unchanged.
  const HRESULT hr = VariantChangeType(converted.get(), &value, 0, p.type);
  if (FAILED(hr)) return hr;
  DISPID named = DISPID_PROPERTYPUT;
  // A property put needs its one argument named DISPID_PROPERTYPUT.
  DISPPARAMS params{converted.get(), &named, 1, 1};
  return object->Invoke(p.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                        nullptr);
}

HRESULT GetProperty(IDispatch* object, const PersistedProperty& p, VARIANT& value) {
  DISPPARAMS none{};
  return object->Invoke(p.id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr);
}

// ---- the stream's texts ----

void AppendText(std::vector<wchar_t>& blob, std::wstring_view text) {
  const uint32_t n = static_cast<uint32_t>(text.size());
  // The length goes out as two UTF-16 units, low half first: 70000 becomes 0x1170 then 0x0001.
  blob.push_back(static_cast<wchar_t>(n & 0xFFFF));
  blob.push_back(static_cast<wchar_t>(n >> 16));
  blob.insert(blob.end(), text.begin(), text.end());
}

bool TakeText(const std::vector<wchar_t>& blob, size_t& at, std::wstring& text) {
  // at never passes blob.size(), so the unsigned differences cannot wrap; a length longer than
  // what remains fails instead of being clamped.
  if (blob.size() - at < 2) return false;
  const uint32_t n =
      static_cast<uint16_t>(blob[at]) | (static_cast<uint32_t>(static_cast<uint16_t>(blob[at + 1])) << 16);
  at += 2;
  if (blob.size() - at < n) return false;
  text.assign(blob.begin() + static_cast<ptrdiff_t>(at), blob.begin() + static_cast<ptrdiff_t>(at + n));
  at += n;
  return true;
}

// Reads exactly `bytes`; false at an error or a short read.
bool ReadExactly(IStream* stream, void* out, ULONG bytes) {
  ULONG got = 0;
  // Read may succeed with S_FALSE and fewer bytes, which the count check catches.
  return SUCCEEDED(stream->Read(out, bytes, &got)) && got == bytes;
}

// What the stream holds behind its seek pointer; nullopt when it cannot tell.
std::optional<uint64_t> BytesLeft(IStream* stream) {
  STATSTG stat{};
  ULARGE_INTEGER at{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_CUR, &at)))
    return std::nullopt;
  return stat.cbSize.QuadPart > at.QuadPart ? stat.cbSize.QuadPart - at.QuadPart : 0;
}

std::vector<wchar_t> SavedText(IDispatch* object) {
  std::vector<wchar_t> blob;
  for (const PersistedProperty& p : PersistedProperties(object)) {
    UniqueVariant value, text;
    // A property whose get fails or whose value has no text form is left out of the blob.
    if (SUCCEEDED(GetProperty(object, p, *value.get())) &&
        SUCCEEDED(VariantChangeType(text.get(), value.get(), 0, VT_BSTR))) {
      AppendText(blob, p.name);
      AppendText(blob, TextOf(V_BSTR(text.get())));
    }
  }
  return blob;
}

HRESULT LoadText(IDispatch* object, IStream* stream) {
  uint32_t count = 0;
  if (!ReadExactly(stream, &count, sizeof count)) return E_FAIL;
  // The count comes from the stream and may be corrupt or hostile: it never
  // decides alone what is allocated. It must fit in what the stream still
  // holds, when the stream can tell, and is read a piece at a time.
  if (const std::optional<uint64_t> left = BytesLeft(stream); left && count > *left / sizeof(wchar_t)) return E_FAIL;
  std::vector<wchar_t> blob;
  constexpr size_t kPiece = 32768;
  while (blob.size() < count) {
    const size_t at = blob.size();
    const size_t n = std::min<size_t>(kPiece, count - at);
    blob.resize(at + n);
    if (!ReadExactly(stream, blob.data() + at, static_cast<ULONG>(n * sizeof(wchar_t)))) return E_FAIL;
  }
  // All of it read before anything is applied: a damaged blob changes nothing.
  std::vector<std::pair<std::wstring, std::wstring>> saved;
  for (size_t at = 0; at < blob.size();) {
    std::wstring name, text;
    // A blob that ends partway through a pair, even by one unit, fails here before any property is
    // touched.
    if (!TakeText(blob, at, name) || !TakeText(blob, at, text)) return E_FAIL;
    saved.emplace_back(std::move(name), std::move(text));
  }

  const std::vector<PersistedProperty> properties = PersistedProperties(object);
  // Pairs are applied in stream order, so a name saved twice ends with its later value; names the
  // object lacks are skipped.
  for (const auto& [name, text] : saved) {
    for (const PersistedProperty& p : properties) {
      if (p.name != name) continue;
      UniqueVariant value;
      V_VT(value.get()) = VT_BSTR;
      V_BSTR(value.get()) = BstrOf(text).release();
      PutProperty(object, p, *value.get());
    }
  }
  return S_OK;
}

}  // namespace

HRESULT LoadProperties(IDispatch* object, IPropertyBag* bag, IErrorLog* log) noexcept {
  if (!bag) return E_POINTER;
  return Contained([&] {
    for (const PersistedProperty& p : PersistedProperties(object)) {
      UniqueVariant value;
      // The variant's type asks the bag for the property's type; a failed read or put leaves the
      // property unchanged.
      V_VT(value.get()) = p.type;
      if (SUCCEEDED(bag->Read(p.name.c_str(), value.get(), log)) && V_VT(value.get()) != VT_EMPTY)
        PutProperty(object, p, *value.get());
    }
    return S_OK;
  });
}

HRESULT SaveProperties(IDispatch* object, IPropertyBag* bag) noexcept {
  if (!bag) return E_POINTER;
  return Contained([&] {
    for (const PersistedProperty& p : PersistedProperties(object)) {
      UniqueVariant value;
      HRESULT hr = GetProperty(object, p, *value.get());
      if (SUCCEEDED(hr)) hr = bag->Write(p.name.c_str(), value.get());
      // The first failure stops the save and is returned; properties before it are already
      // written.
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  });
}

HRESULT LoadProperties(IDispatch* object, IStream* stream) noexcept {
  if (!stream) return E_POINTER;
  return Contained([&] { return LoadText(object, stream); });
}

HRESULT SaveProperties(IDispatch* object, IStream* stream) noexcept {
  if (!stream) return E_POINTER;
  return Contained([&] {
    const std::vector<wchar_t> blob = SavedText(object);
    const uint32_t count = static_cast<uint32_t>(blob.size());
    HRESULT hr = stream->Write(&count, sizeof count, nullptr);
    if (SUCCEEDED(hr) && count) hr = stream->Write(blob.data(), count * sizeof(wchar_t), nullptr);
    return hr;
  });
}

HRESULT SavedSize(IDispatch* object, ULARGE_INTEGER* size) noexcept {
  if (!size) return E_POINTER;
  return Contained([&] {
    // One property named A with the text value 1 makes a blob of 3 + 3 units, so 4 + 12 = 16
    // bytes.
    size->QuadPart = sizeof(uint32_t) + SavedText(object).size() * sizeof(wchar_t);
    return S_OK;
  });
}

}  // namespace framework::activex
