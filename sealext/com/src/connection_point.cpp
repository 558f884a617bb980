#include "connection_point.h"

#include <olectl.h>

#include <new>

#include "module.h"

namespace seal::com {

// Overview: a single-sink connection point and an enumerator over exactly one point. Advise keeps
// the sink's events interface until Unadvise, so at most one connection exists and its cookie is
// always 1. Each enumerator has its own reference count and holds a module lock while alive, so
// DllCanUnloadNow reports the DLL in use. Its position is 0 before the point is handed out and 1
// after.
HRESULT TSingleConnectionPoint::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // IUnknown also answers with this point, but the reference taken lands on the container.
  if (riid == IID_IUnknown || riid == IID_IConnectionPoint) {
    *object = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

HRESULT TSingleConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = m_events;
  return S_OK;
}

HRESULT TSingleConnectionPoint::GetConnectionPointContainer(IConnectionPointContainer** cpc) {
  if (!cpc) return E_POINTER;
  *cpc = &m_container;
  m_container.AddRef();
  return S_OK;
}

HRESULT TSingleConnectionPoint::Advise(IUnknown* sink, DWORD* cookie) {
  if (!sink || !cookie) return E_POINTER;
  *cookie = 0;
  // A second Advise is refused while a sink is held; the first sink stays.
  if (m_sink) return CONNECT_E_ADVISELIMIT;
  win::ComPtr<IUnknown> events;
  // Only a sink implementing the events interface is accepted, and the pointer it returns is kept
  // rather than the IUnknown passed in.
  if (FAILED(sink->QueryInterface(m_events, reinterpret_cast<void**>(events.GetAddressOf()))))
    return CONNECT_E_CANNOTCONNECT;
  m_sink = std::move(events);
  *cookie = kCookie;
  return S_OK;
}

HRESULT TSingleConnectionPoint::Unadvise(DWORD cookie) {
  // Any cookie other than 1, or a repeated Unadvise, reports no connection.
  if (cookie != kCookie || !m_sink) return CONNECT_E_NOCONNECTION;
  m_sink.Reset();
  return S_OK;
}

HRESULT TSingleConnectionPoint::EnumConnections(IEnumConnections** connections) {
  if (connections) *connections = nullptr;
  return E_NOTIMPL;  // allowed for connection points; nothing fires through this one anyway
}

namespace {

class TConnectionPointEnum final : public IEnumConnectionPoints {
 public:
  TConnectionPointEnum(IConnectionPoint* point, ULONG position)
      : m_point(point), m_position(position) {
    LockModule();
  }
  ~TConnectionPointEnum() { UnlockModule(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumConnectionPoints) {
      *object = static_cast<IEnumConnectionPoints*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_refs); }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG refs = InterlockedDecrement(&m_refs);
    if (refs == 0) delete this;
    return refs;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override {
    if (!points || (count != 1 && !fetched)) return E_POINTER;
    ULONG n = 0;
    // At most one point per pass. For example, Next(3) at position 0 writes one point, sets
    // fetched to 1 and returns S_FALSE.
    if (count > 0 && m_position == 0) {
      points[0] = m_point.Get();
      points[0]->AddRef();
      m_position = n = 1;
    }
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
    // The position saturates at 1, so Skip(2) from 0 leaves 1 and returns S_FALSE.
    const bool enough = m_position + count <= 1;
    m_position = enough ? m_position + count : 1;
    return enough ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Reset() override {
    m_position = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Clone(IEnumConnectionPoints** clone) override {
    if (!clone) return E_POINTER;
    *clone = new (std::nothrow) TConnectionPointEnum(m_point.Get(), m_position);
    return *clone ? S_OK : E_OUTOFMEMORY;
  }

 private:
  LONG m_refs = 1;
  win::ComPtr<IConnectionPoint> m_point;
  ULONG m_position;
};

}  // namespace

HRESULT NewConnectionPointEnum(IConnectionPoint* point, IEnumConnectionPoints** result) {
  if (!result) return E_POINTER;
  *result = new (std::nothrow) TConnectionPointEnum(point, 0);
  return *result ? S_OK : E_OUTOFMEMORY;
}

}  // namespace seal::com
