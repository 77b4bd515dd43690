#include "platform/datasource/SqliteCheck.h"

#include "platform/common/Error.h"
#include "platform/common/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QStandardPaths>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>
#include <xxhash.h>

namespace zelor {

namespace {

constexpr int kHeaderSize = 100;
constexpr int kRememberedFiles = 200;

// A file that is there but damaged can only be replaced by a sound copy. The details are
// SQLite's own words, for whoever mends the file.
[[noreturn]] void damaged(const QString& path, const QString& what, const QString& details = {}) {
    throw Error(QStringLiteral("Файл базы данных «%1» повреждён: %2. Получите исправную копию "
                               "базы и запустите программу снова")
                    .arg(path, what),
                details);
}

quint32 bigEndian(const unsigned char* p, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | p[i];
    return v;
}

// The header's own rules; a file that breaks them is damaged, whatever SQLite makes of it
// (a write version it does not know would open it read-only, for one).
void checkHeader(const unsigned char* h, qint64 size, const QString& path) {
    const quint32 pageSize = bigEndian(h + 16, 2) == 1 ? 65536 : bigEndian(h + 16, 2);
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        damaged(path, QStringLiteral("в заголовке неверный размер страницы (%1)").arg(pageSize));
    if (h[18] < 1 || h[18] > 2 || h[19] < 1 || h[19] > 2)
        damaged(path, QStringLiteral("в заголовке неизвестная версия формата (%1, %2)")
                          .arg(h[18])
                          .arg(h[19]));
    if (h[20] > pageSize - 480 || h[21] != 64 || h[22] != 32 || h[23] != 32)
        damaged(path, QStringLiteral("заголовок файла SQLite испорчен (байты 20–23)"));
    const quint32 schemaFormat = bigEndian(h + 44, 4);
    const quint32 encoding = bigEndian(h + 56, 4);
    if (schemaFormat > 4 || encoding > 3)
        damaged(path, QStringLiteral("заголовок файла SQLite испорчен (формат схемы %1, "
                                     "кодировка %2)")
                          .arg(schemaFormat)
                          .arg(encoding));
    for (int i = 72; i < 92; ++i)
        if (h[i] != 0)
            damaged(path, QStringLiteral("заголовок файла SQLite испорчен (байт %1)").arg(i));
    if (size % pageSize != 0)
        damaged(path, QStringLiteral("размер файла (%1 байт) не кратен размеру страницы %2: файл "
                                     "обрезан или дописан")
                          .arg(size)
                          .arg(pageSize));
}

struct HashStateFree {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

// Adds every byte of the open file to the hash; false when it cannot be read whole.
bool hashAll(XXH3_state_t* state, int fd) {
    std::vector<char> buffer(size_t(4) << 20);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        XXH3_128bits_update(state, buffer.data(), size_t(n));
        at += n;
    }
}

// A hash of every byte of the file and of its write-ahead log, at memory speed: damage
// that leaves the file's size and times as they were (a disk's decay at rest, a copy
// restored with its times) still means a new check. Empty when the file cannot be read.
QString contentHash(int fd, const QString& path) {
    const std::unique_ptr<XXH3_state_t, HashStateFree> state(XXH3_createState());
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK || !hashAll(state.get(), fd))
        return {};
    const int wal =
        ::open(QFile::encodeName(path + QStringLiteral("-wal")).constData(), O_RDONLY | O_CLOEXEC);
    if (wal >= 0) {
        XXH3_128bits_update(state.get(), "wal", 3);
        const bool read = hashAll(state.get(), wal);
        ::close(wal);
        if (!read)
            return {};
    }
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(state.get()));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(canonical.digest), sizeof canonical.digest)
            .toHex());
}

// What tells a change of the file at a glance: its size, time and change counter, and the
// size and time of its write-ahead log, which takes a change without touching the file.
QString quickState(const struct stat& st, const unsigned char* header, const QString& path) {
    struct stat wal {};
    const bool hasWal =
        ::stat(QFile::encodeName(path + QStringLiteral("-wal")).constData(), &wal) == 0;
    return QStringLiteral("%1 %2.%3 %4 %5.%6")
        .arg(st.st_size)
        .arg(st.st_mtim.tv_sec)
        .arg(st.st_mtim.tv_nsec)
        .arg(bigEndian(header + 24, 4))
        .arg(hasWal ? wal.st_size : -1)
        .arg(hasWal ? qint64(wal.st_mtim.tv_sec) * 1000000000 + wal.st_mtim.tv_nsec : 0);
}

// The quick state as it is now, read again from the open file; empty when it cannot be read
// or when the path names another file by now.
QString quickStateNow(int fd, const QString& path) {
    struct stat st {};
    struct stat named {};
    unsigned char header[kHeaderSize] = {};
    if (::fstat(fd, &st) != 0 || ::pread(fd, header, kHeaderSize, 0) != kHeaderSize ||
        ::stat(QFile::encodeName(path).constData(), &named) != 0 || named.st_dev != st.st_dev ||
        named.st_ino != st.st_ino)
        return {};
    return quickState(st, header, path);
}

QString verdictsFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/zelor/sqlite-checks");
}

// One line per file: "device:inode<TAB>state<TAB>verdict", the verdict "ok" or a finding.
QStringList readVerdicts() {
    QFile file(verdictsFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(1 << 20)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString rememberedVerdict(const QString& identity, const QString& state) {
    for (const QString& line : readVerdicts()) {
        const QStringList parts = line.split(QLatin1Char('\t'));
        if (parts.size() == 3 && parts[0] == identity && parts[1] == state)
            return parts[2];
    }
    return {};
}

// Written beside and renamed into place: a reader sees the old list or the new one. A cache
// that cannot be written costs only a check at the next open.
void rememberVerdict(const QString& identity, const QString& state, QString verdict) {
    verdict.replace(QLatin1Char('\t'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
    QStringList lines;
    for (const QString& line : readVerdicts())
        if (!line.startsWith(identity + QLatin1Char('\t')))
            lines << line;
    lines << identity + QLatin1Char('\t') + state + QLatin1Char('\t') + verdict;
    if (lines.size() > kRememberedFiles)
        lines = lines.mid(lines.size() - kRememberedFiles);
    const QString target = verdictsFile();
    QDir().mkpath(QFileInfo(target).path());
    try {
        writeFileAtomically(target, lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    } catch (const Error&) {
    }
}

// The user's file behind db; empty for a Jet file's working copy, which lives in memory.
QString userFileOf(sqlite3* db) {
    char* vfs = nullptr;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_VFSNAME, &vfs);
    const bool inMemory = vfs && std::strncmp(vfs, "memdb", 5) == 0;
    sqlite3_free(vfs);
    const char* name = sqlite3_db_filename(db, "main");
    return name && *name && !inMemory ? QString::fromUtf8(name) : QString();
}

QString busyFailure(sqlite3* db, const QString& message) {
    const QString file = userFileOf(db);
    if (file.isEmpty())
        return QStringLiteral("рабочая копия базы данных занята другим чтением (%1)").arg(message);
    // A text for the user: the seconds as Russian writes them.
    const QString seconds = QLocale(QLocale::Russian).toString(sqliteBusyMs() / 1000.0, 'g', 3);
    return QStringLiteral("Файл базы данных «%1» занят: другая программа изменяет его и не "
                          "освободила за %2 с. Закройте программу, которая работает с этим "
                          "файлом, или дождитесь, пока она закончит, и повторите (%3)")
        .arg(file, seconds, message);
}

struct CheckProgress {
    sqlite3* db;
    const LoadProgress* progress;
    qint64 pages;
};

// The pages read so far stand for how far the check got.
int reportProgress(void* context) {
    const auto* c = static_cast<CheckProgress*>(context);
    int read = 0;
    int highest = 0;
    sqlite3_db_status(c->db, SQLITE_DBSTATUS_CACHE_MISS, &read, &highest, 0);
    (*c->progress)(qMin<qint64>(read, c->pages - 1), c->pages,
                   QStringLiteral("проверка целостности файла"));
    return 0;
}

QString quickCheck(sqlite3* db, const LoadProgress& progress, qint64 pages) {
    CheckProgress context{db, &progress, qMax<qint64>(pages, 1)};
    if (progress)
        sqlite3_progress_handler(db, 100000, reportProgress, &context);
    sqlite3_stmt* st = nullptr;
    QStringList findings;
    int rc = sqlite3_prepare_v2(db, "pragma quick_check(20)", -1, &st, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const QString row =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (row != QLatin1String("ok"))
                findings << row.simplified();
        }
    }
    const int code = sqlite3_errcode(db) & 0xff;
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    if (progress)
        progress(context.pages, context.pages, QStringLiteral("проверка целостности файла"));
    if (rc != SQLITE_DONE) {
        // These say nothing of the file's content: not remembered.
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw Error(busyFailure(db, message));
        if (code == SQLITE_NOMEM || code == SQLITE_IOERR)
            throw Error(message);
        findings << message;
    }
    QString verdict = findings.join(QStringLiteral("; "));
    if (verdict.size() > 400)
        verdict = verdict.left(400) + QStringLiteral("…");
    return verdict.isEmpty() ? QStringLiteral("ok") : verdict;
}

} // namespace

bool sqliteBusy(sqlite3* db) {
    const int code = sqlite3_errcode(db) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

QString sqliteFailure(sqlite3* db) {
    const QString message = QString::fromUtf8(sqlite3_errmsg(db));
    if (sqliteBusy(db))
        return busyFailure(db, message);
    const int code = sqlite3_errcode(db) & 0xff;
    if (code != SQLITE_CORRUPT && code != SQLITE_NOTADB)
        return message;
    const QString file = userFileOf(db);
    if (file.isEmpty())
        return QStringLiteral("рабочая копия базы данных повреждена (%1)").arg(message);
    return QStringLiteral("файл базы данных «%1» повреждён (%2). Получите исправную копию базы и "
                          "запустите программу снова")
        .arg(file, message);
}

void throwSqliteFailure(sqlite3* db, const QString& what) {
    const int code = sqlite3_errcode(db) & 0xff;
    if (sqliteBusy(db) || code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        throw Error(sqliteFailure(db));
    throw Error(QStringLiteral("%1: %2").arg(what, QString::fromUtf8(sqlite3_errmsg(db))));
}

bool hasHotJournal(const QString& path) {
    QFile journal(path + QStringLiteral("-journal"));
    char first = 0;
    // SQLite zeroes a kept journal's header once its write is done.
    if (!journal.open(QIODevice::ReadOnly) || journal.read(&first, 1) != 1 || first == 0)
        return false;
    // A write under way holds the file's RESERVED lock: its journal is live, not left.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    constexpr off_t kReservedByte = 0x40000001;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kReservedByte;
    lock.l_len = 1;
    const bool tested = ::fcntl(fd, F_GETLK, &lock) == 0;
    ::close(fd);
    return tested && lock.l_type == F_UNLCK;
}

void checkSqliteFile(sqlite3* db, const QString& path, const LoadProgress& progress,
                     bool remember) {
    struct Descriptor {
        int fd;
        ~Descriptor() {
            if (fd >= 0)
                ::close(fd);
        }
    } const file{::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    unsigned char header[kHeaderSize] = {};
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 ||
        ::pread(file.fd, header, kHeaderSize, 0) != kHeaderSize)
        damaged(path, QStringLiteral("заголовок файла SQLite не читается (файл обрезан?)"));
    checkHeader(header, st.st_size, path);

    const QString identity = QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino);
    // What the verdict is remembered by: the quick state and the content's hash. Not worth
    // reading the file whole for a verdict that is kept nowhere.
    const QString quick = remember ? quickState(st, header, path) : QString();
    const QString hash = remember ? contentHash(file.fd, path) : QString();
    const QString state = hash.isEmpty() ? QString() : quick + QLatin1Char(' ') + hash;
    QString verdict = state.isEmpty() ? QString() : rememberedVerdict(identity, state);
    if (verdict.isEmpty()) {
        const qint64 pageSize = bigEndian(header + 16, 2) == 1 ? 65536 : bigEndian(header + 16, 2);
        verdict = quickCheck(db, progress, st.st_size / pageSize);
        // Kept only for the content that was hashed: a file changed meanwhile is checked
        // again at the next open. A lasting change of the content no longer matches the hash
        // anyway, so the quick state is enough to tell a change during the check.
        if (!state.isEmpty() && quickStateNow(file.fd, path) == quick)
            rememberVerdict(identity, state, verdict);
    }
    if (verdict != QLatin1String("ok"))
        damaged(path, QStringLiteral("проверка целостности нашла ошибки в его страницах"), verdict);
}

} // namespace zelor
