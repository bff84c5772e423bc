/*
 * Implements a connection point that keeps its connected sinks in a map keyed by cookie and
 * borrows its container's reference count, so AddRef, Release and the pointer QueryInterface hands
 * out all keep the container alive. Advise checks that the sink answers the outgoing interface or
 * IDispatch, keeps whichever pointer answered, and issues the first free cookie at or after a
 * running counter. Unadvise and DisconnectAll remove entries, while Sinks and EnumConnections copy
 * the map for event firing and enumeration.
 */
#include "platform/com/ConnectionPoint.h"

#include "platform/com/Dispatch.h"

namespace platform {

HRESULT CConnectionPoint::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // Only IUnknown and IConnectionPoint are answered here; the container's own interfaces are
  // reached through GetConnectionPointContainer.
  if (iid != IUnknown::kIid && iid != IConnectionPoint::kIid) return E_NOINTERFACE;
  *object = static_cast<IConnectionPoint*>(this);
  // AddRef forwards to the container, so the reference handed out keeps the container alive.
  AddRef();
  return S_OK;
}

HRESULT CConnectionPoint::GetConnectionInterface(IID* iid) {
  if (!iid) return E_POINTER;
  *iid = m_iid;
  return S_OK;
}

HRESULT CConnectionPoint::GetConnectionPointContainer(CRefPtr<IConnectionPointContainer>* container) {
  if (!container) return E_POINTER;
  *container = CRefPtr<IConnectionPointContainer>(&m_container);
  return S_OK;
}

HRESULT CConnectionPoint::Advise(IUnknown* sink, std::uint32_t* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  // *cookie has already been zeroed, so this return and the CONNECT_E_CANNOTCONNECT return both
  // leave 0, which names no connection.
  if (!sink) return E_POINTER;
  CRefPtr<IUnknown> held;
  // The IDispatch query runs only when the first query fails. held keeps whichever interface
  // answered, so a sink in Sinks may be its IDispatch rather than the event interface.
  if (Failed(sink->QueryInterface(m_iid, held.Receive())) &&
      Failed(sink->QueryInterface(IDispatch::kIid, held.Receive()))) {
    return CONNECT_E_CANNOTCONNECT;
  }
  if (m_nextCookie == 0) m_nextCookie = 1;  // after wrapping round, 0 still names nothing
  while (m_sinks.count(m_nextCookie)) ++m_nextCookie;
  *cookie = m_nextCookie++;
  // Example: with cookies 1 and 2 taken and the counter at 1, the loop advances to 3. Cookie 3 is
  // issued, and the counter becomes 4.
  m_sinks.emplace(*cookie, std::move(held));
  return S_OK;
}

HRESULT CConnectionPoint::Unadvise(std::uint32_t cookie) {
  const auto it = m_sinks.find(cookie);
  if (it == m_sinks.end()) return CONNECT_E_NOCONNECTION;
  // The sink may hold the container: release it after the entry is gone.
  CRefPtr<IUnknown> sink = std::move(it->second);
  m_sinks.erase(it);
  return S_OK;
}

HRESULT CConnectionPoint::EnumConnections(std::vector<CConnectData>* connections) {
  if (!connections) return E_POINTER;
  connections->clear();
  // Entries come out in ascending cookie order, which is the map's order.
  for (const auto& [cookie, sink] : m_sinks) connections->push_back(CConnectData{sink, cookie});
  return S_OK;
}

std::vector<CRefPtr<IUnknown>> CConnectionPoint::Sinks() const {
  std::vector<CRefPtr<IUnknown>> sinks;
  // The vector holds its own CRefPtr copies, so a sink that is unadvised while events are being
  // fired from this vector stays in the vector.
  for (const auto& entry : m_sinks) sinks.push_back(entry.second);
  return sinks;
}

}  // namespace platform
