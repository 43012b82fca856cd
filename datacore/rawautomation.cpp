/*
 * Separates the variant types whose bytes mean the same in another process from those that hold a
 * pointer, and empties the latter.
 */
#include "datacore/rawautomation.h"

namespace {

// Variant types whose value lies in the variant's own bytes.
enum : WORD {
  kVtEmpty = 0,
  kVtNull = 1,
  kVtI2 = 2,
  kVtI4 = 3,
  kVtR4 = 4,
  kVtR8 = 5,
  kVtCy = 6,
  kVtDate = 7,
  kVtError = 10,
  kVtBool = 11,
  kVtDecimal = 14,
  kVtI1 = 16,
  kVtUI1 = 17,
  kVtUI2 = 18,
  kVtUI4 = 19,
  kVtI8 = 20,
  kVtUI8 = 21,
  kVtInt = 22,
  kVtUInt = 23,
};

}  // namespace

BOOL QxIsByValueVariantType(WORD vt) {
  switch (vt) {
    case kVtEmpty: case kVtNull: case kVtI2: case kVtI4: case kVtR4: case kVtR8: case kVtCy:
    case kVtDate: case kVtError: case kVtBool: case kVtDecimal: case kVtI1: case kVtUI1:
    case kVtUI2: case kVtUI4: case kVtI8: case kVtUI8: case kVtInt: case kVtUInt:
      return TRUE;
    // A by-reference type such as 0x4003 lands here too, because the whole word is compared.
    default:
      return FALSE;
  }
}

void QxClearVariantPointers(QXVARIANT& variant) {
  if (!QxIsByValueVariantType(variant.vt)) variant = QXVARIANT{};
}
