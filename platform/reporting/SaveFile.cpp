#include "platform/reporting/SaveFile.h"

#include "platform/common/Error.h"

#include <QDir>
#include <QSaveFile>

namespace zelor::reporting {

QString writeErrorMessage(const QString& path, const QString& reason) {
    return QStringLiteral("Не удалось записать файл %1: %2")
        .arg(QDir::toNativeSeparators(path), reason);
}

void writeFileAtomically(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw Error(writeErrorMessage(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw Error(writeErrorMessage(path, reason));
    }
    if (!file.commit())
        throw Error(writeErrorMessage(path, file.errorString()));
}

} // namespace zelor::reporting
