#include "platform/dbase/HandOverTables.h"

#include "platform/common/Error.h"
#include "platform/common/FileCalls.h"
#include "platform/common/Settings.h"
#include "platform/dbase/DbfFile.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zelor::dbase {

namespace {

// A certificate number as a whole number: 15 digits stay exact when read as floating point.
constexpr int kNumberWidth = 15;
// Small integers, -32768 to 32767.
constexpr int kSmallWidth = 6;

FieldSpec character(const char* name, int width) {
    return {QLatin1String(name), FieldKind::Character, width, 0};
}
FieldSpec numeric(const char* name, int width) {
    return {QLatin1String(name), FieldKind::Numeric, width, 0};
}
FieldSpec date(const char* name) {
    return {QLatin1String(name), FieldKind::Date, 8, 0};
}

char typeOf(FieldKind kind) {
    switch (kind) {
    case FieldKind::Character:
        return 'C';
    case FieldKind::Numeric:
        return 'N';
    case FieldKind::Date:
        return 'D';
    case FieldKind::Logical:
        return 'L';
    case FieldKind::Other:
        break;
    }
    return '\0';
}

} // namespace

QString handOverTableName(HandOverTable table) {
    return table == HandOverTable::ErrorList ? QStringLiteral("smert.dbf")
                                             : QStringLiteral("smert1.DBF");
}

QList<FieldSpec> handOverFields(HandOverTable table) {
    QList<FieldSpec> fields = {
        numeric("NOMAKT", kNumberWidth),
        character("FAMR", 35),
        character("NAMER", 35),
        character("OTCHR", 35),
        numeric("POL", kSmallWidth),
        date("DATAR"),
        character("DIAG1", 200),
        character("DIAG2", 200),
        character("DIAG3", 200),
        character("DIAG4", 200),
        date("DATARO"),
        numeric("VOZR", kSmallWidth),
        character("TOWND", 80),
        character("MESTHMS", 60),
        character("NUMHM", 15),
        character("NUMKM", 4),
        character("NUMFM", 9),
        date("DATEREG"),
    };
    if (table == HandOverTable::AllRecords)
        fields += {numeric("PRIZ", kSmallWidth), character("TERR", 60), character("LPU", 200)};
    return fields;
}

QString plotDLocation() {
    const QString configured = setting(QStringLiteral("PLOT_D"), QString());
    const QString dir = configured.isEmpty() ? QStringLiteral("plot_d") : configured;
    return QDir::cleanPath(QDir::current().absoluteFilePath(dir));
}

QString tablePath(const QString& name) {
    return QDir(plotDLocation()).filePath(name);
}

void openHandOverTable(DbfTable& table, HandOverTable which) {
    const QString dir = plotDLocation();
    if (!QFileInfo(dir).isDir())
        throw Error(QStringLiteral("Папка plot_d с таблицами dBase не найдена: %1 (её задаёт "
                                   "переменная окружения PLOT_D или ключ PLOT_D в %2)")
                        .arg(dir, settingsFilePath()));
    table.open(QDir(dir).filePath(handOverTableName(which)));
    table.checkFields(handOverFields(which));
}

void createTable(const QString& path, const QList<FieldSpec>& fields, unsigned char languageDriver,
                 const QDate& date) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    auto fail = [&](const QString& why) {
        throw Error(QStringLiteral("Таблица %1: не удаётся создать файл %2 (%3)")
                        .arg(name, info.absoluteFilePath(), why));
    };
    std::vector<detail::FieldLayout> layout;
    for (const FieldSpec& f : fields) {
        const char type = typeOf(f.kind);
        // One byte of width, as the tables are read back.
        if (type == '\0' || f.width <= 0 || f.width > 0xFF)
            fail(QStringLiteral("поле %1").arg(f.name));
        layout.push_back({f.name, type, f.width, type == 'C' ? 0 : f.decimals, 0});
    }
    QByteArray temp =
        QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + name) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        fail(detail::systemErrorText(errno));
    auto cleanUp = [&] {
        ::unlink(temp.constData());
        ::close(fd);
    };

    const QByteArray bytes = detail::newTable(layout, languageDriver, date);
    QString error;
    if (::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size())
        error = detail::systemErrorText(errno != 0 ? errno : ENOSPC);
    else if (::fchmod(fd, 0644) != 0 && !filecalls::isRefusal(errno))
        error = detail::systemErrorText(errno);
    else if (::fsync(fd) != 0 && !filecalls::isRefusal(errno))
        error = detail::systemErrorText(errno);
    if (!error.isEmpty()) {
        cleanUp();
        fail(error);
    }

    // A table that someone holds open is not replaced under them.
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    const int existing = ::open(target.constData(), O_RDONLY | O_CLOEXEC);
    if (existing >= 0 && filecalls::lock(existing, LOCK_EX | LOCK_NB) != 0 &&
        !filecalls::isRefusal(errno)) {
        ::close(existing);
        cleanUp();
        throw Error(QStringLiteral("Таблица %1 занята: её уже открыла другая программа или "
                                   "другое окно (%2)")
                        .arg(name, info.absoluteFilePath()));
    }
    // Where the file system does not rename over a file, the old one goes first.
    bool renamed = filecalls::renameOver(temp.constData(), target.constData()) == 0;
    if (!renamed && existing >= 0 && ::unlink(target.constData()) == 0)
        renamed = ::rename(temp.constData(), target.constData()) == 0;
    const int renameError = errno;
    if (existing >= 0)
        ::close(existing);
    if (!renamed) {
        cleanUp();
        fail(detail::systemErrorText(renameError));
    }
    ::close(fd);
}

void createEmptyHandOverTables(const QString& dir, const QDate& date) {
    if (!QDir().mkpath(dir))
        throw Error(QStringLiteral("Не удаётся создать папку %1").arg(dir));
    for (HandOverTable table : {HandOverTable::ErrorList, HandOverTable::AllRecords})
        createTable(QDir(dir).filePath(handOverTableName(table)), handOverFields(table), 0xC9,
                    date);
}

} // namespace zelor::dbase
