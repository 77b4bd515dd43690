#include "export/PreviousExports.h"

#include "platform/common/Error.h"
#include "platform/common/FileCalls.h"
#include "platform/common/Settings.h"
#include "platform/dbase/DbfTable.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace zelor {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A copy that keeps the file's time; written beside and renamed, so a copy is whole or absent.
void copyFile(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    const QByteArray temp = target + ".part";
    int in = ::open(source.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw Error(systemError(errno));
    struct stat st {};
    ::fstat(in, &st);
    const int out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        throw Error(systemError(error));
    }
    int error = filecalls::copyBytes(in, out, st.st_size);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (error == 0 && ::futimens(out, times) != 0)
        error = errno;
    // A file system that does not sync a file has written it as far as it can.
    if (error == 0 && ::fsync(out) != 0 && !filecalls::isRefusal(errno))
        error = errno;
    ::close(in);
    if (::close(out) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        throw Error(systemError(error));
    }
}

// A folder per hand-over, named so that names sort by time.
const QRegularExpression& folderPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}(-\\d+)?$"));
    return pattern;
}

QStringList folders(const QDir& dir) {
    QStringList names;
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (folderPattern().match(name).hasMatch())
            names << name;
    return names;
}

// The number after the time: "…_12-00-00" is the first of its second, "…_12-00-00-2" the next.
int numberOf(const QString& folder) {
    return folder.size() > 19 ? folder.mid(20).toInt() : 1;
}

qint64 folderBytes(const QDir& folder) {
    qint64 bytes = 0;
    for (const QFileInfo& file : folder.entryInfoList(QDir::Files | QDir::Hidden))
        bytes += file.size();
    return bytes;
}

} // namespace

QString previousExportsDirectory() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/zelor/previous-exports"));
}

QString keepPreviousExport(const QList<dbase::DbfTable*>& tables) {
    QList<dbase::DbfTable*> kept;
    QDateTime newest;
    for (dbase::DbfTable* t : tables) {
        if (t->recordCount() == 0)
            continue;
        t->flush();
        kept << t;
        newest = std::max(newest, QFileInfo(t->path()).lastModified());
    }
    if (kept.isEmpty())
        return {};

    const QString root = previousExportsDirectory();
    auto fail = [&](const QString& what, const QString& why) {
        throw Error(QStringLiteral("Не удаётся сохранить копию прежней выгрузки (%1) в папке %2: "
                                   "%3. Таблицы не очищены; освободите место на диске или "
                                   "исправьте права на эту папку и повторите.")
                        .arg(what, root, why));
    };
    if (!QDir().mkpath(root))
        fail(root, QStringLiteral("папку нельзя создать"));
    const QString stamp = newest.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    // After the highest number of that second, never a freed one: a pruned older name taken
    // again would sort first and be pruned at once.
    int last = 0;
    for (const QString& existing : folders(QDir(root)))
        if (existing.left(19) == stamp)
            last = std::max(last, numberOf(existing));
    QString name = last == 0 ? stamp : stamp + QLatin1Char('-') + QString::number(last + 1);
    const QString folder = QDir(root).filePath(name);
    if (!QDir().mkpath(folder))
        fail(folder, QStringLiteral("папку нельзя создать"));
    for (dbase::DbfTable* t : kept) {
        const QString target = QDir(folder).filePath(t->tableName());
        // An emptying puts a new file in the table's place, so a second name of the old file
        // is a copy that costs nothing; across file systems the bytes are copied.
        if (filecalls::hardLink(QFile::encodeName(t->path()).constData(),
                                QFile::encodeName(target).constData()) == 0)
            continue;
        try {
            copyFile(t->path(), target);
        } catch (const Error& e) {
            QDir(folder).removeRecursively();
            fail(t->tableName(), e.message());
        }
    }
    prunePreviousExports(root, previousExportsBudget());
    return folder;
}

qint64 previousExportsBudget() {
    bool ok = false;
    const double megabytes =
        setting(QStringLiteral("ZELOR_PREVIOUS_EXPORTS_MB"), QString()).toDouble(&ok);
    if (ok && megabytes >= 0)
        return qint64(std::min(megabytes, 1e12) * 1024 * 1024); // 1e12 MB: no limit
    qint64 budget = qint64(4) << 30;
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(previousExportsDirectory()).constData(), &disk) == 0)
        budget = std::min(budget, qint64(disk.f_bavail) * qint64(disk.f_frsize) / 10);
    return budget;
}

void prunePreviousExports(const QString& root, qint64 budget) {
    const QDir dir(root);
    QStringList names = folders(dir);
    // Newest first: by the time, then by the number.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.left(19) != b.left(19) ? a.left(19) > b.left(19) : numberOf(a) > numberOf(b);
    });
    qint64 total = 0;
    bool keep = true;
    for (qsizetype i = 0; i < names.size(); ++i) {
        QDir folder(dir.filePath(names[i]));
        if (keep && i > 0) {
            const qint64 bytes = folderBytes(folder);
            keep = i < kPreviousExportsKept && total + bytes <= budget;
            total += bytes;
        } else if (i == 0) {
            total = folderBytes(folder);
        }
        if (!keep)
            folder.removeRecursively();
    }
}

} // namespace zelor
