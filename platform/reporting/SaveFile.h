#pragma once

#include <QByteArray>
#include <QString>

namespace zelor::reporting {

// Writes the whole file beside the target and renames it over, so a failure leaves the old
// file as it was. Throws Error naming the file.
void writeFileAtomically(const QString& path, const QByteArray& bytes);

// The message for a file that could not be written.
QString writeErrorMessage(const QString& path, const QString& reason);

} // namespace zelor::reporting
