/*
 * Settles which stored layout a loading class must follow, so that its Serialize can branch on the
 * number before reading any field.
 */
#include "app/model/archiveforms.h"

UINT CheckedObjectSchema(const CArchive& ar, UINT current, const char* className) {
  const UINT stored = ar.GetObjectSchema();
  if (stored == CArchive::kNoSchema) return current;
  if (stored > current) {
    const CString detail = CString::Formatted("%s of version %u, newer than this program reads (%u)", className, stored, current);
    AfxThrowArchiveException(CArchiveException::badSchema, detail);
  }
  return stored;
}
