/*
 * Turns calendar fields into seconds since 1970 and back through the C library, in the process's
 * local time zone.
 */
#include "platform/classlib/datetime.h"

CTime::CTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  parts.tm_sec = second;
  // Minus one lets mktime work out whether summer time applies on that date.
  parts.tm_isdst = -1;
  m_time = static_cast<std::int64_t>(std::mktime(&parts));
}

CTime CTime::GetCurrentTime() { return CTime(static_cast<std::int64_t>(std::time(nullptr))); }

std::tm CTime::Local() const {
  const std::time_t t = static_cast<std::time_t>(m_time);
  std::tm parts{};
  localtime_r(&t, &parts);
  return parts;
}

CString CTime::Format(const char* format) const {
  const std::tm parts = Local();
  char text[256];
  const size_t n = std::strftime(text, sizeof text, format, &parts);
  // strftime returns 0 when the text does not fit, which gives an empty string.
  return CString(text, static_cast<int>(n));
}
