// Wall-clock instants for the virtual clock, which reads its epoch as UTC.
#pragma once

#include <cstdint>
#include <ctime>

// Microseconds since 1970 of a UTC date and time.
inline int64_t UtcUs(int year, int month, int day, int hour = 0, int minute = 0) {
  tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return int64_t(timegm(&t)) * 1000000;
}
