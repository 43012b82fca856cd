#pragma once
// Automation dates (DATE: days since 1899-12-30 midnight, the fraction the
// time of day, for days before that date counted away from zero) and the
// class library's date-time class over them.
#include "platform/automation/oletypes.h"
#include "platform/classlib/datetime.h"

struct DateParts {
  int year, month, day, hour, minute, second;
};

// The date of the parts; FALSE when a part is out of range (years 100 to 9999).
BOOL DateFromParts(const DateParts& parts, DATE* date);
// The parts of a date, rounded to the nearest second; FALSE out of range.
BOOL PartsFromDate(DATE date, DateParts* parts);

class COleDateTime {
 public:
  enum DateTimeStatus { valid = 0, invalid = 1 };

  COleDateTime() = default;
  COleDateTime(DATE date);
  COleDateTime(int year, int month, int day, int hour, int minute, int second);
  // The moment in local time.
  explicit COleDateTime(const CTime& time);

  DateTimeStatus GetStatus() const { return m_status; }
  operator DATE() const { return m_dt; }

  // The parts of a valid date; -1 for an invalid one.
  int GetYear() const { return Part(&DateParts::year); }
  int GetMonth() const { return Part(&DateParts::month); }
  int GetDay() const { return Part(&DateParts::day); }
  int GetHour() const { return Part(&DateParts::hour); }
  int GetMinute() const { return Part(&DateParts::minute); }
  int GetSecond() const { return Part(&DateParts::second); }

  DATE m_dt = 0.0;

 private:
  int Part(int DateParts::*field) const;
  DateTimeStatus m_status = valid;
};
