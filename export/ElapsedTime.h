#pragma once

#include <QString>
#include <QTime>
#include <functional>

namespace zelor {

// The time of day now; the window's clock, replaced in tests.
using TimeOfDayClock = std::function<QTime()>;
QTime systemTimeOfDay();

// "Время выполнения -> " and the time since the start, counted across midnight, in the
// long time format with the hour unpadded (0:00:07).
QString elapsedCaption(const QTime& start, const QTime& now);

} // namespace zelor
