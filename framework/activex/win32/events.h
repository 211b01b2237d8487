#pragma once
// The events connection point of a control: one sink at a time. Connecting
// asks the sink for the events interface and hands the control a forwarding
// sink that passes each event on and always reports success, so a failing
// handler in the host never reaches the control.
#include <windows.h>
#include <ocidl.h>

#include <functional>

#include "platform/win32/handles.h"

namespace framework::activex {

class SingleSinkConnectionPoint final : public IConnectionPoint {
 public:
  // `container` owns this object and shares its reference count with it.
  // `sink_changed` gets the forwarding sink on connect and null on disconnect.
  SingleSinkConnectionPoint(IConnectionPointContainer* container, REFIID events_iid,
                            std::function<void(IDispatch* sink)> sink_changed);
  ~SingleSinkConnectionPoint();
  SingleSinkConnectionPoint(const SingleSinkConnectionPoint&) = delete;
  SingleSinkConnectionPoint& operator=(const SingleSinkConnectionPoint&) = delete;

  const IID& EventsIid() const { return events_iid_; }

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return container_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return container_->Release(); }

  STDMETHODIMP GetConnectionInterface(IID* iid) override;
  STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
  STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
  STDMETHODIMP Unadvise(DWORD cookie) override;
  STDMETHODIMP EnumConnections(IEnumConnections** connections) override;

 private:
  IConnectionPointContainer* const container_;
  const IID events_iid_;
  std::function<void(IDispatch*)> sink_changed_;
  platform::win32::ComPtr<IDispatch> sink_;  // the host's sink, through the events interface
};

// Enumerates the one connection point of a control, for containers that look
// for it with EnumConnectionPoints rather than FindConnectionPoint.
HRESULT EnumerateConnectionPoint(IConnectionPoint* point, IEnumConnectionPoints** points);

}  // namespace framework::activex
