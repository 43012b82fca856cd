/*
 * Builds the message of an exception once, in its constructor, from the cause and whatever detail
 * the thrower gives. The text helpers run before the base class is constructed, so CException
 * receives a finished text and what() has nothing left to format. The AfxThrow functions wrap
 * construction and throw in one call.
 */
#include "platform/classlib/exceptions.h"

#include <cstring>

namespace {

const char* ArchiveCauseText(CArchiveException::Cause cause) {
  switch (cause) {
    case CArchiveException::none: return "No error.";
    case CArchiveException::generic: return "The archive is not in the expected format.";
    case CArchiveException::readOnly: return "Tried to write into an archive opened for loading.";
    case CArchiveException::endOfFile: return "Unexpected end of file.";
    case CArchiveException::writeOnly: return "Tried to read from an archive opened for storing.";
    case CArchiveException::badIndex: return "Invalid object reference in the file.";
    case CArchiveException::badClass: return "Unexpected object class in the file.";
    case CArchiveException::badSchema: return "Object version in the file is not supported.";
  }
  // Reached only by a value outside the enumeration.
  return "Archive error.";
}

CString FileErrorText(CFileException::Cause cause, int osError, const CString& fileName) {
  CString text;
  // A system error number gives readable text from strerror; with 0 there is none, so the numeric
  // cause is shown instead.
  if (osError != 0)
    text.Format("File error on \"%s\": %s.", fileName.GetString(), std::strerror(osError));
  else
    text.Format("File error %d on \"%s\".", static_cast<int>(cause), fileName.GetString());
  return text;
}

CString ArchiveText(CArchiveException::Cause cause, const char* detail) {
  CString text(ArchiveCauseText(cause));
  // badClass with detail "CShape" gives "Unexpected object class in the file. (CShape)". A null or
  // empty detail adds nothing.
  if (detail && *detail) text += CString(" (") + detail + ")";
  return text;
}

}  // namespace

CArchiveException::CArchiveException(Cause cause, const char* detail)
    : CException(ArchiveText(cause, detail)), m_cause(cause) {}

CFileException::CFileException(Cause cause, int osError, const CString& fileName)
    : CException(FileErrorText(cause, osError, fileName)), m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

void AfxThrowArchiveException(CArchiveException::Cause cause, const char* detail) { throw CArchiveException(cause, detail); }
void AfxThrowFileException(CFileException::Cause cause, int osError, const CString& fileName) {
  throw CFileException(cause, osError, fileName);
}
void AfxThrowMemoryException() { throw CMemoryException(); }
void AfxThrowUserException() { throw CUserException(); }
