#include "export/ElapsedTime.h"

#include "platform/common/Dates.h"

namespace zelor {

QTime systemTimeOfDay() {
    return QTime::currentTime();
}

QString elapsedCaption(const QTime& start, const QTime& now) {
    constexpr int kDay = 24 * 60 * 60 * 1000;
    int elapsed = start.msecsTo(now);
    if (elapsed < 0)
        elapsed += kDay;
    // The clock shows a duration: "0:00:07", not a padded hour of the day.
    QString format = longTimeFormat();
    if (format.startsWith(QLatin1String("HH")))
        format.remove(0, 1);
    return QStringLiteral("Время выполнения -> ") + QTime(0, 0).addMSecs(elapsed).toString(format);
}

} // namespace zelor
