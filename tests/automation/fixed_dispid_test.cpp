// Members with fixed DISPIDs (a published object model's ids): found by id
// and by name, before and beside the positional ids of other members.
#include <gtest/gtest.h>

#include "tests/automation/served_objects.h"

namespace {

class CFixedIds : public CCmdTarget {
  DECLARE_DISPATCH_MAP()
 public:
  CFixedIds() { EnableAutomation(); }
  LONG GetCount() { return 3; }
  // The doubled result tells this member apart from Extra, which would return 5 for the same id.
  LONG Twice(LONG v) { return 2 * v; }
  LONG Plain() { return 11; }
  LONG m_value = 0;
  LONG GetValue(LONG) { return m_value; }
  // Packs both arguments into one field, so a swap shows: index 2 and value 7 store 2007, swapped
  // they would store 7002.
  void SetValue(LONG i, LONG v) { m_value = i * 1000 + v; }
};

// Plain must stay the first entry, because the test expects it at position 1 of this map.
BEGIN_DISPATCH_MAP(CFixedIds, CCmdTarget)
  DISP_FUNCTION(CFixedIds, "Plain", Plain, VT_I4, VTS_NONE)
  DISP_PROPERTY_EX_ID(CFixedIds, "Count", 0x76, GetCount, SetNotSupported, VT_I4)
  DISP_FUNCTION_ID(CFixedIds, "Twice", 0x1, Twice, VT_I4, VTS_I4)
  DISP_PROPERTY_PARAM_ID(CFixedIds, "Item", 0xAA, GetValue, SetValue, VT_I4, VTS_I4)
END_DISPATCH_MAP()

class CFixedIdsDerived : public CFixedIds {
  DECLARE_DISPATCH_MAP()
 public:
  LONG Extra() { return 5; }
};

BEGIN_DISPATCH_MAP(CFixedIdsDerived, CFixedIds)
  DISP_FUNCTION(CFixedIdsDerived, "Extra", Extra, VT_I4, VTS_NONE)
END_DISPATCH_MAP()

HRESULT InvokeId(IDispatch* d, DISPID id, WORD flags, Args& args, VARIANT* result) {
  VariantInit(result);
  return d->Invoke(id, IID_NULL, 0, flags, args.Get(flags == DISPATCH_PROPERTYPUT), result, nullptr, nullptr);
}

TEST(FixedDispIds, FoundByIdAndByNameBesidePositionalIds) {
  auto* object = new CFixedIdsDerived;
  // FALSE adds no reference, so d owns the one from creation and the final Release ends the
  // object; m_value must be read before that.
  IDispatch* d = object->GetIDispatch(FALSE);
  EXPECT_EQ(IdOf(d, "count"), 0x76);
  EXPECT_EQ(IdOf(d, "Twice"), 0x1);
  EXPECT_EQ(IdOf(d, "Item"), 0xAA);
  // The first number is the one-based position in a map, the second how many maps above the most
  // derived one it lies.
  EXPECT_EQ(IdOf(d, "Plain"), MakeDispId(1, 1));
  EXPECT_EQ(IdOf(d, "Extra"), MakeDispId(1, 0));

  VARIANT r;
  Args none;
  ASSERT_EQ(InvokeId(d, 0x76, DISPATCH_PROPERTYGET, none, &r), S_OK);
  EXPECT_EQ(r.lVal, 3);
  Args two;
  two.I4(21);
  // The fixed id 1 wins over the position 1 of the derived map.
  ASSERT_EQ(InvokeId(d, 0x1, DISPATCH_METHOD, two, &r), S_OK);
  EXPECT_EQ(r.lVal, 42);
  Args put;
  // Index first, new value last: Args stores them reversed, which puts the 7 where the named put
  // argument belongs.
  put.I4(2).I4(7);
  ASSERT_EQ(InvokeId(d, 0xAA, DISPATCH_PROPERTYPUT, put, &r), S_OK);
  EXPECT_EQ(object->m_value, 2007);
  Args plain;
  ASSERT_EQ(InvokeId(d, MakeDispId(1, 1), DISPATCH_METHOD, plain, &r), S_OK);
  EXPECT_EQ(r.lVal, 11);
  Args none2;
  EXPECT_EQ(InvokeId(d, 0x77, DISPATCH_METHOD, none2, &r), DISP_E_MEMBERNOTFOUND);
  d->Release();
}

}  // namespace
