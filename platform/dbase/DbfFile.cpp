#include "platform/dbase/DbfFile.h"

#include "platform/common/FileCalls.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace zelor::dbase::detail {

namespace {

constexpr qint64 kReadChunk = 256 << 10;
// Writes of at least this size are handed to the disk at once.
constexpr qint64 kEarlyWriteBytes = 256 * 1024;

std::atomic<WriteProbe> g_probe{nullptr};

int little16(const char* at) {
    return static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8;
}

} // namespace

int headerLengthOf(const char* first) {
    return little16(first + 8);
}

QString readLayout(const QByteArray& header, TableLayout& layout) {
    if (header.size() < kHeaderBytes)
        return QStringLiteral("нет заголовка");
    const auto* b = reinterpret_cast<const unsigned char*>(header.constData());
    layout = TableLayout{};
    layout.version = b[0];
    layout.rows = quint32(b[4]) | quint32(b[5]) << 8 | quint32(b[6]) << 16 | quint32(b[7]) << 24;
    layout.headerLength = little16(header.constData() + 8);
    layout.recordLength = little16(header.constData() + 10);
    layout.languageDriver = b[29];
    if (layout.recordLength == 0 || layout.headerLength < kHeaderBytes ||
        header.size() < layout.headerLength)
        return QStringLiteral("неверная длина заголовка или строки");
    // Descriptors up to the end of the header or to the mark that ends them.
    const int descriptors = (layout.headerLength - kHeaderBytes) / kDescriptorBytes;
    int offset = 1;
    for (int i = 0; i < descriptors; ++i) {
        const char* d = header.constData() + kHeaderBytes + i * kDescriptorBytes;
        if (d[0] == kHeaderEnd)
            break;
        FieldLayout f;
        f.name = QString::fromLatin1(d, qsizetype(::strnlen(d, 11))).trimmed();
        f.type = d[11];
        f.width = static_cast<unsigned char>(d[16]);
        f.decimals = f.type == 'N' || f.type == 'F' ? static_cast<unsigned char>(d[17]) : 0;
        f.offset = offset;
        offset += f.width;
        if (f.width <= 0 || offset > layout.recordLength)
            return QStringLiteral("поле %1").arg(f.name);
        layout.fields.push_back(f);
    }
    return {};
}

void putDateAndCount(char* at, const QDate& date, quint32 count) {
    at[0] = static_cast<char>(date.year() - 1900);
    at[1] = static_cast<char>(date.month());
    at[2] = static_cast<char>(date.day());
    for (int i = 0; i < 4; ++i)
        at[3 + i] = static_cast<char>(count >> (8 * i));
}

QByteArray newTable(const std::vector<FieldLayout>& fields, unsigned char languageDriver,
                    const QDate& date) {
    int recordLength = 1;
    for (const FieldLayout& f : fields)
        recordLength += f.width;
    const int headerLength = kHeaderBytes + kDescriptorBytes * int(fields.size()) + 1;
    QByteArray bytes(headerLength, '\0');
    bytes[0] = 0x03;
    putDateAndCount(bytes.data() + 1, date, 0);
    bytes[8] = static_cast<char>(headerLength % 256);
    bytes[9] = static_cast<char>(headerLength / 256);
    bytes[10] = static_cast<char>(recordLength % 256);
    bytes[11] = static_cast<char>(recordLength / 256);
    bytes[29] = static_cast<char>(languageDriver);
    for (size_t i = 0; i < fields.size(); ++i) {
        const FieldLayout& f = fields[i];
        char* d = bytes.data() + kHeaderBytes + int(i) * kDescriptorBytes;
        const QByteArray name = f.name.toLatin1().left(10);
        std::memcpy(d, name.constData(), size_t(name.size()));
        d[11] = f.type;
        d[16] = static_cast<char>(f.width);
        d[17] = static_cast<char>(f.decimals);
    }
    bytes[headerLength - 1] = kHeaderEnd;
    bytes.append(kEndMarker);
    return bytes;
}

TableFile::TableFile(int fd) : m_fd(fd) {}
TableFile::~TableFile() = default;

bool TableFile::read(qint64 at, char* out, qint64 bytes, int& error) {
    if (bytes <= 0)
        return true;
    if (at >= m_cacheStart && at + bytes <= m_cacheStart + m_cacheLength) {
        std::memcpy(out, m_cache.get() + (at - m_cacheStart), size_t(bytes));
        return true;
    }
    const auto readAll = [&](char* to, qint64 n, qint64 from) -> qint64 {
        qint64 total = 0;
        while (total < n) {
            const ssize_t got = ::pread(m_fd, to + total, size_t(n - total), from + total);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                error = errno;
                return -1;
            }
            if (got == 0)
                break;
            total += got;
        }
        return total;
    };
    if (bytes >= kReadChunk) {
        const qint64 got = readAll(out, bytes, at);
        if (got == bytes)
            return true;
        if (got >= 0)
            error = EIO;
        return false;
    }
    if (!m_cache)
        m_cache = std::make_unique<char[]>(kReadChunk);
    // Start a little before: the repeated-person rule steps back one row now and then.
    m_cacheStart = at - std::min<qint64>(at, kReadChunk / 8);
    const qint64 got = readAll(m_cache.get(), kReadChunk, m_cacheStart);
    m_cacheLength = std::max<qint64>(0, got);
    if (got < 0)
        return false;
    if (at + bytes > m_cacheStart + m_cacheLength) {
        error = EIO;
        return false;
    }
    std::memcpy(out, m_cache.get() + (at - m_cacheStart), size_t(bytes));
    return true;
}

bool TableFile::write(qint64 at, const char* data, qint64 bytes, int& error) {
    const qint64 from = std::max(at, m_cacheStart);
    const qint64 to = std::min(at + bytes, m_cacheStart + m_cacheLength);
    if (from < to)
        std::memcpy(m_cache.get() + (from - m_cacheStart), data + (from - at), size_t(to - from));
    if ((error = probeWrite(at, bytes)) != 0)
        return false;
    for (qint64 left = bytes, pos = at; left > 0;) {
        const ssize_t n = ::pwrite(m_fd, data + (pos - at), size_t(left), pos);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : ENOSPC;
            return false;
        }
        left -= n;
        pos += n;
    }
    // A block of rows starts going to the disk now: renaming or closing a large table then
    // has little left to write.
    if (bytes >= kEarlyWriteBytes)
        filecalls::syncRangeHint(m_fd, at, bytes);
    return true;
}

bool TableFile::resize(qint64 size, int& error) {
    m_cacheLength = 0;
    if (::ftruncate(m_fd, size) != 0) {
        error = errno;
        return false;
    }
    return true;
}

void setWriteProbe(WriteProbe probe) {
    g_probe.store(probe);
}

int probeWrite(qint64 offset, qint64 bytes) {
    const WriteProbe probe = g_probe.load(std::memory_order_relaxed);
    return probe == nullptr ? 0 : probe(offset, bytes);
}

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace zelor::dbase::detail
