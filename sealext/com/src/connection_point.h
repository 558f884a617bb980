#pragma once
// A connection point that takes one sink of one outgoing interface. It lives inside its
// container and shares the container's reference count, so a client holding only the point
// keeps the container alive. Nothing is ever fired through it; the sink is held and released.
#include <ocidl.h>

#include "winsupport/win.h"

namespace seal::com {

class TSingleConnectionPoint final : public IConnectionPoint {
 public:
  TSingleConnectionPoint(IConnectionPointContainer& container, REFIID events)
      : m_container(container), m_events(events) {}
  TSingleConnectionPoint(const TSingleConnectionPoint&) = delete;
  TSingleConnectionPoint& operator=(const TSingleConnectionPoint&) = delete;

  REFIID Events() const { return m_events; }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return m_container.AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return m_container.Release(); }
  // IConnectionPoint
  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** cpc) override;
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

 private:
  static constexpr DWORD kCookie = 1;

  IConnectionPointContainer& m_container;
  const IID& m_events;
  win::ComPtr<IUnknown> m_sink;
};

// Enumerates the container's one connection point.
HRESULT NewConnectionPointEnum(IConnectionPoint* point, IEnumConnectionPoints** result);

}  // namespace seal::com
