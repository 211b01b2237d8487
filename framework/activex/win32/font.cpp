/*
 * Converts a FontDesc to a new OLE font object and back, at a given pixels-per-inch. Reading goes
 * through IFont and changes only the fields an OLE font carries, keeping the rest of base as it
 * came in.
 */
#include "framework/activex/win32/font.h"

#include "platform/error.h"
#include "platform/win32/handles.h"

namespace framework::activex {

using platform::win32::ComPtr;
using platform::win32::UniqueBstr;

ComPtr<IFontDisp> OleFontFrom(const FontDesc& font, int pixels_per_inch) {
  // FONTDESC takes a writable name pointer, so a local copy supplies one that lives through
  // OleCreateFontIndirect.
  std::wstring name = font.name;
  FONTDESC desc = {};
  desc.cbSizeofstruct = sizeof desc;
  desc.lpstrName = name.data();
  desc.cySize.int64 = font.SizeCy(pixels_per_inch);
  desc.sWeight = font.Weight();
  desc.sCharset = font.charset;
  desc.fItalic = font.italic;
  desc.fUnderline = font.underline;
  desc.fStrikethrough = font.strikeout;
  ComPtr<IFontDisp> result;
  const HRESULT hr = OleCreateFontIndirect(&desc, IID_IFontDisp, reinterpret_cast<void**>(result.put()));
  if (FAILED(hr)) throw platform::SystemError(L"Cannot create a font object", hr);
  return result;
}

FontDesc FontFromOle(IUnknown* font, int pixels_per_inch, FontDesc base) {
  ComPtr<IFont> ole;
  if (!font || FAILED(font->QueryInterface(IID_IFont, reinterpret_cast<void**>(ole.put()))))
    throw platform::SystemError(L"Not a font object", E_INVALIDARG);
  UniqueBstr name;
  CY size = {};
  SHORT weight = 0, charset = 0;
  BOOL italic = FALSE, underline = FALSE, strikeout = FALSE;
  // Each getter runs only after the previous one succeeded, so the first failure's code is the one
  // thrown; base is changed only after all seven succeed.
  HRESULT hr = ole->get_Name(name.put());
  if (SUCCEEDED(hr)) hr = ole->get_Size(&size);
  if (SUCCEEDED(hr)) hr = ole->get_Weight(&weight);
  if (SUCCEEDED(hr)) hr = ole->get_Charset(&charset);
  if (SUCCEEDED(hr)) hr = ole->get_Italic(&italic);
  if (SUCCEEDED(hr)) hr = ole->get_Underline(&underline);
  if (SUCCEEDED(hr)) hr = ole->get_Strikethrough(&strikeout);
  if (FAILED(hr)) throw platform::SystemError(L"Cannot read the font object", hr);
  base.name = platform::win32::TextOf(name.get());
  base.height = FontDesc::HeightFromCy(size.int64, pixels_per_inch);
  base.bold = FontDesc::BoldFromWeight(weight);
  // Only the low 8 bits of the SHORT charset are kept.
  base.charset = static_cast<uint8_t>(charset);
  base.italic = italic != FALSE;
  base.underline = underline != FALSE;
  base.strikeout = strikeout != FALSE;
  return base;
}

}  // namespace framework::activex
