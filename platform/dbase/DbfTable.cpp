#include "platform/dbase/DbfTable.h"

#include "platform/common/Dates.h"
#include "platform/common/Error.h"
#include "platform/common/FileCalls.h"
#include "platform/common/Quoted.h"
#include "platform/dbase/CodePage.h"
#include "platform/dbase/DbfFile.h"

#include <QDir>
#include <QFileInfo>
#include <QtDebug>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zelor::dbase {

using detail::systemErrorText;

namespace {

constexpr int kOpenAttempts = 5;
// Appended rows are written a block at a time, then the header's count.
constexpr int kBlockBytes = 1 << 20;

bool isRoomError(int error) {
    return error == ENOSPC || error == EDQUOT;
}

FieldKind kindOfType(char type) {
    switch (type) {
    case 'C':
        return FieldKind::Character;
    case 'N':
    case 'F':
        return FieldKind::Numeric;
    case 'D':
        return FieldKind::Date;
    case 'L':
        return FieldKind::Logical;
    default:
        return FieldKind::Other;
    }
}

// A lock the file system does not do is no lock: the table is used without it.
bool lockOrNone(int fd, int operation, int& error) {
    if (filecalls::lock(fd, operation) == 0)
        return true;
    error = errno;
    return filecalls::isRefusal(error);
}

// A file system that does not sync a file (a refusal) has written it as far as it can.
int syncFile(int fd) {
    if (::fsync(fd) == 0 || filecalls::isRefusal(errno))
        return 0;
    return errno;
}

int linkCount(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? int(st.st_nlink) : 1;
}

void syncDirectory(const QString& dir) {
    const int dirFd =
        ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// Puts the file `from` (open as fromFd) in the place of `to` where the file system does not
// rename over a file: the old name goes first, then the new file takes it, renamed, linked
// or, where even that is refused, copied into a new file of that name. Returns the
// descriptor of the file now named `to`, locked as fromFd was, or -1 with errno set. `left`
// says that `to` is gone and `from` is kept, the only file of the table then.
int replaceByName(const QByteArray& from, int fromFd, const QByteArray& to, bool& left) {
    left = false;
    struct stat st {};
    if (::fstat(fromFd, &st) != 0 || ::unlink(to.constData()) != 0)
        return -1;
    if (::rename(from.constData(), to.constData()) == 0)
        return fromFd;
    const int out =
        ::open(to.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
    int error = out < 0 ? errno : 0;
    if (error == 0 && ::lseek(fromFd, 0, SEEK_SET) != 0)
        error = errno;
    if (error == 0)
        error = filecalls::copyBytes(fromFd, out, st.st_size);
    if (error == 0)
        error = syncFile(out);
    int lockError = 0;
    if (error == 0 && !lockOrNone(out, LOCK_EX | LOCK_NB, lockError))
        error = lockError;
    if (error == 0) {
        ::unlink(from.constData());
        ::close(fromFd);
        return out;
    }
    // The copy cut short goes; without room for it the new file may still take the name as
    // a second name, and otherwise it stays where it is, for the user to rename.
    if (out >= 0) {
        ::close(out);
        ::unlink(to.constData());
    }
    if (filecalls::hardLink(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return fromFd;
    }
    left = true;
    errno = error;
    return -1;
}

bool isBlank(const char* p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != ' ' && p[i] != '\0')
            return false;
    return true;
}

// A plain decimal number: optional sign, digits, optional point (or comma) and digits.
struct Number {
    bool negative = false;
    QByteArray whole;    // without leading zeros; empty for 0
    QByteArray fraction; // as written
};

bool parseNumber(QByteArrayView text, Number& out) {
    qsizetype i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        out.negative = text[i++] == '-';
    const qsizetype wholeStart = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i;
    const QByteArrayView whole = text.sliced(wholeStart, i - wholeStart);
    QByteArrayView fraction;
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        const qsizetype fractionStart = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        fraction = text.sliced(fractionStart, i - fractionStart);
    }
    if (i != text.size() || (whole.isEmpty() && fraction.isEmpty()))
        return false;
    qsizetype zeros = 0;
    while (zeros < whole.size() && whole[zeros] == '0')
        ++zeros;
    out.whole = whole.sliced(zeros).toByteArray();
    out.fraction = fraction.toByteArray();
    return true;
}

bool fractionIsZero(const QByteArray& fraction) {
    for (char c : fraction)
        if (c != '0')
            return false;
    return true;
}

// The text a numeric field stores for a number with the given decimals; extra decimals are
// rounded half away from zero on the digits themselves, so "2.345" gives "2.35".
QByteArray fieldDigits(const Number& n, int decimals) {
    QByteArray digits = n.whole + n.fraction.left(decimals);
    digits.append(decimals - std::min<int>(decimals, static_cast<int>(n.fraction.size())), '0');
    if (n.fraction.size() > decimals && n.fraction[decimals] >= '5') {
        qsizetype i = digits.size() - 1;
        for (; i >= 0 && digits[i] == '9'; --i)
            digits[i] = '0';
        if (i >= 0)
            digits[i] = static_cast<char>(digits[i] + 1);
        else
            digits.prepend('1');
    }
    digits = digits.rightJustified(decimals + 1, '0');
    qsizetype lead = 0;
    while (lead < digits.size() - decimals - 1 && digits[lead] == '0')
        ++lead;
    digits.remove(0, lead);
    if (decimals > 0)
        digits.insert(digits.size() - decimals, '.');
    bool zero = true;
    for (char c : digits)
        zero = zero && (c == '0' || c == '.');
    return n.negative && !zero ? '-' + digits : digits;
}

// The number a numeric field holds; throws when another program stored something else.
// `table` names the table and its row, made only for the message.
template <typename Where>
Number storedNumber(const Where& table, const FieldSpec& f, const QByteArray& text) {
    Number number;
    if (!parseNumber(text, number))
        throw Error(QStringLiteral("Таблица %1: в поле %2 записано %3, это не число")
                        .arg(table(), f.name, quoted(QString::fromLatin1(text))));
    return number;
}

template <typename Where>
qint64 integerOf(const Where& table, const FieldSpec& f, const QByteArray& text,
                 const Number& number) {
    if (fractionIsZero(number.fraction)) {
        qint64 value = 0;
        const QByteArray& whole = number.whole;
        const auto result =
            std::from_chars(whole.constData(), whole.constData() + whole.size(), value);
        if (whole.isEmpty() || result.ec == std::errc())
            return number.negative ? -value : value;
    }
    const double value = QByteArray(text).replace(',', '.').toDouble();
    if (std::fabs(value) >= 9.2e18)
        throw Error(QStringLiteral("Таблица %1: число %2 в поле %3 слишком велико")
                        .arg(table(), QString::fromLatin1(text), f.name));
    return qRound64(value);
}

QByteArray doubleDigits(double value, int decimals) {
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    QByteArray text(buffer, result.ptr - buffer);
    // "-0" and "-0.00" are 0.
    if (text.startsWith('-')) {
        bool zero = true;
        for (char c : text.sliced(1))
            zero = zero && (c == '0' || c == '.');
        if (zero)
            text.remove(0, 1);
    }
    return text;
}

} // namespace

QString fieldKindName(FieldKind kind) {
    switch (kind) {
    case FieldKind::Character:
        return QStringLiteral("символьное");
    case FieldKind::Numeric:
        return QStringLiteral("числовое");
    case FieldKind::Date:
        return QStringLiteral("дата");
    case FieldKind::Logical:
        return QStringLiteral("логическое");
    case FieldKind::Other:
        break;
    }
    return QStringLiteral("другого типа");
}

DbfTable::DbfTable() = default;

DbfTable::~DbfTable() {
    try {
        close();
    } catch (const Error& e) {
        qWarning().noquote() << e.message();
    }
}

bool DbfTable::makeKey(QStringView name, Key& key) {
    key = Key{};
    if (name.isEmpty() || name.size() > 16)
        return false;
    unsigned char bytes[16] = {};
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = name[i].unicode();
        if (c == 0 || c >= 0x80)
            return false;
        if (c >= 'a' && c <= 'z')
            c = static_cast<char16_t>(c - 'a' + 'A');
        bytes[i] = static_cast<unsigned char>(c);
    }
    std::memcpy(&key.low, bytes, 8);
    std::memcpy(&key.high, bytes + 8, 8);
    return true;
}

bool DbfTable::isOpen() const {
    return m_file != nullptr;
}

void DbfTable::fail(const QString& message) const {
    throw Error(message);
}

void DbfTable::open(const QString& path, Mode mode) {
    close();
    const QFileInfo info(path);
    m_path = info.absoluteFilePath();
    m_name = info.fileName();
    m_mode = mode;
    const QByteArray native = QFile::encodeName(m_path);
    const bool write = mode == Mode::ReadWrite;

    // The lock belongs to the file we opened; another program may have replaced the name
    // (an emptying renames a new file over the old one) between our open and our lock.
    int fd = -1;
    for (int attempt = 0; attempt < kOpenAttempts && fd < 0; ++attempt) {
        fd = ::open(native.constData(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == ENOENT)
                fail(QStringLiteral("Таблица %1 не найдена: %2").arg(m_name, m_path));
            fail(QStringLiteral("Таблица %1: не удаётся открыть файл %2 (%3)")
                     .arg(m_name, m_path, systemErrorText(error)));
        }
        int error = 0;
        if (!lockOrNone(fd, (write ? LOCK_EX : LOCK_SH) | LOCK_NB, error)) {
            ::close(fd);
            if (error == EWOULDBLOCK)
                fail(QStringLiteral("Таблица %1 занята: её уже открыла другая программа или "
                                    "другое окно (%2)")
                         .arg(m_name, m_path));
            fail(QStringLiteral("Таблица %1: не удаётся заблокировать файл %2 (%3)")
                     .arg(m_name, m_path, systemErrorText(error)));
        }
        struct stat opened {
        }, named{};
        if (::fstat(fd, &opened) != 0 || ::stat(native.constData(), &named) != 0 ||
            opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
            ::close(fd);
            fd = -1;
            continue;
        }
        if (!S_ISREG(opened.st_mode)) {
            ::close(fd);
            fail(QStringLiteral("Таблица %1: %2 — не файл").arg(m_name, m_path));
        }
    }
    if (fd < 0)
        fail(QStringLiteral("Таблица %1: файл %2 всё время заменяет другая программа")
                 .arg(m_name, m_path));
    m_lockFd = fd;
    try {
        if (write)
            repairTail();
        openFile();
    } catch (...) {
        m_file.reset();
        ::close(m_lockFd);
        m_lockFd = -1;
        throw;
    }
}

// Rows after the header's count are what a killed process had not finished: they go.
void DbfTable::repairTail() {
    char head[12];
    struct stat st {};
    if (::pread(m_lockFd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head) ||
        ::fstat(m_lockFd, &st) != 0)
        return;
    const auto* b = reinterpret_cast<const unsigned char*>(head);
    const qint64 count = b[4] | b[5] << 8 | b[6] << 16 | qint64(b[7]) << 24;
    const int headerLength = b[8] | b[9] << 8;
    const int recordLength = b[10] | b[11] << 8;
    if (headerLength <= detail::kHeaderBytes || recordLength <= 0)
        return;
    const qint64 end = headerLength + count * recordLength;
    if (static_cast<qint64>(st.st_size) <= end + 1)
        return;
    if (::ftruncate(m_lockFd, end) != 0 || ::pwrite(m_lockFd, "\x1A", 1, end) != 1)
        fail(QStringLiteral("Таблица %1: не удаётся отрезать недописанные строки после %2 "
                            "записанных в файле %3 (%4)")
                 .arg(m_name)
                 .arg(count)
                 .arg(m_path, systemErrorText(errno)));
}

void DbfTable::openFile() {
    auto file = std::make_unique<detail::TableFile>(m_lockFd);
    const QString damaged =
        QStringLiteral("Таблица %1 повреждена или это не таблица dBase: %2").arg(m_name, m_path);
    int error = 0;
    QByteArray header(detail::kHeaderBytes, '\0');
    if (!file->read(0, header.data(), header.size(), error))
        fail(damaged);
    // dBase 7 has longer field descriptors.
    if ((header[0] & 0x07) == 0x04)
        fail(QStringLiteral("Таблица %1: файл формата dBase 7 не поддерживается, нужен dBase "
                            "III или IV (%2)")
                 .arg(m_name, m_path));
    const int headerLength = detail::headerLengthOf(header.constData());
    if (headerLength > header.size()) {
        header.resize(headerLength);
        if (!file->read(0, header.data(), header.size(), error))
            fail(damaged);
    }
    detail::TableLayout layout;
    const QString why = detail::readLayout(header, layout);
    if (!why.isEmpty())
        fail(damaged + QStringLiteral(" (%1)").arg(why));
    m_languageDriver = layout.languageDriver;
    m_codePage = CodePage::forLanguageDriver(m_languageDriver);
    if (m_codePage == nullptr)
        fail(QStringLiteral("Таблица %1: неизвестная кодовая страница (байт драйвера языка "
                            "0x%2); поддерживаются 0xC9 (1251), 0x65 и 0x26 (866)")
                 .arg(m_name)
                 .arg(m_languageDriver, 2, 16, QLatin1Char('0')));
    m_headerLength = layout.headerLength;
    m_recordLength = layout.recordLength;
    struct stat st {};
    ::fstat(m_lockFd, &st);
    // Every row the header counts must be there: a table is never read or written past its
    // end, nor grown after rows that are not.
    if (static_cast<qint64>(st.st_size) <
        m_headerLength + static_cast<qint64>(layout.rows) * m_recordLength)
        fail(damaged + QStringLiteral(" (файл короче, чем записано в его заголовке)"));
    const int blockRows = std::max(1, kBlockBytes / m_recordLength);
    if (layout.rows > quint32(INT_MAX - blockRows))
        fail(damaged +
             QStringLiteral(" (в заголовке %1 строк, больше, чем может быть)").arg(layout.rows));

    m_fields.clear();
    m_layout.clear();
    for (const detail::FieldLayout& f : layout.fields) {
        Slot slot;
        slot.spec = FieldSpec{f.name, kindOfType(f.type), f.width, f.decimals};
        slot.offset = f.offset;
        makeKey(slot.spec.name, slot.key);
        m_fields.append(slot.spec);
        m_layout.push_back(slot);
    }
    if (m_mode == Mode::ReadWrite)
        m_changed = QDate::currentDate();
    m_file = std::move(file);
    m_rewritten = false;
    m_count = int(layout.rows);
    m_blockRows = blockRows;
    m_block = std::make_unique<char[]>(static_cast<size_t>(m_blockRows) * m_recordLength + 1);
    m_pendingRows = 0;
    m_buffer = QByteArray(m_recordLength, ' ');
    m_state = State::Browse;
    first();
}

// The header's date and count after rows were rewritten in place.
void DbfTable::writeHeaderCount() {
    char head[7];
    detail::putDateAndCount(head, m_changed, quint32(m_count));
    int error = 0;
    if (!m_file->write(1, head, sizeof head, error))
        fail(QStringLiteral("Таблица %1: ошибка записи в файл %2 (%3)")
                 .arg(m_name, m_path, systemErrorText(error)));
    m_rewritten = false;
}

void DbfTable::closeFile() {
    if (m_file && m_rewritten)
        writeHeaderCount();
    m_file.reset();
    m_rewritten = false;
}

void DbfTable::close() {
    if (m_file == nullptr && m_lockFd < 0)
        return;
    m_state = State::Browse;
    QString error;
    try {
        if (m_file != nullptr)
            flushAppends();
    } catch (const Error& e) {
        error = e.message();
    }
    try {
        closeFile();
    } catch (const Error& e) {
        if (error.isEmpty())
            error = e.message();
    }
    m_file.reset();
    ::close(m_lockFd);
    m_lockFd = -1;
    m_row = -1;
    m_bof = m_eof = true;
    m_pendingRows = 0;
    if (!error.isEmpty())
        fail(error);
}

// The block goes to the end of the file, then the header counts it: a process killed between
// the two leaves the rows before, which is what the header says.
void DbfTable::flushAppends() {
    if (m_pendingRows == 0)
        return;
    const int rows = m_pendingRows;
    m_pendingRows = 0;
    const qint64 at = m_headerLength + static_cast<qint64>(m_count) * m_recordLength;
    const qint64 bytes = static_cast<qint64>(rows) * m_recordLength;
    m_block[static_cast<size_t>(bytes)] = detail::kEndMarker;
    int error = 0;
    bool ok = m_file->write(at, m_block.get(), bytes + 1, error);
    if (ok) {
        char head[7];
        detail::putDateAndCount(head, m_changed, static_cast<quint32>(m_count + rows));
        ok = m_file->write(1, head, sizeof head, error);
    }
    if (!ok)
        failWrite(systemErrorText(error), error, rows);
    m_count += rows;
}

// After a failed block the file is cut back to the rows its header counts.
void DbfTable::failWrite(const QString& reason, int error, int rows) {
    const qint64 end = m_headerLength + static_cast<qint64>(m_count) * m_recordLength;
    int ignored = 0;
    m_file->resize(end, ignored);
    [[maybe_unused]] const ssize_t marker = ::pwrite(m_lockFd, "\x1A", 1, end);
    if (isRoomError(error))
        fail(QStringLiteral("Таблица %1: на диске нет места (%2). В таблице остались первые %3 "
                            "строк, ещё %4 не записаны. Освободите место на диске и повторите "
                            "выгрузку.")
                 .arg(m_name, m_path)
                 .arg(m_count)
                 .arg(rows));
    fail(QStringLiteral("Таблица %1: ошибка записи в файл %2 (%3). В таблице остались первые %4 "
                        "строк.")
             .arg(m_name, m_path, reason)
             .arg(m_count));
}

// A row of the file written again where it is; after the last row its end marker, as the
// file had or should have it.
void DbfTable::writeRow(int row) {
    const qint64 at = m_headerLength + static_cast<qint64>(row) * m_recordLength;
    QByteArray bytes = m_buffer;
    if (row == m_count - 1)
        bytes.append(detail::kEndMarker);
    int error = 0;
    m_rewritten = true;
    if (!m_file->write(at, bytes.constData(), bytes.size(), error))
        fail(QStringLiteral("Таблица %1: не удаётся записать строку %2 (%3)")
                 .arg(m_name)
                 .arg(row + 1)
                 .arg(systemErrorText(error)));
}

void DbfTable::requireOpen() const {
    if (m_file == nullptr)
        fail(m_name.isEmpty() ? QStringLiteral("Таблица dBase не открыта")
                              : QStringLiteral("Таблица %1 не открыта").arg(m_name));
}

void DbfTable::requireWritable() const {
    requireOpen();
    if (m_mode != Mode::ReadWrite)
        fail(QStringLiteral("Таблица %1 открыта только для чтения").arg(m_name));
}

QStringList DbfTable::fieldNames() const {
    QStringList names;
    for (const FieldSpec& f : m_fields)
        names.append(f.name);
    return names;
}

DbfTable::Field DbfTable::findField(const QString& name) const {
    Key key;
    if (!makeKey(name, key))
        return {};
    for (size_t i = 0; i < m_layout.size(); ++i)
        if (m_layout[i].key == key)
            return Field{static_cast<int>(i)};
    return {};
}

DbfTable::Field DbfTable::field(const QString& name) const {
    requireOpen();
    const Field f = findField(name);
    if (!f)
        fail(QStringLiteral("Таблица %1: нет поля %2").arg(m_name, name));
    return f;
}

void DbfTable::checkFields(const QList<FieldSpec>& expected) const {
    requireOpen();
    for (const FieldSpec& want : expected) {
        const FieldSpec& have = spec(field(want.name));
        if (have.kind != want.kind)
            fail(QStringLiteral("Таблица %1: поле %2 %3, а должно быть %4")
                     .arg(m_name, have.name, fieldKindName(have.kind), fieldKindName(want.kind)));
    }
}

const DbfTable::Slot& DbfTable::slot(Field f) const {
    requireOpen();
    if (f.index < 0 || static_cast<size_t>(f.index) >= m_layout.size())
        fail(QStringLiteral("Таблица %1: нет поля с номером %2").arg(m_name).arg(f.index + 1));
    return m_layout[static_cast<size_t>(f.index)];
}

DbfTable::Slot& DbfTable::slotForWrite(Field f) {
    requireWritable();
    Slot& s = const_cast<Slot&>(slot(f));
    if (m_state == State::Browse) {
        if (m_row < 0)
            fail(QStringLiteral("Таблица %1: нет текущей строки, чтобы записать поле %2")
                     .arg(m_name, s.spec.name));
        m_state = State::Edit;
    }
    return s;
}

QString DbfTable::place() const {
    if (m_row < 0)
        return m_name;
    return QStringLiteral("%1, строка %2").arg(m_name).arg(m_row + 1);
}

void DbfTable::wrongKind(const Slot& f, FieldKind wanted) const {
    fail(QStringLiteral("Таблица %1: поле %2 %3, а не %4")
             .arg(m_name, f.spec.name, fieldKindName(f.spec.kind), fieldKindName(wanted)));
}

void DbfTable::blankBuffer() {
    m_buffer.fill(' ');
}

void DbfTable::loadRow(int row) {
    if (row >= m_count) {
        std::memcpy(m_buffer.data(),
                    m_block.get() + static_cast<size_t>(row - m_count) * m_recordLength,
                    static_cast<size_t>(m_recordLength));
        m_row = row;
        return;
    }
    int error = 0;
    if (!m_file->read(m_headerLength + static_cast<qint64>(row) * m_recordLength, m_buffer.data(),
                      m_recordLength, error))
        fail(QStringLiteral("Таблица %1: не удаётся прочитать строку %2 (%3)")
                 .arg(m_name)
                 .arg(row + 1)
                 .arg(systemErrorText(error)));
    m_row = row;
}

// A table reached through a symbolic link is replaced where it lies, keeping the link.
QString DbfTable::filePath() const {
    const QString canonical = QFileInfo(m_path).canonicalFilePath();
    return canonical.isEmpty() ? m_path : canonical;
}

// A hidden file beside the table with its header and no rows, owned and locked like it; the
// new file is locked before its name is used, so nobody else gets hold of it. Returns the
// descriptor, or -1 with errorCode set.
int DbfTable::writeEmptyBeside(QByteArray& temp, int& errorCode) const {
    QByteArray content(m_headerLength, '\0');
    struct stat old {};
    if (::pread(m_lockFd, content.data(), static_cast<size_t>(m_headerLength), 0) !=
            m_headerLength ||
        ::fstat(m_lockFd, &old) != 0) {
        errorCode = errno != 0 ? errno : EIO;
        return -1;
    }
    detail::putDateAndCount(content.data() + 1, QDate::currentDate(), 0);
    content.append(detail::kEndMarker);

    const QFileInfo targetInfo(filePath());
    temp = QFile::encodeName(targetInfo.absolutePath() + QStringLiteral("/.") +
                             targetInfo.fileName()) +
           ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        errorCode = errno;
        return -1;
    }
    // Owner and mode as the old file's where the file system keeps them.
    [[maybe_unused]] const int owner = ::fchown(fd, old.st_uid, old.st_gid);
    [[maybe_unused]] const int mode = ::fchmod(fd, old.st_mode & 07777);
    const auto size = static_cast<size_t>(content.size());
    auto writeContent = [&]() -> ssize_t {
        if (const int injected = detail::probeWrite(0, content.size())) {
            errno = injected;
            return -1;
        }
        return ::write(fd, content.constData(), size);
    };
    ssize_t written = 0;
    errorCode = 0;
    int lockError = 0;
    if (!lockOrNone(fd, LOCK_EX | LOCK_NB, lockError))
        errorCode = lockError;
    else if ((written = writeContent()) < 0)
        errorCode = errno;
    else if (static_cast<size_t>(written) != size)
        errorCode = ENOSPC;
    else
        errorCode = syncFile(fd);
    if (errorCode != 0) {
        ::unlink(temp.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

void DbfTable::empty() {
    requireWritable();
    m_state = State::Browse;
    m_pendingRows = 0;
    const QString target = filePath();
    const QByteArray targetName = QFile::encodeName(target);
    m_file.reset();
    m_rewritten = false;

    QByteArray temp;
    int errorCode = 0;
    int fd = writeEmptyBeside(temp, errorCode);
    bool renamed = fd >= 0 && filecalls::renameOver(temp.constData(), targetName.constData()) == 0;
    if (fd >= 0 && !renamed) {
        errorCode = errno;
        // A file system that does not rename over a file: the file is cut where it lies,
        // or, when a kept copy of the previous export shares it, the name is given to the
        // new file.
        QString error;
        if (linkCount(m_lockFd) <= 1 && cutInPlace(error)) {
            ::unlink(temp.constData());
            ::close(fd);
            openFile();
            return;
        }
        bool left = false;
        const int replaced = replaceByName(temp, fd, targetName, left);
        if (replaced >= 0) {
            fd = replaced;
            renamed = true;
            errorCode = 0;
        } else {
            errorCode = errno;
            ::close(fd);
            if (left) {
                // The old file's name is gone: the new empty table is the table now.
                close();
                fail(QStringLiteral("Таблица %1: не удаётся очистить файл %2 (%3). Пустая "
                                    "таблица осталась в файле %4: переименуйте его в %2, "
                                    "прежде чем работать с таблицей.")
                         .arg(m_name, target, systemErrorText(errorCode), QFile::decodeName(temp)));
            }
            ::unlink(temp.constData());
        }
    }
    if (errorCode != 0) {
        QString error = systemErrorText(errorCode);
        // Without room for the new file the old one is cut where it lies.
        if (isRoomError(errorCode) && cutInPlace(error)) {
            openFile();
            return;
        }
        openFile();
        if (isRoomError(errorCode))
            fail(QStringLiteral("Таблица %1: на диске нет места, чтобы очистить файл %2 (%3). "
                                "Освободите место на диске и повторите.")
                     .arg(m_name, m_path, error));
        fail(QStringLiteral("Таблица %1: не удаётся очистить файл %2 (%3)")
                 .arg(m_name, m_path, error));
    }
    syncDirectory(QFileInfo(target).absolutePath());
    ::close(m_lockFd);
    m_lockFd = fd;
    openFile();
}

void DbfTable::createBeside(const DbfTable& model) {
    model.requireWritable();
    close();
    QByteArray temp;
    int errorCode = 0;
    const int fd = model.writeEmptyBeside(temp, errorCode);
    if (fd < 0 && isRoomError(errorCode))
        fail(QStringLiteral("Таблица %1: на диске нет места для нового файла в папке %2. "
                            "Освободите место на диске и повторите выгрузку.")
                 .arg(model.m_name, QFileInfo(model.m_path).absolutePath()));
    if (fd < 0)
        fail(QStringLiteral("Таблица %1: не удаётся создать рядом с ней новый файл в папке %2 (%3)")
                 .arg(model.m_name, QFileInfo(model.m_path).absolutePath(),
                      systemErrorText(errorCode)));
    m_path = QFile::decodeName(temp);
    m_name = model.m_name;
    m_mode = Mode::ReadWrite;
    m_lockFd = fd;
    try {
        openFile();
    } catch (...) {
        ::unlink(temp.constData());
        ::close(m_lockFd);
        m_lockFd = -1;
        throw;
    }
}

void DbfTable::moveOver(DbfTable& target) {
    requireWritable();
    target.requireWritable();
    flush();
    const QString to = target.filePath();
    const QByteArray toName = QFile::encodeName(to);
    const QByteArray from = QFile::encodeName(m_path);
    closeFile();
    if (filecalls::renameOver(from.constData(), toName.constData()) != 0) {
        const int error = errno;
        // A file system that does not rename over a file: the rows are written into the
        // target where it lies, or, when a kept copy of the previous export shares it, the
        // name is given to this file.
        QString why = systemErrorText(error);
        bool moved = false;
        if (linkCount(target.m_lockFd) <= 1) {
            moved = target.replaceInPlace(from, why);
            if (moved)
                ::unlink(from.constData());
        } else {
            bool left = false;
            const int fd = replaceByName(from, m_lockFd, toName, left);
            if (fd >= 0) {
                moved = true;
                m_lockFd = fd;
            } else if (left) {
                // The target's name is gone: this file holds the only rows of the table now.
                why = systemErrorText(errno);
                close();
                // The target's file has no name left; what its closing says is of no use.
                try {
                    target.close();
                } catch (const Error&) {
                }
                fail(QStringLiteral("Таблица %1: не удаётся поставить новый файл на место %2 "
                                    "(%3). Новые строки таблицы остались в файле %4: "
                                    "переименуйте его в %2, прежде чем работать с таблицей.")
                         .arg(m_name, to, why, m_path));
            } else {
                why = systemErrorText(errno);
            }
        }
        if (!moved) {
            // The new file is of no use beside the target: it goes.
            close();
            ::unlink(from.constData());
            fail(QStringLiteral("Таблица %1: не удаётся поставить новый файл на место %2 (%3)")
                     .arg(m_name, to, why));
        }
    }
    syncDirectory(QFileInfo(to).absolutePath());
    close();
    target.close();
}

// The rows of the table file `from` (of this table's header) written over this table's:
// first the header says there are no rows, then the rows go after it, then it counts them,
// so the file is a valid table at every step.
bool DbfTable::replaceInPlace(const QByteArray& from, QString& error) {
    flush();
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        error = systemErrorText(errno);
        return false;
    }
    struct stat st {};
    char head[detail::kHeaderBytes];
    const bool read = ::fstat(in, &st) == 0 &&
                      ::pread(in, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
                      detail::headerLengthOf(head) == m_headerLength;
    if (!read || !cutInPlace(error)) {
        if (!read)
            error = QStringLiteral("новый файл не читается");
        ::close(in);
        return false;
    }
    int failure = 0;
    const qint64 rows = st.st_size - m_headerLength;
    if (::lseek(in, m_headerLength, SEEK_SET) != m_headerLength ||
        ::lseek(m_lockFd, m_headerLength, SEEK_SET) != m_headerLength)
        failure = errno;
    if (failure == 0)
        failure = filecalls::copyBytes(in, m_lockFd, rows);
    if (failure == 0)
        failure = syncFile(m_lockFd);
    if (failure == 0 && ::pwrite(m_lockFd, head + 1, 7, 1) != 7)
        failure = errno;
    ::close(in);
    // The file holds other rows now: what this table had read of it is gone.
    m_file.reset();
    m_rewritten = false;
    if (failure != 0) {
        error = systemErrorText(failure);
        return false;
    }
    return true;
}

void DbfTable::discard() {
    if (!isOpen())
        return;
    const QByteArray file = QFile::encodeName(m_path);
    m_pendingRows = 0;
    try {
        close();
    } catch (const Error&) {
    }
    ::unlink(file.constData());
}

int DbfTable::removeStaleFilesBeside(const QString& path) {
    const QFileInfo info(path);
    const QDir dir = info.absoluteDir();
    int removed = 0;
    const QString prefix = QLatin1Char('.') + info.fileName() + QLatin1Char('.');
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (!name.startsWith(prefix) || name.size() != prefix.size() + 6)
            continue;
        const QByteArray file = QFile::encodeName(dir.filePath(name));
        const int fd = ::open(file.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        // One that is locked is being written now; without locks nobody can tell.
        if (filecalls::lock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(file.constData()) == 0)
            ++removed;
        ::close(fd);
    }
    return removed;
}

// The header first says there are no rows, then the rows go: at every step the file is a
// valid table. A file with other names (a copy of the previous export) is not cut.
bool DbfTable::cutInPlace(QString& error) {
    if (linkCount(m_lockFd) > 1) {
        error += QStringLiteral("; файл нельзя обрезать на месте: на него ссылается копия "
                                "прежней выгрузки, освободите место на диске");
        return false;
    }
    char head[detail::kHeaderBytes];
    if (::pread(m_lockFd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
        error = systemErrorText(errno);
        return false;
    }
    detail::putDateAndCount(head + 1, QDate::currentDate(), 0);
    int failure = 0;
    if (::pwrite(m_lockFd, head + 1, 7, 1) != 7 || ::ftruncate(m_lockFd, m_headerLength) != 0 ||
        ::pwrite(m_lockFd, "\x1A", 1, m_headerLength) != 1)
        failure = errno;
    if (failure == 0)
        failure = syncFile(m_lockFd);
    if (failure != 0) {
        error = systemErrorText(failure);
        return false;
    }
    return true;
}

void DbfTable::append() {
    requireWritable();
    if (m_state != State::Browse)
        post();
    blankBuffer();
    m_state = State::Insert;
}

void DbfTable::post() {
    requireOpen();
    if (m_state == State::Browse)
        return;
    if (m_state == State::Insert || m_row >= m_count) {
        const int row = m_state == State::Insert ? m_count + m_pendingRows : m_row;
        const int slot = row - m_count;
        std::memcpy(m_block.get() + static_cast<size_t>(slot) * m_recordLength,
                    m_buffer.constData(), static_cast<size_t>(m_recordLength));
        if (m_state == State::Insert)
            ++m_pendingRows;
        m_state = State::Browse;
        m_row = row;
        m_bof = m_eof = false;
        if (m_pendingRows == m_blockRows)
            flushAppends();
        return;
    }
    const int row = m_row;
    writeRow(row);
    m_state = State::Browse;
    m_row = row;
    m_bof = m_eof = false;
}

void DbfTable::flush() {
    requireOpen();
    post();
    flushAppends();
}

void DbfTable::cancel() {
    requireOpen();
    if (m_state == State::Browse)
        return;
    m_state = State::Browse;
    if (m_row >= 0)
        loadRow(m_row);
    else
        blankBuffer();
}

int DbfTable::recordCount() const {
    return m_file == nullptr ? 0 : m_count + m_pendingRows;
}

int DbfTable::recordIndex() const {
    return m_state == State::Insert ? -1 : m_row;
}

// An empty table has no current row, and both of its ends are reached.
bool DbfTable::positionOnEmpty() {
    if (recordCount() > 0)
        return false;
    m_row = -1;
    blankBuffer();
    m_bof = m_eof = true;
    return true;
}

void DbfTable::first() {
    requireOpen();
    post();
    if (positionOnEmpty())
        return;
    loadRow(0);
    m_bof = true;
    m_eof = false;
}

bool DbfTable::moveTo(int row) {
    requireOpen();
    post();
    if (row < 0 || row >= recordCount())
        return false;
    loadRow(row);
    m_bof = m_eof = false;
    return true;
}

bool DbfTable::storesAlike(Field field, const DbfTable& other, Field otherField) const {
    const FieldSpec& a = slot(field).spec;
    const FieldSpec& b = other.slot(otherField).spec;
    return a.kind == b.kind && a.width == b.width && a.decimals == b.decimals &&
           (a.kind != FieldKind::Character || m_codePage == other.m_codePage);
}

void DbfTable::copyBytes(Field field, const DbfTable& other, Field otherField) {
    Slot& f = slotForWrite(field);
    const Slot& from = other.slot(otherField);
    std::memcpy(cell(f), other.cell(from), static_cast<size_t>(f.spec.width));
}

void DbfTable::next() {
    requireOpen();
    post();
    if (m_row + 1 < recordCount()) {
        loadRow(m_row + 1);
        m_bof = m_eof = false;
    } else {
        m_eof = true;
        m_bof = recordCount() == 0;
    }
}

void DbfTable::prior() {
    requireOpen();
    post();
    if (m_row > 0) {
        loadRow(m_row - 1);
        m_bof = m_eof = false;
    } else {
        m_bof = true;
        m_eof = recordCount() == 0;
    }
}

void DbfTable::last() {
    requireOpen();
    post();
    if (positionOnEmpty())
        return;
    loadRow(recordCount() - 1);
    m_bof = false;
    m_eof = true;
}

void DbfTable::putNumber(Slot& f, const QByteArray& digits, const QString& shown) {
    const int width = f.spec.width;
    if (digits.size() > width)
        fail(QStringLiteral("Таблица %1: значение %2 не помещается в поле %3 (ширина %4, "
                            "знаков после точки %5)")
                 .arg(m_name, shown, f.spec.name)
                 .arg(width)
                 .arg(f.spec.decimals));
    char* c = cell(f);
    const int pad = width - static_cast<int>(digits.size());
    std::memset(c, ' ', static_cast<size_t>(pad));
    std::memcpy(c + pad, digits.constData(), static_cast<size_t>(digits.size()));
}

void DbfTable::setField(Field f, QStringView value) {
    putText(slotForWrite(f), value);
}

void DbfTable::setFieldUtf8(Field field, const char* utf8, qsizetype size) {
    Slot& f = slotForWrite(field);
    if (f.spec.kind == FieldKind::Character) {
        char* c = cell(f);
        const int n = m_codePage->encodeUtf8(utf8, size, c, f.spec.width);
        if (n >= 0) {
            std::memset(c + n, ' ', static_cast<size_t>(f.spec.width - n));
            return;
        }
    }
    putText(f, QString::fromUtf8(utf8, size));
}

void DbfTable::setFieldEncoded(Field field, const char* bytes, int size) {
    Slot& f = slotForWrite(field);
    if (f.spec.kind != FieldKind::Character)
        wrongKind(f, FieldKind::Character);
    const int n = std::clamp(size, 0, f.spec.width);
    char* c = cell(f);
    if (n > 0)
        std::memcpy(c, bytes, static_cast<size_t>(n));
    std::memset(c + n, ' ', static_cast<size_t>(f.spec.width - n));
}

void DbfTable::putText(Slot& f, QStringView value) {
    char* c = cell(f);
    const int width = f.spec.width;
    switch (f.spec.kind) {
    case FieldKind::Character: {
        const int n = m_codePage->encode(value, c, width);
        std::memset(c + n, ' ', static_cast<size_t>(width - n));
        return;
    }
    case FieldKind::Numeric: {
        const QString text = value.trimmed().toString();
        if (text.isEmpty()) {
            std::memset(c, ' ', static_cast<size_t>(width));
            return;
        }
        Number number;
        if (!parseNumber(text.toLatin1(), number))
            fail(QStringLiteral("Таблица %1: %2 — не число (поле %3)")
                     .arg(m_name, quoted(value), f.spec.name));
        if (f.spec.decimals == 0 && !fractionIsZero(number.fraction))
            fail(QStringLiteral("Таблица %1: %2 — не целое число (поле %3)")
                     .arg(m_name, quoted(value), f.spec.name));
        putNumber(f, fieldDigits(number, f.spec.decimals), text);
        return;
    }
    case FieldKind::Date: {
        const QString text = value.trimmed().toString();
        if (text.isEmpty()) {
            std::memset(c, ' ', static_cast<size_t>(width));
            return;
        }
        DayNumber day = 0;
        if (!tryParseShortDate(text, day))
            fail(QStringLiteral("Таблица %1: %2 — неправильная дата (поле %3)")
                     .arg(m_name, quoted(value), f.spec.name));
        putDate(f, dateOfDayNumber(day));
        return;
    }
    case FieldKind::Logical: {
        const QStringView text = value.trimmed();
        char mark = ' ';
        if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0 ||
            text.compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0)
            mark = 'T';
        else if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 ||
                 text.compare(QLatin1String("F"), Qt::CaseInsensitive) == 0 ||
                 text.compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
            mark = 'F';
        else if (!text.isEmpty())
            fail(QStringLiteral("Таблица %1: %2 — не логическое значение (поле %3)")
                     .arg(m_name, quoted(value), f.spec.name));
        c[0] = mark;
        return;
    }
    case FieldKind::Other:
        break;
    }
    wrongKind(f, FieldKind::Character);
}

void DbfTable::setInteger(Field f, qint64 value) {
    putInteger(slotForWrite(f), value);
}

void DbfTable::putInteger(Slot& f, qint64 value) {
    if (f.spec.kind != FieldKind::Numeric)
        wrongKind(f, FieldKind::Numeric);
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QByteArray digits(buffer, result.ptr - buffer);
    if (f.spec.decimals > 0)
        digits += '.' + QByteArray(f.spec.decimals, '0');
    putNumber(f, digits, QString::number(value));
}

void DbfTable::setField(Field field, double value) {
    Slot& f = slotForWrite(field);
    if (f.spec.kind != FieldKind::Numeric)
        wrongKind(f, FieldKind::Numeric);
    if (!std::isfinite(value))
        fail(QStringLiteral("Таблица %1: значение %2 нельзя записать в поле %3")
                 .arg(m_name, QString::number(value), f.spec.name));
    const QByteArray digits = doubleDigits(value, f.spec.decimals);
    putNumber(f, digits, QString::fromLatin1(digits));
}

void DbfTable::setField(Field f, const QDate& value) {
    putDateOf(slotForWrite(f), value);
}

void DbfTable::putDateOf(Slot& f, const QDate& value) {
    if (f.spec.kind != FieldKind::Date)
        wrongKind(f, FieldKind::Date);
    putDate(f, value);
}

void DbfTable::putDate(Slot& f, const QDate& value) {
    char* c = cell(f);
    if (!value.isValid()) {
        std::memset(c, ' ', static_cast<size_t>(f.spec.width));
        return;
    }
    if (f.spec.width < 8 || !writeDateDigits(value, DateDigits::Compact, c))
        fail(QStringLiteral("Таблица %1: дату %2 нельзя записать в поле %3")
                 .arg(m_name, value.toString(Qt::ISODate), f.spec.name));
    std::memset(c + 8, ' ', static_cast<size_t>(f.spec.width - 8));
}

void DbfTable::clearField(Field field) {
    Slot& f = slotForWrite(field);
    std::memset(cell(f), ' ', static_cast<size_t>(f.spec.width));
}

QByteArray DbfTable::trimmedCell(const Slot& f) const {
    const char* c = cell(f);
    int from = 0, to = f.spec.width;
    while (to > 0 && (c[to - 1] == ' ' || c[to - 1] == '\0'))
        --to;
    while (from < to && c[from] == ' ')
        ++from;
    return QByteArray(c + from, to - from);
}

bool DbfTable::fieldIsBlank(Field field) const {
    const Slot& f = slot(field);
    const char* c = cell(f);
    if (f.spec.kind == FieldKind::Date && std::memcmp(c, "00000000", 8) == 0)
        return true;
    return isBlank(c, f.spec.width) ||
           (f.spec.kind == FieldKind::Logical && (c[0] == '?' || c[0] == ' '));
}

QString DbfTable::fieldAsString(Field field) const {
    const Slot& f = slot(field);
    switch (f.spec.kind) {
    case FieldKind::Character:
    case FieldKind::Other: {
        const char* c = cell(f);
        int to = f.spec.width;
        while (to > 0 && (c[to - 1] == ' ' || c[to - 1] == '\0'))
            --to;
        return m_codePage->decode(c, to);
    }
    case FieldKind::Numeric: {
        const QByteArray text = trimmedCell(f);
        if (text.isEmpty())
            return {};
        const auto where = [this] { return place(); };
        const Number number = storedNumber(where, f.spec, text);
        if (fractionIsZero(number.fraction))
            return QString::number(integerOf(where, f.spec, text, number));
        return QString::fromLatin1(text);
    }
    case FieldKind::Date: {
        const QDate date = fieldAsDate(field);
        return date.isValid() ? shortDateText(date) : QString();
    }
    case FieldKind::Logical: {
        const char c = *cell(f);
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y')
            return QStringLiteral("True");
        if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
            return QStringLiteral("False");
        return {};
    }
    }
    return {};
}

qint64 DbfTable::fieldAsInteger(Field field) const {
    const Slot& f = slot(field);
    if (f.spec.kind != FieldKind::Numeric)
        wrongKind(f, FieldKind::Numeric);
    const QByteArray text = trimmedCell(f);
    if (text.isEmpty())
        return 0;
    const auto where = [this] { return place(); };
    return integerOf(where, f.spec, text, storedNumber(where, f.spec, text));
}

double DbfTable::fieldAsDouble(Field field) const {
    const Slot& f = slot(field);
    if (f.spec.kind != FieldKind::Numeric)
        wrongKind(f, FieldKind::Numeric);
    QByteArray text = trimmedCell(f);
    if (text.isEmpty())
        return 0;
    storedNumber([this] { return place(); }, f.spec, text);
    return text.replace(',', '.').toDouble();
}

QDate DbfTable::fieldAsDate(Field field) const {
    const Slot& f = slot(field);
    if (f.spec.kind != FieldKind::Date)
        wrongKind(f, FieldKind::Date);
    const char* c = cell(f);
    if (isBlank(c, f.spec.width) || std::memcmp(c, "00000000", 8) == 0)
        return {};
    QDate date;
    if (f.spec.width < 8 || !readDateDigits(c, DateDigits::Compact, date))
        fail(QStringLiteral("Таблица %1: в поле %2 записано %3, это не дата")
                 .arg(place(), f.spec.name, quoted(QString::fromLatin1(trimmedCell(f)))));
    return date;
}

} // namespace zelor::dbase
