#pragma once
// The control object that the class factory hands to hosts: TVornalActiveForm
// with its IVornalActiveForm implementation and the OLE control interfaces.
#include <windows.h>
#include <ole2.h>

// The status the control reports and registers: simple frame and acts like a
// label (0x12000), with the bits every ActiveX form adds: recompose on resize,
// can't link inside, inside-out, activate when visible, set client site first.
constexpr DWORD kVornalActiveFormMiscStatus = OLEMISC_SIMPLEFRAME | OLEMISC_ACTSLIKELABEL |
                                              OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE |
                                              OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
                                              OLEMISC_SETCLIENTSITEFIRST;
static_assert(kVornalActiveFormMiscStatus == 0x32191);

// Creates one control object and hands out `iid` of it (the caller's
// reference); counted by the module while it lives.
HRESULT CreateVornalActiveForm(REFIID iid, void** object);
