/*
 * Unit tests for GUID text, HRESULT naming, variant conversion, typing numbers that come from
 * scripts, and dispatch on a small hand-written object. Each test is self-contained. The dispatch
 * test counts live objects through a pointer shared with CTestObject to show that the last
 * reference release destroys it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/TypeInfo.h"
#include "platform/com/Variant.h"

using namespace platform;

TEST(Guid, ParsesAndFormatsRegistryForm) {
  const auto g = ParseGuid("{6b29fc40-ca47-1067-b31d-00dd010662da}");
  ASSERT_TRUE(g.has_value());
  // Lowercase input is accepted; data4 holds the last eight bytes in text order, B3 first and DA
  // last.
  EXPECT_EQ(g->m_data1, 0x6B29FC40u);
  EXPECT_EQ(g->m_data2, 0xCA47);
  EXPECT_EQ(g->m_data3, 0x1067);
  EXPECT_EQ(g->m_data4[0], 0xB3);
  EXPECT_EQ(g->m_data4[7], 0xDA);
  EXPECT_EQ(GuidToString(*g), "{6B29FC40-CA47-1067-B31D-00DD010662DA}");
  // Formatting gives uppercase in braces, and parsing that text gives back the same GUID.
  EXPECT_EQ(ParseGuid(GuidToString(*g)), g);
}

TEST(Guid, RejectsMalformedText) {
  // Rejected: empty, empty braces, no braces, a missing closing brace, a dash in the wrong place,
  // a non-hex digit, and trailing text.
  for (const char* bad :
       {"", "{}", "6B29FC40-CA47-1067-B31D-00DD010662DA", "{6B29FC40-CA47-1067-B31D-00DD010662DA",
        "{6B29FC40-CA47-1067-B31D00-DD010662DA}", "{6B29FC4G-CA47-1067-B31D-00DD010662DA}",
        "{6B29FC40-CA47-1067-B31D-00DD010662DA}x"}) {
    EXPECT_FALSE(ParseGuid(bad).has_value()) << bad;
  }
}

TEST(HResult, NamesKnownCodes) {
  EXPECT_EQ(HResultToString(SELFREG_E_TYPELIB), "0x80040200 (SELFREG_E_TYPELIB)");
  EXPECT_EQ(HResultToString(S_OK), "0x00000000 (S_OK)");
  // A code without a known name prints as hex alone.
  EXPECT_EQ(HResultToString(MakeHResult(0x80041234)), "0x80041234");
  EXPECT_TRUE(Failed(E_FAIL));
  EXPECT_TRUE(Succeeded(S_FALSE));
  // System error 2 maps to 0x80070002, with the error in the low 16 bits.
  EXPECT_EQ(HResultFromSystemError(2), MakeHResult(0x80070002));
}

TEST(Variant, ConvertsAsAutomationDoes) {
  struct Case {
    CVariant in;
    VARTYPE vt;
    HRESULT hr;
    CVariant out;
  };
  // 40000 is above the int16 maximum of 32767 and overflows. Halves round to even, so 2.5 gives 2
  // and 3.5 gives 4. Strings are trimmed before parsing, true converts to -1, empty converts to
  // "", and Null has no string form.
  const Case cases[] = {
      {CVariant(std::int32_t{-7}), VT_I2, S_OK, CVariant(std::int16_t{-7})},
      {CVariant(std::int32_t{40000}), VT_I2, DISP_E_OVERFLOW, CVariant()},
      {CVariant(2.5), VT_I2, S_OK, CVariant(std::int16_t{2})},
      {CVariant(3.5), VT_I4, S_OK, CVariant(std::int32_t{4})},
      {CVariant(u" 150 "), VT_I2, S_OK, CVariant(std::int16_t{150})},
      {CVariant(u"abc"), VT_I2, DISP_E_TYPEMISMATCH, CVariant()},
      {CVariant(std::int16_t{-3}), VT_BSTR, S_OK, CVariant(u"-3")},
      {CVariant(true), VT_I2, S_OK, CVariant(std::int16_t{-1})},
      {CVariant(), VT_BSTR, S_OK, CVariant(u"")},
      {CVariant(CVariant::Null{}), VT_BSTR, DISP_E_TYPEMISMATCH, CVariant()},
      {CVariant(0.0), VT_BOOL, S_OK, CVariant(false)},
      {CVariant(u"x"), VT_VARIANT, S_OK, CVariant(u"x")},
  };
  for (const auto& c : cases) {
    CVariant out;
    EXPECT_EQ(VariantChangeType(c.in, c.vt, &out), c.hr);
    if (Succeeded(c.hr)) {
      EXPECT_TRUE(out == c.out);
    }
  }
}

// Whole numbers from -2147483648 through 2147483647 become VT_I4; anything past those bounds,
// fractional, infinite or NaN stays VT_R8.
TEST(Variant, ScriptNumbersAreLongOnlyWhenWholeAndInRange) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double in;
    VARTYPE vt;
  };
  const Case cases[] = {
      {0, VT_I4},
      {-7, VT_I4},
      {2147483647.0, VT_I4},
      {-2147483648.0, VT_I4},
      {2147483648.0, VT_R8},
      {-2147483649.0, VT_R8},
      {2147483647.5, VT_R8},
      {-2147483648.5, VT_R8},
      {1e300, VT_R8},
      {-1e300, VT_R8},
      {inf, VT_R8},
      {-inf, VT_R8},
      {nan, VT_R8},
      {0.5, VT_R8},
      {-3.25, VT_R8},
      {4294967296.0, VT_R8},
  };
  for (const auto& c : cases) {
    const CVariant v = VariantOfNumber(c.in);
    ASSERT_EQ(v.Type(), c.vt) << c.in;
    if (c.vt == VT_I4) {
      EXPECT_EQ(v.I4(), c.in);
    } else if (std::isnan(c.in)) {
      EXPECT_TRUE(std::isnan(v.R8()));
    } else {
      EXPECT_EQ(v.R8(), c.in);
    }
  }
}

namespace {
// A minimal scriptable object: one text property (id 0) and one method (id 2).
class CTestObject : public CUnknownImpl<IDispatch> {
 public:
  // The constructor and destructor keep the caller's counter equal to the number of live objects.
  explicit CTestObject(int* alive) : m_alive(alive) { ++*m_alive; }
  ~CTestObject() override { --*m_alive; }
  HRESULT GetTypeInfo(CRefPtr<CTypeInfo>* info) override {
    CTypeDesc d;
    d.m_name = u"_DTest";
    d.m_members.push_back({0, u"text", MemberKind::Property, VT_BSTR, {}, false, u""});
    d.m_members.push_back({2, u"Run", MemberKind::Method, VT_VOID, {}, false, u"runs"});
    *info = CTypeInfo::Create(std::move(d));
    return S_OK;
  }
  // Names are resolved through the same type description that GetTypeInfo builds, so the two never
  // disagree.
  HRESULT GetIDOfName(std::u16string_view name, DISPID* id) override {
    CRefPtr<CTypeInfo> info;
    GetTypeInfo(&info);
    return info->GetIDOfName(name, id);
  }
  HRESULT Invoke(DISPID id, std::uint16_t flags, std::span<const CVariant> args, CVariant* result) override {
    // A get is accepted when the flag bit is set, but a put must be the exact flag.
    if (id == 0 && (flags & DISPATCH_PROPERTYGET)) {
      if (result) *result = CVariant(m_text);
      return S_OK;
    }
    if (id == 0 && flags == DISPATCH_PROPERTYPUT) {
      if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
      CVariant text;
      // Any value is converted to text first, so a put of 42 is read back as "42".
      const HRESULT hr = VariantChangeType(args.back(), VT_BSTR, &text);
      if (Failed(hr)) return hr;
      m_text = text.Str();
      return S_OK;
    }
    if (id == 2 && flags == DISPATCH_METHOD) return args.empty() ? S_OK : DISP_E_BADPARAMCOUNT;
    return DISP_E_MEMBERNOTFOUND;
  }

 private:
  int* m_alive;
  std::u16string m_text;
};
}  // namespace

TEST(Dispatch, NamesPropertiesMethodsAndReferenceCounting) {
  int alive = 0;
  {
    CRefPtr<IDispatch> object(new CTestObject(&alive));
    EXPECT_EQ(alive, 1);
    CRefPtr<IUnknown> unknown = QueryInterfacePtr<IUnknown>(object.Get());
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(QueryInterfacePtr<IDispatch>(unknown.Get()));

    // Member names are matched regardless of case, so "TEXT", "text", "run" and "Run" all resolve.
    EXPECT_EQ(DispPutProperty(object.Get(), u"TEXT", CVariant(std::int32_t{42})), S_OK);
    CVariant value;
    EXPECT_EQ(DispGetProperty(object.Get(), u"text", &value), S_OK);
    EXPECT_TRUE(value == CVariant(u"42"));
    EXPECT_EQ(DispCall(object.Get(), u"run"), S_OK);
    const CVariant extra[] = {CVariant(true)};
    EXPECT_EQ(DispCall(object.Get(), u"Run", extra), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(DispCall(object.Get(), u"Missing"), DISP_E_UNKNOWNNAME);
    // Id 3 exists in no branch of Invoke, so it falls through to DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(object->Invoke(3, DISPATCH_METHOD, {}, nullptr), DISP_E_MEMBERNOTFOUND);
    // The pointer starts non-null so the check below shows that a refused QueryInterface clears
    // it.
    void* none = &alive;
    EXPECT_EQ(object->QueryInterface(GuidLiteral("{11111111-2222-3333-4444-555555555555}"), &none),
              E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
  }
  // Leaving the scope releases every reference, which destroys the object.
  EXPECT_EQ(alive, 0);
}
