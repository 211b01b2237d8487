/*
 * Implements a connection point that holds at most one host sink and gives the control a forwarder
 * instead of the sink itself. Advise queries the sink for the events interface, keeps it, wraps it
 * in a ForwardingSink and passes that to the sink_changed callback. Unadvise drops the sink and
 * passes null. The forwarder relays each IDispatch call to the host sink and swallows the result
 * of Invoke, and a one-item enumerator serves EnumConnectionPoints.
 */
#include "framework/activex/win32/events.h"

#include <olectl.h>

#include <new>

#include "framework/activex/win32/error.h"
#include "platform/win32/com_object.h"
#include "platform/win32/handles.h"

namespace framework::activex {

using platform::win32::ComPtr;
using platform::win32::HandOut;
namespace {

// The only cookie ever handed out: with at most one sink, Unadvise needs only to check for this
// value.
constexpr DWORD kCookie = 1;

// Passes events to the host's sink; whatever the handler returns, the control
// sees success.
class ForwardingSink final : public IDispatch {
 public:
  ForwardingSink(ComPtr<IDispatch> target, REFIID events_iid) : target_(std::move(target)), iid_(events_iid) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    IUnknown* found = nullptr;
    // Answering the events IID too lets the forwarder be queried as the events interface the
    // control expects.
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == iid_) found = static_cast<IDispatch*>(this);
    return HandOut(found, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Add(); }
  STDMETHODIMP_(ULONG) Release() override { return refs_.Release(this); }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override { return target_->GetTypeInfoCount(count); }
  STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override {
    return target_->GetTypeInfo(index, lcid, info);
  }
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override {
    return target_->GetIDsOfNames(iid, names, count, lcid, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                      EXCEPINFO* exception, UINT* arg_error) override {
    // The target's result code is dropped; *result, *exception and *arg_error hold whatever the
    // target wrote.
    target_->Invoke(id, iid, lcid, flags, params, result, exception, arg_error);
    return S_OK;
  }

 private:
  friend class platform::win32::RefCount;  // deletes it with the last reference
  ~ForwardingSink() = default;
  platform::win32::RefCount refs_;
  ComPtr<IDispatch> target_;
  const IID iid_;
};

class SinglePointEnumerator final : public IEnumConnectionPoints {
 public:
  explicit SinglePointEnumerator(IConnectionPoint* point, ULONG position = 0) : point_(point), position_(position) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    IUnknown* found = nullptr;
    if (iid == IID_IUnknown || iid == IID_IEnumConnectionPoints) found = static_cast<IEnumConnectionPoints*>(this);
    return HandOut(found, object);
  }
  STDMETHODIMP_(ULONG) AddRef() override { return refs_.Add(); }
  STDMETHODIMP_(ULONG) Release() override { return refs_.Release(this); }

  STDMETHODIMP Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override {
    // A null fetched is allowed only when one point or none is asked for. Asking for 3 from the
    // start gives one point, *fetched = 1 and S_FALSE.
    if (!points || (count > 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    if (count > 0 && position_ == 0) {
      points[0] = point_.get();
      points[0]->AddRef();
      n = 1;
      position_ = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    // 1 - position_ is what remains, 1 or 0, so it cannot wrap. Skip(2) at the start gives S_FALSE
    // and leaves the enumerator at its end; Skip(0) changes nothing.
    const bool enough = count <= 1 - position_;
    position_ = count == 0 ? position_ : 1;
    return enough ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumConnectionPoints** copy) override {
    if (!copy) return E_POINTER;
    *copy = new (std::nothrow) SinglePointEnumerator(point_.get(), position_);
    // The copy starts at this enumerator's position; a failed nothrow new gives null and so
    // E_OUTOFMEMORY.
    return *copy ? S_OK : E_OUTOFMEMORY;
  }

 private:
  platform::win32::RefCount refs_;
  ComPtr<IConnectionPoint> point_;
  ULONG position_;
};

}  // namespace

HRESULT EnumerateConnectionPoint(IConnectionPoint* point, IEnumConnectionPoints** points) {
  if (!points) return E_POINTER;
  *points = new (std::nothrow) SinglePointEnumerator(point);
  return *points ? S_OK : E_OUTOFMEMORY;
}

// container_ gets no reference of its own here; sink_changed may be empty, and each call site
// checks it.
SingleSinkConnectionPoint::SingleSinkConnectionPoint(IConnectionPointContainer* container, REFIID events_iid,
                                                     std::function<void(IDispatch*)> sink_changed)
    : container_(container), events_iid_(events_iid), sink_changed_(std::move(sink_changed)) {}

SingleSinkConnectionPoint::~SingleSinkConnectionPoint() = default;

STDMETHODIMP SingleSinkConnectionPoint::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  IUnknown* found = nullptr;
  if (iid == IID_IUnknown || iid == IID_IConnectionPoint) found = static_cast<IConnectionPoint*>(this);
  return HandOut(found, object);
}

STDMETHODIMP SingleSinkConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = events_iid_;
  return S_OK;
}

STDMETHODIMP SingleSinkConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
  if (!container) return E_POINTER;
  *container = ComPtr<IConnectionPointContainer>(container_).detach();
  return S_OK;
}

STDMETHODIMP SingleSinkConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  // A null cookie fails before anything is written; otherwise it is zeroed first, so every later
  // failure leaves 0 in it.
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!sink) return E_POINTER;
  // A second sink is refused while one is held; it does not replace the first.
  if (sink_) return CONNECT_E_CANNOTCONNECT;
  ComPtr<IDispatch> events;
  // A sink that fails the query or yields null is refused; the result is kept as IDispatch.
  if (FAILED(sink->QueryInterface(events_iid_, reinterpret_cast<void**>(events.put()))) || !events)
    return CONNECT_E_CANNOTCONNECT;
  sink_ = events;
  const HRESULT hr = Contained([&] {
    ComPtr<IDispatch> forwarding;
    // attach adopts the new forwarder's first reference, so it is released when the lambda ends
    // unless the callback took its own; a failed new becomes E_OUTOFMEMORY.
    forwarding.attach(new ForwardingSink(sink_, events_iid_));
    if (sink_changed_) sink_changed_(forwarding.get());
    return S_OK;
  });
  if (FAILED(hr)) {
    sink_.reset();  // a control that could not take the sink is not connected to it
    return hr;
  }
  *cookie = kCookie;
  return S_OK;
}

STDMETHODIMP SingleSinkConnectionPoint::Unadvise(DWORD cookie) {
  if (cookie != kCookie || !sink_) return CONNECT_E_NOCONNECTION;
  // Keep the sink alive until the control has let go of its forwarder.
  ComPtr<IDispatch> leaving = std::move(sink_);
  // sink_ is already empty when the callback runs and stays empty if it throws; the exception's
  // code then becomes the result of Unadvise.
  return Contained([&] {
    if (sink_changed_) sink_changed_(nullptr);
    return S_OK;
  });
}

STDMETHODIMP SingleSinkConnectionPoint::EnumConnections(IEnumConnections** connections) {
  // The out pointer is nulled so a caller that releases it on failure finds nothing.
  if (!connections) return E_POINTER;
  *connections = nullptr;
  return E_NOTIMPL;
}

}  // namespace framework::activex
