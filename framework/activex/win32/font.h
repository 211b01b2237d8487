#pragma once
// The form's font and the standard OLE font object, both ways (the control's
// Font property). The OLE font has no colour: the form keeps its own.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include "framework/activex/active_form.h"
#include "platform/win32/handles.h"

namespace framework::activex {

// A new OLE font object standing for `font` at `pixels_per_inch`. Throws
// SystemError when the system cannot create one.
platform::win32::ComPtr<IFontDisp> OleFontFrom(const FontDesc& font, int pixels_per_inch);

// `base` with the attributes of `font` taken over. Throws SystemError when the
// object is no OLE font or cannot tell its attributes.
FontDesc FontFromOle(IUnknown* font, int pixels_per_inch, FontDesc base);

}  // namespace framework::activex
