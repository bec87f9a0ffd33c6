// The date text ("Ths, 3 Mch 94!") and time text ("09:05"). The date text is
// stored in MAINT.QFD and compared with today's to decide that maintenance
// is due, so its form is a file format: Thursday is "Ths", March "Mch".
#include "term/date_time.h"

#include "pc/machine.h"

namespace {

const char* const kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Ths", "Fri", "Sat"};
const char* const kMonthNames[12] = {"Jan", "Feb", "Mch", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

PString TwoDigits(int n) {
  PString s;
  s.Append(uint8_t('0' + n / 10 % 10));
  s.Append(uint8_t('0' + n % 10));
  return s;
}

}  // namespace

PString DateText() {
  uint16_t year, month, day, dayOfWeek;
  GetDate(year, month, day, dayOfWeek);
  return kDayNames[dayOfWeek % 7] + (", " + IntStr(day)) + " " + kMonthNames[(month + 11) % 12] +
         " " + TwoDigits(year % 100) + "!";
}

PString TimeText() {
  uint16_t hour, minute, second, sec100;
  GetTime(hour, minute, second, sec100);
  return TwoDigits(hour) + ":" + TwoDigits(minute);
}
