#pragma once
// Reference-counted interfaces: the base every component interface derives from, a smart pointer
// that holds one reference, and a helper that implements counting and interface lookup.
#include <atomic>
#include <cstdint>
#include <utility>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

namespace platform {

class IUnknown {
 public:
  // Interfaces that extend another interface declare `using BaseInterface = ...;`.
  static constexpr IID kIid = GuidLiteral("{00000000-0000-0000-C000-000000000046}");

  // On success *object holds a new reference of the asked interface; otherwise it is null.
  virtual HRESULT QueryInterface(const IID& iid, void** object) = 0;
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects go away through Release only
};

// Holds one reference; copying adds one, destruction releases it.
template <class T>
class CRefPtr {
 public:
  CRefPtr() = default;
  CRefPtr(std::nullptr_t) {}
  // Takes a new reference of p.
  explicit CRefPtr(T* p) : m_p(p) {
    if (m_p) m_p->AddRef();
  }
  CRefPtr(const CRefPtr& other) : CRefPtr(other.m_p) {}
  CRefPtr(CRefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
  template <class U>
  CRefPtr(const CRefPtr<U>& other) : CRefPtr(static_cast<T*>(other.Get())) {}
  ~CRefPtr() { Reset(); }

  CRefPtr& operator=(CRefPtr other) noexcept {
    std::swap(m_p, other.m_p);
    return *this;
  }

  void Reset() {
    if (T* p = std::exchange(m_p, nullptr)) p->Release();
  }

  T* Get() const { return m_p; }
  T* operator->() const { return m_p; }
  T& operator*() const { return *m_p; }
  explicit operator bool() const { return m_p != nullptr; }
  friend bool operator==(const CRefPtr& a, const CRefPtr& b) { return a.m_p == b.m_p; }

  // Receives an interface as QueryInterface and factories hand it out (void** of a new reference).
  void** Receive() {
    Reset();
    return reinterpret_cast<void**>(&m_p);
  }

 private:
  T* m_p = nullptr;
};

// Asks any interface for another one; an empty pointer when the object lacks it.
template <class T, class U>
CRefPtr<T> QueryInterfacePtr(U* from) {
  CRefPtr<T> to;
  if (from) from->QueryInterface(T::kIid, to.Receive());
  return to;
}

// Implements IUnknown for a class deriving from the interfaces given. Lookup answers IUnknown and
// each interface's own kIid; a class that also answers other identifiers (such as the dispatch
// interface identifier of its type library) overrides FindInterface. Objects are created with
// new and start with no reference: wrap them in CRefPtr right away.
template <class Primary, class... Others>
class CUnknownImpl : public Primary, public Others... {
 public:
  HRESULT QueryInterface(const IID& iid, void** object) override {
    if (!object) return E_POINTER;
    *object = FindInterface(iid);
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  std::uint32_t AddRef() override { return ++m_refs; }
  std::uint32_t Release() override {
    const std::uint32_t left = --m_refs;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual ~CUnknownImpl() = default;

  virtual void* FindInterface(const IID& iid) {
    if (iid == IUnknown::kIid) return static_cast<Primary*>(this);
    void* found = Match<Primary>(iid);
    ((found = found ? found : Match<Others>(iid)), ...);
    return found;
  }

 private:
  // An interface that extends another names it as BaseInterface, so both identifiers match.
  template <class I>
  void* Match(const IID& iid) {
    if (iid == I::kIid) return static_cast<I*>(this);
    if constexpr (requires { typename I::BaseInterface; }) {
      return Match<typename I::BaseInterface>(iid);
    } else {
      return nullptr;
    }
  }
  std::atomic<std::uint32_t> m_refs{0};
};

}  // namespace platform
