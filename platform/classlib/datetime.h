/*
 * Holds one count of seconds and derives the calendar fields from it on request, so comparisons
 * work on the count alone and do not depend on the time zone.
 */
#pragma once
// CTime: a moment as seconds since 1970 (64 bits), shown in local time.
#include <ctime>

#include "platform/classlib/cstring.h"

class CTime {
 public:
  CTime() = default;
  explicit CTime(std::int64_t seconds) : m_time(seconds) {}
  CTime(int year, int month, int day, int hour, int minute, int second);

  static CTime GetCurrentTime();
  std::int64_t GetTime() const { return m_time; }

  // tm_year counts from 1900 and tm_mon from 0, so 124 reads as 2024 and 0 as January.
  int GetYear() const { return Local().tm_year + 1900; }
  int GetMonth() const { return Local().tm_mon + 1; }
  int GetDay() const { return Local().tm_mday; }
  int GetHour() const { return Local().tm_hour; }
  int GetMinute() const { return Local().tm_min; }
  int GetSecond() const { return Local().tm_sec; }

  // strftime format in local time.
  CString Format(const char* format) const;

  bool operator==(const CTime&) const = default;
  auto operator<=>(const CTime&) const = default;

 private:
  std::tm Local() const;
  std::int64_t m_time = 0;
};
