/*
 * Turns the value cells of three spectrum classes into dB text. Each GetTableCellData override
 * picks out the cells that hold values, sends them through DBValueText and leaves the headings to
 * its base class; the two vector classes share VectorCellText for this, with their base as the
 * template argument.
 */
#include "app/model/dbfunc.h"

#include <cmath>

#include "platform/bands/gfxutil.h"

IMPLEMENT_SERIAL(CDBFunc, CQxFunc, VERSIONABLE_SCHEMA | CMElement::kSchema)
IMPLEMENT_SERIAL(CMultiDBFunc, CQxUnfixVecFunc, VERSIONABLE_SCHEMA | CMElement::kSchema)
IMPLEMENT_SERIAL(CCavityDBFunc, CQxCavityFunc, VERSIONABLE_SCHEMA | CMElement::kSchema)

namespace {

CString DBValueText(double value, unsigned precision) {
  if (IsMissingDBValue(value)) return CString("---");
  CString text;
  CGfxUtil::SciFormat(text, value, static_cast<int>(precision));
  return text;
}

// A value cell of a vector function's table: page 0, a band row and a subsystem column.
bool IsVectorValueCell(const CQxVecFunc& function, unsigned row, unsigned col, unsigned page) {
  return page == 0 && row >= 1 && row <= function.GetDataCount() && col >= 1 && col <= function.GetSubsystemCount();
}

// Value cells in dB; headings and every other cell as the vector function shows them.
template <typename Base>
CString VectorCellText(const Base& function, unsigned row, unsigned col, unsigned page, unsigned precision) {
  if (IsVectorValueCell(function, row, col, page)) return DBValueText(function.DataValue(row - 1, col - 1), precision);
  // A cell inside the table but without a value, such as one on a page after 0, stays blank.
  if (row >= 1 && col >= 1) return CString();
  // The Base:: prefix prevents a virtual call, which would come back to the override and recurse
  // without end.
  return function.Base::GetTableCellData(row, col, page, precision);
}

}  // namespace

// NaN compares unequal to everything, the marker included, so it needs its own test.
bool IsMissingDBValue(double value) { return value == kMissingDBValue || std::isnan(value); }

CString CDBFunc::GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const {
  if (row >= 1 && row <= GetDataCount() && col == 1) return DBValueText(DataValue(row - 1), precision);
  return CQxFunc::GetTableCellData(row, col, page, precision);
}

CMultiDBFunc::CMultiDBFunc(CString name, CQxSubsystemTable* table, unsigned bandCount, CMElement* parent, int id)
    : CQxUnfixVecFunc(std::move(name), table, bandCount, parent, id) {
  // 0 is a value that gets shown, so bands not yet filled must carry the marker.
  SetAllValues(kMissingDBValue);
}

CString CMultiDBFunc::GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const {
  return VectorCellText<CQxUnfixVecFunc>(*this, row, col, page, precision);
}

CString CCavityDBFunc::GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const {
  return VectorCellText<CQxCavityFunc>(*this, row, col, page, precision);
}
