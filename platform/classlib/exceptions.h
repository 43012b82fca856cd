#pragma once
// The class library's exceptions, thrown and caught by value
// (catch (CArchiveException& e)).
#include <exception>

#include "platform/classlib/cstring.h"

class CException : public std::exception {
 public:
  const char* what() const noexcept override { return m_text.GetString(); }
  const CString& GetErrorMessage() const { return m_text; }

  // Set once the error has been shown to the user, so that callers further
  // up do not show it again.
  bool m_reported = false;

 protected:
  explicit CException(CString text) : m_text(std::move(text)) {}

 private:
  CString m_text;
};

class CArchiveException : public CException {
 public:
  enum Cause { none, generic, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
  explicit CArchiveException(Cause cause, const char* detail = nullptr);
  Cause m_cause;
};

class CFileException : public CException {
 public:
  enum Cause { none, generic, fileNotFound, badPath, tooManyOpenFiles, accessDenied, invalidFile,
               removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation, lockViolation,
               diskFull, endOfFile };
  CFileException(Cause cause, int osError, const CString& fileName);
  Cause m_cause;
  int m_lOsError;
  CString m_strFileName;
};

class CMemoryException : public CException {
 public:
  CMemoryException() : CException("Out of memory.") {}
};

// Thrown after the user has already been told what went wrong.
class CUserException : public CException {
 public:
  CUserException() : CException("Operation cancelled.") {}
};

[[noreturn]] void AfxThrowArchiveException(CArchiveException::Cause cause, const char* detail = nullptr);
[[noreturn]] void AfxThrowFileException(CFileException::Cause cause, int osError, const CString& fileName);
[[noreturn]] void AfxThrowMemoryException();
[[noreturn]] void AfxThrowUserException();
