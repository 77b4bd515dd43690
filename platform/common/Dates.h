#pragma once

#include <QDate>
#include <QString>
#include <QStringView>

namespace zelor {

// Dates are day numbers counted from 1899-12-30 with the time of day as the fraction;
// before day zero the whole part is negative and the fraction still counts forward
// (-1.75 is 1899-12-29 18:00). An empty date is 0.
using DayNumber = double;

DayNumber dayNumberFromDate(const QDate& date, int secondsOfDay = 0);
QDate dateOfDayNumber(DayNumber value);
int secondsOfDayNumber(DayNumber value);

// The digits of a date as the program stores them: "YYYY-MM-DD" in the database, "YYYYMMDD"
// in a dBase date field. Read and written in place, without making texts: a load or an
// export handles one per record and field.
enum class DateDigits { Iso, Compact };
inline constexpr size_t dateDigitsSize(DateDigits form) {
    return form == DateDigits::Iso ? 10 : 8;
}
// The date at s (dateDigitsSize(form) bytes); false for anything but ASCII digits (and the
// dashes) or a day the calendar does not have.
bool readDateDigits(const char* s, DateDigits form, QDate& out);
// Writes the date's digits at out; false, writing nothing, for a year outside 1 to 9999.
bool writeDateDigits(const QDate& date, DateDigits form, char* out);

// ISO text as stored in the database: "YYYY-MM-DD" or "YYYY-MM-DD HH:MM:SS".
// Returns false when the text is not such a date.
bool parseIsoDate(QStringView text, DayNumber& out);
// The same on the stored UTF-8 bytes, without making a text first.
bool parseIsoDate(const char* utf8, size_t size, DayNumber& out);
// Writes the ISO text of the value at out (room for kIsoDateTimeSize): the date, and the
// time of day when it has one. Returns its length, or 0 for a year outside 1 to 9999.
inline constexpr size_t kIsoDateTimeSize = 19;
size_t writeIsoDate(DayNumber value, char* out);
QString isoFromDayNumber(DayNumber value);

// The system's short date format with a four-digit year (dd.MM.yyyy under a Russian locale).
QString shortDateFormat();
// Overrides the format for the whole process (the CLI uses dd.MM.yyyy whatever the locale).
void setShortDateFormat(const QString& format);
QString longTimeFormat();

// Date text in the short format (with the time of day when it has one), as a date field
// reads as text. Empty text for 0.
QString dateText(DayNumber value);
QString shortDateText(const QDate& date);

// Converts a text in the short date format; throws Error naming the text when it is no date.
DayNumber parseShortDate(const QString& text);
bool tryParseShortDate(const QString& text, DayNumber& out);

} // namespace zelor
