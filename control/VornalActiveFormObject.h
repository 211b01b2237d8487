#pragma once
// The control object that the class factory hands to hosts: TVornalActiveForm
// with its IVornalActiveForm implementation and the OLE control interfaces.
#include <windows.h>

// Creates one control object and hands out `iid` of it (the caller's
// reference); counted by the module while it lives.
HRESULT CreateVornalActiveForm(REFIID iid, void** object);
