#pragma once
// CString: a UTF-8 byte string with the class library's interface.
// Formatting and number parsing never depend on the process locale.
#include <cstdarg>
#include <string>
#include <string_view>

#include "platform/classlib/types.h"

class CString {
 public:
  CString() = default;
  CString(const char* text) : m_text(text ? text : "") {}
  CString(const char* text, int length) : m_text(text ? std::string(text, static_cast<size_t>(length < 0 ? 0 : length)) : std::string()) {}
  CString(std::string text) : m_text(std::move(text)) {}
  CString(std::string_view text) : m_text(text) {}
  CString(char c, int repeat = 1) : m_text(static_cast<size_t>(repeat < 0 ? 0 : repeat), c) {}

  int GetLength() const { return static_cast<int>(m_text.size()); }
  bool IsEmpty() const { return m_text.empty(); }
  void Empty() { m_text.clear(); }

  operator const char*() const { return m_text.c_str(); }
  const char* GetString() const { return m_text.c_str(); }
  const std::string& str() const { return m_text; }
  std::string& str() { return m_text; }

  char GetAt(int i) const { return m_text[static_cast<size_t>(i)]; }
  void SetAt(int i, char c) { m_text[static_cast<size_t>(i)] = c; }
  char operator[](int i) const { return GetAt(i); }

  CString& operator=(const char* text) { m_text = text ? text : ""; return *this; }
  CString& operator+=(const CString& other) { m_text += other.m_text; return *this; }
  CString& operator+=(const char* text) { if (text) m_text += text; return *this; }
  CString& operator+=(char c) { m_text += c; return *this; }

  // Byte-wise, case-sensitive comparison (<0, 0, >0).
  int Compare(const char* text) const;
  // Comparison that folds ASCII letters; other bytes compare as they are.
  int CompareNoCase(const char* text) const;

  int Find(char c, int start = 0) const;
  int Find(const char* text, int start = 0) const;
  int ReverseFind(char c) const;

  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;

  CString& MakeUpper();
  CString& MakeLower();
  int Replace(const char* oldText, const char* newText);
  int Replace(char oldChar, char newChar);
  int Remove(char c);
  int Insert(int index, const char* text);
  int Delete(int index, int count = 1);
  CString& TrimLeft();
  CString& TrimRight();
  CString& Trim();

  // printf formatting in the "C" locale: a decimal point always.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);
  static CString Formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

 private:
  std::string m_text;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);
CString operator+(const CString& a, char b);

inline bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
inline bool operator==(const CString& a, const char* b) { return a.Compare(b) == 0; }
inline bool operator==(const char* a, const CString& b) { return b.Compare(a) == 0; }
inline bool operator!=(const CString& a, const CString& b) { return !(a == b); }
inline bool operator!=(const CString& a, const char* b) { return !(a == b); }
inline bool operator!=(const char* a, const CString& b) { return !(a == b); }
inline bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }

// Part index (from 0) of text, whose parts are separated by separator;
// FALSE, and dest empty, when text has fewer parts.
BOOL AfxExtractSubString(CString& dest, const char* text, int index, char separator = '\n');

// Numbers as text, independent of the locale. Only decimal notation is
// accepted: no "nan", "inf" or hexadecimal forms.
// TextToDouble/TextToInt read a leading number like atof/atoi (0 when none).
double TextToDouble(const char* text);
int TextToInt(const char* text);
// ParseDouble/ParseInt accept the whole text (surrounding blanks allowed) or fail.
bool ParseDouble(const char* text, double& value);
bool ParseInt(const char* text, int& value);
