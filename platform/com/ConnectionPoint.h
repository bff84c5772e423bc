#pragma once
// Outgoing interfaces: an object lists its event interfaces as connection points, and a host
// connects a sink of its own to one of them (Advise) to be called back, until it disconnects
// (Unadvise). Single-threaded, as the rest of the component layer.
#include <cstdint>
#include <map>
#include <vector>

#include "platform/com/Unknown.h"

namespace platform {

inline constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202);

class IConnectionPointContainer;

// One connection: the sink and the cookie Advise gave for it.
struct CConnectData {
  CRefPtr<IUnknown> m_sink;
  std::uint32_t m_cookie = 0;
};

class IConnectionPoint : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{B196B286-BAB4-101A-B69C-00AA00341D07}");

  // The outgoing interface this point calls.
  virtual HRESULT GetConnectionInterface(IID* iid) = 0;
  // The object the point belongs to (a new reference).
  virtual HRESULT GetConnectionPointContainer(CRefPtr<IConnectionPointContainer>* container) = 0;
  // Connects sink, which must answer the outgoing interface; *cookie (never 0) names the
  // connection. CONNECT_E_CANNOTCONNECT when the sink does not answer it.
  virtual HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) = 0;
  // CONNECT_E_NOCONNECTION for a cookie that names no connection.
  virtual HRESULT Unadvise(std::uint32_t cookie) = 0;
  // The live connections, by cookie.
  virtual HRESULT EnumConnections(std::vector<CConnectData>* connections) = 0;

 protected:
  ~IConnectionPoint() = default;
};

class IConnectionPointContainer : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{B196B284-BAB4-101A-B69C-00AA00341D07}");

  // Every connection point of the object (new references).
  virtual HRESULT EnumConnectionPoints(std::vector<CRefPtr<IConnectionPoint>>* points) = 0;
  // The point for an outgoing interface; CONNECT_E_NOCONNECTION when the object has none for it.
  virtual HRESULT FindConnectionPoint(const IID& iid, CRefPtr<IConnectionPoint>* point) = 0;

 protected:
  ~IConnectionPointContainer() = default;
};

// A connection point that lives inside its container and shares its reference count (it keeps
// the container alive while a host holds it). Sinks of a dispatch interface of events may answer
// either that interface or plain IDispatch, since events are called through IDispatch anyway.
class CConnectionPoint final : public IConnectionPoint {
 public:
  CConnectionPoint(IConnectionPointContainer& container, const IID& iid)
      : m_container(container), m_iid(iid) {}
  CConnectionPoint(const CConnectionPoint&) = delete;
  CConnectionPoint& operator=(const CConnectionPoint&) = delete;

  HRESULT QueryInterface(const IID& iid, void** object) override;
  std::uint32_t AddRef() override { return m_container.AddRef(); }
  std::uint32_t Release() override { return m_container.Release(); }

  HRESULT GetConnectionInterface(IID* iid) override;
  HRESULT GetConnectionPointContainer(CRefPtr<IConnectionPointContainer>* container) override;
  HRESULT Advise(IUnknown* sink, std::uint32_t* cookie) override;
  HRESULT Unadvise(std::uint32_t cookie) override;
  HRESULT EnumConnections(std::vector<CConnectData>* connections) override;

  const IID& Iid() const { return m_iid; }
  // The connected sinks, for firing events.
  std::vector<CRefPtr<IUnknown>> Sinks() const;
  // Drops every connection (the container is going away).
  void DisconnectAll() { m_sinks.clear(); }

 private:
  IConnectionPointContainer& m_container;
  IID m_iid;
  std::map<std::uint32_t, CRefPtr<IUnknown>> m_sinks;
  std::uint32_t m_nextCookie = 1;
};

}  // namespace platform
