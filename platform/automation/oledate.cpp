/*
 * Converts between calendar parts and the day-count dates of Automation by way of a whole day
 * number counted from 1970-01-01. Both directions refuse anything outside the years 100 to 9999
 * and then leave the output untouched. COleDateTime keeps only the raw date and a status, and
 * works its parts out anew on each request.
 */
#include "platform/automation/oledate.h"

#include <cmath>

namespace {

constexpr long long kDayOfDate0 = -25569;  // 1899-12-30 counted from 1970-01-01
constexpr double kMinDate = -657434.0;     // 0100-01-01
constexpr double kMaxDate = 2958466.0;     // 10000-01-01
constexpr long long kSecondsPerDay = 86400;

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day last: 1970-01-01 becomes year 1969, day
  // 306, and the sum 719468 cancels to 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, DateParts& parts) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  parts.year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (m <= 2));
  parts.month = static_cast<int>(m);
  parts.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

}  // namespace

BOOL DateFromParts(const DateParts& p, DATE* date) {
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > DaysInMonth(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
      p.second < 0 || p.second > 59)
    return FALSE;
  const long long day = DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kDayOfDate0;
  // Before day 0 the time is subtracted: 1899-12-29 06:00 is day -1 and 0.25, stored as -1.25.
  const double time = static_cast<double>(p.hour * 3600 + p.minute * 60 + p.second) / kSecondsPerDay;
  *date = day >= 0 ? static_cast<double>(day) + time : static_cast<double>(day) - time;
  return TRUE;
}

BOOL PartsFromDate(DATE date, DateParts* parts) {
  // The lower limit is a day below kMinDate because 0100-01-01 18:00 is -657434.75. The negated
  // form also refuses NaN.
  if (!(date > kMinDate - 1.0 && date < kMaxDate)) return FALSE;
  const double whole = std::trunc(date);
  long long day = static_cast<long long>(whole);
  long long seconds = std::llround(std::fabs(date - whole) * kSecondsPerDay);
  // Rounding can reach 86400 seconds; the carry goes forward even for negative days, as their time
  // of day runs forward too.
  if (seconds >= kSecondsPerDay) {
    seconds -= kSecondsPerDay;
    ++day;
  }
  DateParts result{};
  CivilFromDays(day + kDayOfDate0, result);
  // Catches the last half second of 9999, which rounds up into year 10000.
  if (result.year < 100 || result.year > 9999) return FALSE;
  result.hour = static_cast<int>(seconds / 3600);
  result.minute = static_cast<int>(seconds / 60 % 60);
  result.second = static_cast<int>(seconds % 60);
  *parts = result;
  return TRUE;
}

COleDateTime::COleDateTime(DATE date) : m_dt(date) {
  DateParts parts;
  if (!PartsFromDate(date, &parts)) m_status = invalid;
}

COleDateTime::COleDateTime(int year, int month, int day, int hour, int minute, int second) {
  if (!DateFromParts({year, month, day, hour, minute, second}, &m_dt)) m_status = invalid;
}

COleDateTime::COleDateTime(const CTime& time)
    : COleDateTime(time.GetYear(), time.GetMonth(), time.GetDay(), time.GetHour(), time.GetMinute(),
                   time.GetSecond()) {}

int COleDateTime::Part(int DateParts::*field) const {
  // m_dt is public and can change after m_status was set, so its range is tested again here.
  DateParts parts;
  return m_status == valid && PartsFromDate(m_dt, &parts) ? parts.*field : -1;
}
