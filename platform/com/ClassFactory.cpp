/*
 * Serves a module's classes: GetClassObjectFrom finds the factory by class identifier, and its
 * CreateInstance runs the creator and asks the new object for the requested interface. References
 * to a factory are counted as locks in the shared CModuleUsage, so the module reports that it
 * cannot unload while a host holds one.
 */
#include "platform/com/ClassFactory.h"

#include <new>

namespace platform {

HRESULT CObjectFactory::QueryInterface(const IID& iid, void** object) {
  if (!object) return E_POINTER;
  if (iid == IUnknown::kIid || iid == IClassFactory::kIid) {
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// A factory handed out counts as a lock on the module, so the module stays while a host holds it.
std::uint32_t CObjectFactory::AddRef() { return static_cast<std::uint32_t>(++m_usage.m_locks + 1); }
// The returned count adds one for the factory's static lifetime, so a balanced Release returns 1
// and never 0.
std::uint32_t CObjectFactory::Release() { return static_cast<std::uint32_t>(--m_usage.m_locks + 1); }

HRESULT CObjectFactory::CreateInstance(IUnknown* outer, const IID& iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  CRefPtr<IUnknown> created;
  try {
    created = m_creator();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_UNEXPECTED;  // no exception leaves the module
  }
  // A creator that returns null without throwing is taken as out of memory.
  if (!created) return E_OUTOFMEMORY;
  // The reference in created is released on return, so the object lives on only through the
  // reference QueryInterface adds; a failed query destroys it.
  return created->QueryInterface(iid, object);
}

HRESULT CObjectFactory::LockServer(bool lock) {
  if (lock) {
    ++m_usage.m_locks;
  } else {
    --m_usage.m_locks;
  }
  return S_OK;
}

HRESULT GetClassObjectFrom(const std::vector<CObjectFactory*>& factories, const CLSID& clsid, const IID& iid,
                           void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  for (CObjectFactory* factory : factories) {
    // The first match wins, so a later factory with the same identifier is never reached.
    if (factory->Clsid() == clsid) return factory->QueryInterface(iid, object);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace platform
