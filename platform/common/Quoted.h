#pragma once

#include <QString>
#include <QStringView>

namespace zelor {

// Data from a file shown in a message. Characters a reader cannot see or that would change
// how the message reads (NUL and other control characters, direction marks, unpaired
// surrogates, non-characters) are written as \xHH or \uHHHH; nothing is dropped. A very
// long value is shortened in the middle, with the number of characters left out.
QString printable(QStringView data);

// The same in the program's quotation marks: «data».
QString quoted(QStringView data);

} // namespace zelor
