#pragma once
// The control object that the class factory hands to hosts: TVornalActiveForm
// with its IVornalActiveForm implementation and the OLE control interfaces.
#include "framework/activex/win32/server.h"

// The control class as the library registers and serves it.
extern const framework::activex::ServerDescriptor kVornalActiveFormServer;
