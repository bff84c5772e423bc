#pragma once
// Class objects: what a module hands out for each class it serves, and the module-side factory
// that makes them.
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/com/Unknown.h"

namespace platform {

class IClassFactory : public IUnknown {
 public:
  static constexpr IID kIid = GuidLiteral("{00000001-0000-0000-C000-000000000046}");
  // outer must be null (CLASS_E_NOAGGREGATION otherwise): no class here supports aggregation.
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) = 0;
  // Keeps the module loaded while lock is true, however many objects live.
  virtual HRESULT LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// What a module counts to answer DllCanUnloadNow: its live objects and the locks on it.
struct CModuleUsage {
  std::atomic<long> m_objects{0};
  std::atomic<long> m_locks{0};
  bool CanUnload() const { return m_objects == 0 && m_locks == 0; }
};

// One class served by a module. Factories are static objects of the module and live as long
// as it is loaded; a class factory handed out keeps no reference count of its own.
class CObjectFactory : public IClassFactory {
 public:
  // Makes a new object with one reference held by the returned pointer (null when out of memory).
  using Creator = std::function<CRefPtr<IUnknown>()>;

  CObjectFactory(std::vector<CObjectFactory*>& moduleFactories, CModuleUsage& usage, const CLSID& clsid,
                 std::string progId, Creator creator)
      : m_usage(usage), m_clsid(clsid), m_progId(std::move(progId)), m_creator(std::move(creator)) {
    moduleFactories.push_back(this);
  }
  virtual ~CObjectFactory() = default;

  const CLSID& Clsid() const { return m_clsid; }
  const std::string& ProgId() const { return m_progId; }

  HRESULT QueryInterface(const IID& iid, void** object) override;
  std::uint32_t AddRef() override;
  std::uint32_t Release() override;
  HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override;
  HRESULT LockServer(bool lock) override;

  // The registry entries of the class: written when registering, removed when not.
  virtual bool UpdateRegistry(bool doRegister) = 0;

 private:
  CModuleUsage& m_usage;
  CLSID m_clsid;
  std::string m_progId;
  Creator m_creator;
};

// DllGetClassObject over a module's factories.
HRESULT GetClassObjectFrom(const std::vector<CObjectFactory*>& factories, const CLSID& clsid, const IID& iid,
                           void** object);

// The module entry points, by name, as hosts look them up.
using DllGetClassObjectFunction = HRESULT (*)(const CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFunction = HRESULT (*)();
using DllRegisterServerFunction = HRESULT (*)();
using DllUnregisterServerFunction = HRESULT (*)();

}  // namespace platform
