/*
 * Host-side helpers that turn a member name into a dispatch id through GetIDOfName and then call
 * Invoke with the matching access flag. A failed lookup's code, such as DISP_E_UNKNOWNNAME, is
 * returned as it is, and Invoke is not reached.
 */
#include "platform/com/Dispatch.h"

namespace platform {

namespace {
HRESULT IdOf(IDispatch* object, std::u16string_view name, DISPID* id) {
  // Because of this check, the helpers below can call object->Invoke without testing for null: a
  // null object gives E_POINTER before any call.
  if (!object) return E_POINTER;
  return object->GetIDOfName(name, id);
}
}  // namespace

HRESULT DispGetProperty(IDispatch* object, std::u16string_view name, CVariant* value) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = IdOf(object, name, &id);
  if (Failed(hr)) return hr;
  return object->Invoke(id, DISPATCH_PROPERTYGET, {}, value);
}

HRESULT DispPutProperty(IDispatch* object, std::u16string_view name, const CVariant& value) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = IdOf(object, name, &id);
  if (Failed(hr)) return hr;
  // The new value is passed as a one-element argument list, which makes it the last argument, and
  // no result is asked for.
  return object->Invoke(id, DISPATCH_PROPERTYPUT, std::span<const CVariant>(&value, 1), nullptr);
}

HRESULT DispCall(IDispatch* object, std::u16string_view name, std::span<const CVariant> args,
                 CVariant* result) {
  DISPID id = DISPID_UNKNOWN;
  const HRESULT hr = IdOf(object, name, &id);
  if (Failed(hr)) return hr;
  return object->Invoke(id, DISPATCH_METHOD, args, result);
}

}  // namespace platform
