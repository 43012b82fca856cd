#pragma once
// Spectra in dB in which a band may have no value: the data core's spectrum,
// unfixed vector function and cavity function, whose table views show a
// missing value as "---" and every other value in scientific notation (0
// included). Everything else is their base class's.
#include "datacore/func.h"
#include "datacore/vecfunc.h"

// The value that marks a band without a value; a value that is not a number
// counts as missing too.
constexpr double kMissingDBValue = -307.0;
bool IsMissingDBValue(double value);

class CDBFunc : public CQxFunc {
  DECLARE_SERIAL(CDBFunc)
 public:
  CDBFunc() = default;

  CString GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const override;
};

class CMultiDBFunc : public CQxUnfixVecFunc {
  DECLARE_SERIAL(CMultiDBFunc)
 public:
  CMultiDBFunc() = default;
  // Owns the table; every value starts missing.
  CMultiDBFunc(CString name, CQxSubsystemTable* table, unsigned bandCount, CMElement* parent, int id);

  CString GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const override;
};

class CCavityDBFunc : public CQxCavityFunc {
  DECLARE_SERIAL(CCavityDBFunc)
 public:
  CCavityDBFunc() = default;

  CString GetTableCellData(unsigned row, unsigned col, unsigned page, unsigned precision) const override;
};
