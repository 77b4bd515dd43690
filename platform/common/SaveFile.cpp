#include "platform/common/SaveFile.h"

#include "platform/common/Error.h"

#include <QDir>
#include <QSaveFile>

namespace zelor {

QString writeErrorMessage(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось записать файл %1: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

void writeFileAtomically(const QString& path, const std::function<void(QIODevice&)>& fill) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(writeErrorMessage(path, file.errorString()));
    try {
        fill(file);
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    // A failed write cancels the file itself; commit reports it.
    if (!file.commit())
        throw Error(writeErrorMessage(path, file.errorString()));
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    writeFileAtomically(path, [&](QIODevice& file) {
        if (file.write(bytes) != bytes.size())
            throw Error(writeErrorMessage(path, file.errorString()));
    });
}

} // namespace zelor
