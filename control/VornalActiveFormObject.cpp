#include "control/VornalActiveFormObject.h"

// The control object joins TVornalActiveForm to the COM layer; until it does,
// the factory creates no instances.
HRESULT CreateVornalActiveForm(REFIID, void** object) {
  if (object) *object = nullptr;
  return E_NOTIMPL;
}
