/*
 * Implements searching, slicing, editing and formatting of a byte string held in a std::string,
 * plus number parsing that does not depend on the process locale. Positions count bytes, and case
 * folding and blanks cover ASCII only, so other bytes pass unchanged. The readers of doubles share
 * two steps: DecimalPrefix finds how much text is a number, then ParsePrefix converts just that
 * part. The Text functions accept trailing text and give 0 when there is no number, while the
 * Parse functions refuse both.
 */
#include "platform/classlib/cstring.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string_view>

namespace {

locale_t CLocale() {
  // Created on first use and kept for the life of the process, as threads may be using it at any
  // time.
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Switches the calling thread to the "C" locale for its lifetime.
class ScopedCLocale {
 public:
  // uselocale affects the calling thread alone and returns the locale it replaces, which the
  // destructor restores on each way out of the scope.
  ScopedCLocale() : m_previous(uselocale(CLocale())) {}
  ~ScopedCLocale() { uselocale(m_previous); }
  ScopedCLocale(const ScopedCLocale&) = delete;
  ScopedCLocale& operator=(const ScopedCLocale&) = delete;

 private:
  locale_t m_previous;
};

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at the start of text ([+-]digits[.digits][e[+-]digits]),
// 0 when there is none.
size_t DecimalPrefix(const char* text) {
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  size_t digits = 0;
  while (IsDigit(text[i])) { ++i; ++digits; }
  if (text[i] == '.') {
    ++i;
    while (IsDigit(text[i])) { ++i; ++digits; }
  }
  // Digits on either side of the point are enough: "5." and ".5" both give 2, while "." and "-"
  // give 0.
  if (digits == 0) return 0;
  if (text[i] == 'e' || text[i] == 'E') {
    // The exponent is scanned with a second index and accepted only if a digit follows, so "12e+"
    // gives 2 and the rest is left over.
    size_t j = i + 1;
    if (text[j] == '+' || text[j] == '-') ++j;
    if (IsDigit(text[j])) {
      while (IsDigit(text[j])) ++j;
      i = j;
    }
  }
  return i;
}

// Converts a prefix already checked by DecimalPrefix.
double ParsePrefix(const char* text, size_t length) {
  const char* first = text;
  // from_chars does not accept a leading plus sign.
  if (*first == '+') ++first;
  double value = 0;
  if (std::from_chars(first, text + length, value).ec == std::errc()) return value;
  // Out of range: the C library's overflow to infinity and underflow to zero.
  const std::string number(text, length);
  // The copy ends the text at the checked prefix, since strtod_l reads up to a terminator. "1e999"
  // becomes infinity here.
  return strtod_l(number.c_str(), nullptr, CLocale());
}

}  // namespace

int CString::Compare(const char* text) const { return std::strcmp(m_text.c_str(), text ? text : ""); }

int CString::CompareNoCase(const char* text) const {
  const char* a = m_text.c_str();
  const char* b = text ? text : "";
  for (;; ++a, ++b) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is signed.
    const unsigned char ca = static_cast<unsigned char>(FoldAscii(*a));
    const unsigned char cb = static_cast<unsigned char>(FoldAscii(*b));
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int CString::Find(char c, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  const size_t pos = m_text.find(c, static_cast<size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::Find(const char* text, int start) const {
  // start may equal the length here, unlike in the character search, because an empty text is
  // found at the very end.
  if (!text || start < 0 || start > GetLength()) return -1;
  const size_t pos = m_text.find(text, static_cast<size_t>(start));
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

int CString::ReverseFind(char c) const {
  const size_t pos = m_text.rfind(c);
  return pos == std::string::npos ? -1 : static_cast<int>(pos);
}

CString CString::Left(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(m_text.substr(0, static_cast<size_t>(count)));
}

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return CString(m_text.substr(m_text.size() - static_cast<size_t>(count)));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  // Clamped against what is left after first, which avoids adding first and count. On "abcdef",
  // Mid(4, 10) takes 2 bytes and gives "ef".
  count = std::clamp(count, 0, GetLength() - first);
  return CString(m_text.substr(static_cast<size_t>(first), static_cast<size_t>(count)));
}

CString& CString::MakeUpper() {
  for (char& c : m_text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return *this;
}

CString& CString::MakeLower() {
  for (char& c : m_text) c = FoldAscii(c);
  return *this;
}

int CString::Replace(const char* oldText, const char* newText) {
  if (!oldText || !*oldText) return 0;
  const std::string from(oldText);
  const std::string to(newText ? newText : "");
  int count = 0;
  std::string result;
  size_t start = 0;
  // The search runs over the original text and resumes behind each match, so inserted text is not
  // searched again. Replacing "aa" by "b" in "aaa" gives "ba" and a count of 1.
  for (size_t pos; (pos = m_text.find(from, start)) != std::string::npos; start = pos + from.size()) {
    result.append(m_text, start, pos - start);
    result += to;
    ++count;
  }
  if (count == 0) return 0;
  result.append(m_text, start, std::string::npos);
  m_text = std::move(result);
  return count;
}

int CString::Replace(char oldChar, char newChar) {
  int count = 0;
  for (char& c : m_text)
    if (c == oldChar) {
      c = newChar;
      ++count;
    }
  return count;
}

int CString::Remove(char c) {
  const size_t before = m_text.size();
  m_text.erase(std::remove(m_text.begin(), m_text.end(), c), m_text.end());
  return static_cast<int>(before - m_text.size());
}

int CString::Insert(int index, const char* text) {
  index = std::clamp(index, 0, GetLength());
  if (text) m_text.insert(static_cast<size_t>(index), text);
  return GetLength();
}

int CString::Delete(int index, int count) {
  // An index outside the text or a count below 1 changes nothing; a count that is too large stops
  // at the end.
  if (index >= 0 && index < GetLength() && count > 0)
    m_text.erase(static_cast<size_t>(index), static_cast<size_t>(std::min(count, GetLength() - index)));
  return GetLength();
}

CString& CString::TrimLeft() {
  size_t i = 0;
  while (i < m_text.size() && IsBlank(m_text[i])) ++i;
  m_text.erase(0, i);
  return *this;
}

CString& CString::TrimRight() {
  size_t n = m_text.size();
  while (n > 0 && IsBlank(m_text[n - 1])) --n;
  m_text.resize(n);
  return *this;
}

// The right end is cut first, so that TrimLeft has fewer bytes to move.
CString& CString::Trim() { return TrimRight().TrimLeft(); }

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::FormatV(const char* format, va_list args) {
  ScopedCLocale cLocale;
  char small[256];
  va_list copy;
  // vsnprintf uses up its argument list, and a long result needs a second pass, so the first pass
  // works on a copy.
  va_copy(copy, args);
  const int needed = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (needed < 0) {
    m_text.clear();
    return;
  }
  // The count leaves out the terminator: 255 characters fit in small, 256 take the second pass.
  if (static_cast<size_t>(needed) < sizeof small) {
    m_text.assign(small, static_cast<size_t>(needed));
    return;
  }
  // Formatted into a separate string, so arguments that point into this string's own text stay
  // valid until the result replaces it. The extra byte takes the terminator and is cut off again.
  std::string text(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(needed));
  m_text = std::move(text);
}

CString CString::Formatted(const char* format, ...) {
  CString result;
  va_list args;
  va_start(args, format);
  result.FormatV(format, args);
  va_end(args);
  return result;
}

CString operator+(const CString& a, const CString& b) { return CString(a.str() + b.str()); }
CString operator+(const CString& a, const char* b) { return CString(a.str() + (b ? b : "")); }
CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.str()); }
CString operator+(const CString& a, char b) { return CString(a.str() + b); }

double TextToDouble(const char* text) {
  if (!text) return 0.0;
  while (IsBlank(*text)) ++text;
  const size_t length = DecimalPrefix(text);
  return length ? ParsePrefix(text, length) : 0.0;
}

int TextToInt(const char* text) {
  if (!text) return 0;
  while (IsBlank(*text)) ++text;
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  long long value = 0;
  for (; IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - '0');
    // Stopping just past the int range keeps value from overflowing. The limit is INT_MAX + 1
    // because that magnitude is valid with a minus sign; the clamp below settles the rest.
    if (value > INT_MAX + 1LL) break;
  }
  if (text[0] == '-') value = -value;
  return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

bool ParseDouble(const char* text, double& value) {
  if (!text) return false;
  while (IsBlank(*text)) ++text;
  const size_t length = DecimalPrefix(text);
  if (length == 0) return false;
  // Only blanks may follow the number: "1.5 " is accepted and "1.5x" refused. value is written
  // after this check, so a failure leaves it as it was.
  for (const char* rest = text + length; *rest; ++rest)
    if (!IsBlank(*rest)) return false;
  value = ParsePrefix(text, length);
  return true;
}

bool ParseInt(const char* text, int& value) {
  if (!text) return false;
  while (IsBlank(*text)) ++text;
  size_t i = 0;
  if (text[i] == '+' || text[i] == '-') ++i;
  if (!IsDigit(text[i])) return false;
  long long result = 0;
  for (; IsDigit(text[i]); ++i) {
    result = result * 10 + (text[i] - '0');
    if (result > INT_MAX + 1LL) return false;
  }
  for (const char* rest = text + i; *rest; ++rest)
    if (!IsBlank(*rest)) return false;
  if (text[0] == '-') result = -result;
  // The loop lets 2147483648 through for the sake of the negative case; without a minus sign it is
  // refused here.
  if (result < INT_MIN || result > INT_MAX) return false;
  value = static_cast<int>(result);
  return true;
}

BOOL AfxExtractSubString(CString& dest, const char* text, int index, char separator) {
  dest.Empty();
  if (index < 0) return FALSE;
  const std::string_view all(text ? text : "");
  size_t start = 0;
  // Each pass moves start behind the next separator; running out of separators means there is no
  // such part.
  for (int part = 0; part < index; ++part) {
    start = all.find(separator, start);
    if (start == std::string_view::npos) return FALSE;
    ++start;
  }
  // For "a;b;c" and index 1, start is 2 and the next separator is at 3, which gives "b". In the
  // last part find returns npos, and substr cuts the oversized length at the end. An empty part
  // still counts as found.
  dest = CString(std::string(all.substr(start, all.find(separator, start) - start)));
  return TRUE;
}
