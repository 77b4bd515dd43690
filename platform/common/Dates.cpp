#include "platform/common/Dates.h"

#include "platform/common/Error.h"
#include "platform/common/Quoted.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTime>
#include <cmath>

namespace zelor {

namespace {

const qint64 kDayZeroJulian = QDate(1899, 12, 30).toJulianDay();

QString& formatOverride() {
    static QString format;
    return format;
}

// ASCII digits at s[at..at+count); ok turns false on anything else.
int digitsAt(const char* s, int at, int count, bool& ok) {
    int v = 0;
    for (int i = at; i < at + count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            ok = false;
            return 0;
        }
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// The count digits of v at out, with leading zeros.
void putDigits(char* out, int count, int v) {
    for (int i = count - 1; i >= 0; --i, v /= 10)
        out[i] = char('0' + v % 10);
}

} // namespace

DayNumber dayNumberFromDate(const QDate& date, int secondsOfDay) {
    const double day = static_cast<double>(date.toJulianDay() - kDayZeroJulian);
    const double frac = secondsOfDay / 86400.0;
    return day >= 0 ? day + frac : day - frac;
}

QDate dateOfDayNumber(DayNumber value) {
    return QDate::fromJulianDay(kDayZeroJulian + static_cast<qint64>(std::trunc(value)));
}

int secondsOfDayNumber(DayNumber value) {
    const double frac = std::fabs(value - std::trunc(value));
    int seconds = static_cast<int>(std::lround(frac * 86400.0));
    return seconds >= 86400 ? 86399 : seconds;
}

bool readDateDigits(const char* s, DateDigits form, QDate& out) {
    const bool iso = form == DateDigits::Iso;
    if (iso && (s[4] != '-' || s[7] != '-'))
        return false;
    bool ok = true;
    const int year = digitsAt(s, 0, 4, ok), month = digitsAt(s, iso ? 5 : 4, 2, ok),
              day = digitsAt(s, iso ? 8 : 6, 2, ok);
    if (!ok)
        return false;
    out = QDate(year, month, day);
    return out.isValid();
}

bool writeDateDigits(const QDate& date, DateDigits form, char* out) {
    int year = 0, month = 0, day = 0;
    date.getDate(&year, &month, &day);
    if (!date.isValid() || year < 1 || year > 9999)
        return false;
    const bool iso = form == DateDigits::Iso;
    putDigits(out, 4, year);
    if (iso)
        out[4] = out[7] = '-';
    putDigits(out + (iso ? 5 : 4), 2, month);
    putDigits(out + (iso ? 8 : 6), 2, day);
    return true;
}

bool parseIsoDate(const char* s, size_t n, DayNumber& out) {
    if (n != 10 && n != 19)
        return false;
    QDate date;
    if (!readDateDigits(s, DateDigits::Iso, date))
        return false;
    bool ok = true;
    int seconds = 0;
    if (n == 19) {
        if ((s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':')
            return false;
        const int h = digitsAt(s, 11, 2, ok), m = digitsAt(s, 14, 2, ok),
                  sec = digitsAt(s, 17, 2, ok);
        if (!ok || h > 23 || m > 59 || sec > 59)
            return false;
        seconds = h * 3600 + m * 60 + sec;
    }
    out = dayNumberFromDate(date, seconds);
    return true;
}

bool parseIsoDate(QStringView s, DayNumber& out) {
    if (s.size() != 10 && s.size() != 19)
        return false;
    const QByteArray latin = s.toLatin1();
    return parseIsoDate(latin.constData(), size_t(latin.size()), out);
}

size_t writeIsoDate(DayNumber value, char* out) {
    if (!writeDateDigits(dateOfDayNumber(value), DateDigits::Iso, out))
        return 0;
    const int seconds = secondsOfDayNumber(value);
    if (seconds == 0)
        return 10;
    out[10] = ' ';
    putDigits(out + 11, 2, seconds / 3600);
    out[13] = ':';
    putDigits(out + 14, 2, seconds / 60 % 60);
    out[16] = ':';
    putDigits(out + 17, 2, seconds % 60);
    return kIsoDateTimeSize;
}

QString isoFromDayNumber(DayNumber value) {
    char text[kIsoDateTimeSize];
    return QString::fromLatin1(text, qsizetype(writeIsoDate(value, text)));
}

QString shortDateFormat() {
    if (!formatOverride().isEmpty())
        return formatOverride();
    // The system's format does not change while the program runs; asking the locale for
    // it per date is a real cost over a million records.
    static const QString system = [] {
        QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
        // A four-digit year always: the period edits and every stored text use it.
        if (!format.contains(QLatin1String("yyyy")))
            format.replace(QRegularExpression(QStringLiteral("y+")), QStringLiteral("yyyy"));
        return format;
    }();
    return system;
}

void setShortDateFormat(const QString& format) {
    formatOverride() = format;
}

QString longTimeFormat() {
    static const QString system = [] {
        QString format = QLocale::system().timeFormat(QLocale::LongFormat);
        // Qt's long format carries a time zone; the program's clock never does.
        format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
        return format.trimmed().isEmpty() ? QStringLiteral("H:mm:ss") : format.trimmed();
    }();
    return system;
}

QString shortDateText(const QDate& date) {
    return date.toString(shortDateFormat());
}

QString dateText(DayNumber value) {
    if (value == 0)
        return {};
    QString text = shortDateText(dateOfDayNumber(value));
    const int seconds = secondsOfDayNumber(value);
    if (seconds != 0)
        text += QLatin1Char(' ') + QTime(0, 0).addSecs(seconds).toString(longTimeFormat());
    return text;
}

bool tryParseShortDate(const QString& text, DayNumber& out) {
    const QDate date = QDate::fromString(text.trimmed(), shortDateFormat());
    if (!date.isValid())
        return false;
    out = dayNumberFromDate(date);
    return true;
}

DayNumber parseShortDate(const QString& text) {
    DayNumber value = 0;
    if (!tryParseShortDate(text, value))
        throw Error(QStringLiteral("%1 — неправильная дата").arg(quoted(text)));
    return value;
}

} // namespace zelor
