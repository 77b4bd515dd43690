#include "platform/common/Dates.h"

#include "platform/common/Error.h"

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

int twoDigits(QStringView s, qsizetype at, bool& ok) {
    if (at + 2 > s.size() || !s[at].isDigit() || !s[at + 1].isDigit()) {
        ok = false;
        return 0;
    }
    return (s[at].unicode() - '0') * 10 + (s[at + 1].unicode() - '0');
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

bool parseIsoDate(QStringView s, DayNumber& out) {
    if (s.size() != 10 && s.size() != 19)
        return false;
    bool ok = true;
    for (int i = 0; i < 4; ++i)
        ok = ok && s[i].isDigit();
    if (!ok || s[4] != u'-' || s[7] != u'-')
        return false;
    const int year = s.left(4).toInt();
    const int month = twoDigits(s, 5, ok);
    const int day = twoDigits(s, 8, ok);
    int seconds = 0;
    if (s.size() == 19) {
        if (s[10] != u' ' && s[10] != u'T')
            return false;
        if (s[13] != u':' || s[16] != u':')
            return false;
        const int h = twoDigits(s, 11, ok), m = twoDigits(s, 14, ok), sec = twoDigits(s, 17, ok);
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
        throw Error(QStringLiteral("«%1» — неправильная дата").arg(text));
    return value;
}

} // namespace zelor
