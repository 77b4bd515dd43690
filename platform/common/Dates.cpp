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

bool parseIsoDate(const char* s, size_t n, DayNumber& out) {
    if ((n != 10 && n != 19) || s[4] != '-' || s[7] != '-')
        return false;
    bool ok = true;
    const int year = digitsAt(s, 0, 4, ok), month = digitsAt(s, 5, 2, ok),
              day = digitsAt(s, 8, 2, ok);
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
    const QDate date(year, month, day);
    if (!ok || !date.isValid())
        return false;
    out = dayNumberFromDate(date, seconds);
    return true;
}

bool parseIsoDate(QStringView s, DayNumber& out) {
    if (s.size() != 10 && s.size() != 19)
        return false;
    const QByteArray latin = s.toLatin1();
    return parseIsoDate(latin.constData(), size_t(latin.size()), out);
}

QString isoFromDayNumber(DayNumber value) {
    const QDate date = dateOfDayNumber(value);
    QString text = QStringLiteral("%1-%2-%3")
                       .arg(date.year(), 4, 10, QLatin1Char('0'))
                       .arg(date.month(), 2, 10, QLatin1Char('0'))
                       .arg(date.day(), 2, 10, QLatin1Char('0'));
    const int seconds = secondsOfDayNumber(value);
    if (seconds != 0)
        text +=
            QLatin1Char(' ') + QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss"));
    return text;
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
