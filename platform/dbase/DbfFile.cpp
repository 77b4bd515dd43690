#include "platform/dbase/DbfFile.h"

#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace zelor::dbase::detail {

namespace {

constexpr qint64 kWriteCapacity = 1 << 20;
constexpr qint64 kReadChunk = 256 << 10;

struct OverrideState {
    int fd = -1;
    std::shared_ptr<IoStatus> status;
};

thread_local OverrideState* t_override = nullptr;
std::atomic<WriteProbe> g_probe{nullptr};
thread_local QString t_lastMessage;

// Writes of at least this size are handed to the disk at once.
constexpr qint64 kEarlyWriteBytes = 256 * 1024;

// One descriptor as shapelib sees it: a position, a write-behind buffer of one contiguous
// range and a read cache that writes keep current.
class File {
public:
    File(int fd, std::shared_ptr<IoStatus> status) : m_fd(fd), m_status(std::move(status)) {}
    ~File() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    qint64 read(char* out, qint64 bytes) {
        if (bytes <= 0)
            return 0;
        if (m_pos >= m_readStart && m_pos + bytes <= m_readStart + m_readLength) {
            std::memcpy(out, m_read.get() + (m_pos - m_readStart), static_cast<size_t>(bytes));
            m_pos += bytes;
            return bytes;
        }
        if (!flushWrites())
            return 0;
        qint64 got = 0;
        if (bytes >= kReadChunk) {
            got = preadAll(out, bytes, m_pos);
        } else {
            if (!m_read)
                m_read = std::make_unique<char[]>(kReadChunk);
            // Start a little before: the duplicate scan steps back one row now and then.
            m_readStart = m_pos - std::min<qint64>(m_pos, kReadChunk / 8);
            m_readLength = std::max<qint64>(0, preadAll(m_read.get(), kReadChunk, m_readStart));
            const qint64 available = m_readStart + m_readLength - m_pos;
            got = std::clamp<qint64>(available, 0, bytes);
            std::memcpy(out, m_read.get() + (m_pos - m_readStart), static_cast<size_t>(got));
        }
        if (got > 0)
            m_pos += got;
        return std::max<qint64>(got, 0);
    }

    qint64 write(const char* data, qint64 bytes) {
        if (bytes <= 0)
            return 0;
        if (m_status->failed)
            return 0;
        patchReadCache(data, bytes);
        const bool joins = m_writeLength > 0 && m_pos >= m_writeStart &&
                           m_pos <= m_writeStart + m_writeLength &&
                           m_pos + bytes - m_writeStart <= kWriteCapacity;
        if (joins) {
            std::memcpy(m_write.get() + (m_pos - m_writeStart), data, static_cast<size_t>(bytes));
            m_writeLength = std::max(m_writeLength, m_pos + bytes - m_writeStart);
        } else {
            if (!flushWrites())
                return 0;
            if (bytes >= kWriteCapacity) {
                if (!pwriteAll(data, bytes, m_pos))
                    return 0;
            } else {
                if (!m_write)
                    m_write = std::make_unique<char[]>(kWriteCapacity);
                m_writeStart = m_pos;
                m_writeLength = bytes;
                std::memcpy(m_write.get(), data, static_cast<size_t>(bytes));
            }
        }
        m_pos += bytes;
        return bytes;
    }

    bool seek(qint64 offset, int whence) {
        qint64 target = offset;
        if (whence == SEEK_CUR)
            target = m_pos + offset;
        else if (whence == SEEK_END)
            target = size() + offset;
        if (target < 0)
            return false;
        m_pos = target;
        return true;
    }

    qint64 tell() const { return m_pos; }
    bool flush() { return flushWrites(); }

    bool writeAt(qint64 at, const char* data, qint64 bytes) {
        if (!flushWrites())
            return false;
        const qint64 from = std::max(at, m_readStart);
        const qint64 to = std::min(at + bytes, m_readStart + m_readLength);
        if (from < to)
            std::memcpy(m_read.get() + (from - m_readStart), data + (from - at),
                        static_cast<size_t>(to - from));
        if (!pwriteAll(data, bytes, at))
            return false;
        // A block of rows starts going to the disk now: renaming or closing a large table
        // then has little left to write (a hint; nothing depends on it).
        if (bytes >= kEarlyWriteBytes)
            ::sync_file_range(m_fd, at, bytes, SYNC_FILE_RANGE_WRITE);
        return true;
    }

    bool resize(qint64 size) {
        m_writeLength = 0;
        m_readLength = 0;
        if (::ftruncate(m_fd, size) != 0) {
            m_status->fail(systemErrorText(errno));
            return false;
        }
        return true;
    }

    bool truncate() {
        m_writeLength = 0;
        m_readLength = 0;
        m_pos = 0;
        if (::ftruncate(m_fd, 0) != 0) {
            m_status->fail(systemErrorText(errno));
            return false;
        }
        return true;
    }

    bool close() {
        const bool ok = flushWrites();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR) {
            m_status->fail(systemErrorText(errno));
            return false;
        }
        return ok;
    }

private:
    qint64 size() const {
        struct stat st {};
        qint64 onDisk = ::fstat(m_fd, &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
        return std::max(onDisk, m_writeLength > 0 ? m_writeStart + m_writeLength : 0);
    }

    void patchReadCache(const char* data, qint64 bytes) {
        const qint64 from = std::max(m_pos, m_readStart);
        const qint64 to = std::min(m_pos + bytes, m_readStart + m_readLength);
        if (from < to)
            std::memcpy(m_read.get() + (from - m_readStart), data + (from - m_pos),
                        static_cast<size_t>(to - from));
    }

    bool flushWrites() {
        if (m_writeLength == 0)
            return !m_status->failed;
        const qint64 length = m_writeLength;
        m_writeLength = 0;
        return pwriteAll(m_write.get(), length, m_writeStart);
    }

    bool pwriteAll(const char* data, qint64 bytes, qint64 at) {
        if (const int error = probeWrite(at, bytes)) {
            m_status->fail(systemErrorText(error), error);
            return false;
        }
        while (bytes > 0) {
            const ssize_t n = ::pwrite(m_fd, data, static_cast<size_t>(bytes), at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                const int error = n < 0 ? errno : ENOSPC;
                m_status->fail(systemErrorText(error), error);
                return false;
            }
            data += n;
            bytes -= n;
            at += n;
        }
        return true;
    }

    qint64 preadAll(char* out, qint64 bytes, qint64 at) {
        qint64 total = 0;
        while (total < bytes) {
            const ssize_t n =
                ::pread(m_fd, out + total, static_cast<size_t>(bytes - total), at + total);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                t_lastMessage = systemErrorText(errno);
                return total > 0 ? total : -1;
            }
            if (n == 0)
                break;
            total += n;
        }
        return total;
    }

    int m_fd;
    std::shared_ptr<IoStatus> m_status;
    qint64 m_pos = 0;
    std::unique_ptr<char[]> m_write;
    qint64 m_writeStart = 0;
    qint64 m_writeLength = 0;
    std::unique_ptr<char[]> m_read;
    qint64 m_readStart = 0;
    qint64 m_readLength = 0;
};

// SAFile is an opaque pointer (int*) to shapelib; ours point at a File.
File* fileOf(SAFile file) {
    return reinterpret_cast<File*>(file);
}

bool isTableName(const char* name) {
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr && ::strcasecmp(dot, ".dbf") == 0;
}

SAFile hookOpen(const char* name, const char* access) {
    if (t_override == nullptr || !isTableName(name))
        return nullptr;
    const int fd = ::fcntl(t_override->fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        t_lastMessage = systemErrorText(errno);
        return nullptr;
    }
    auto* file = new File(fd, t_override->status);
    if (std::strchr(access, 'w') != nullptr && !file->truncate()) {
        delete file;
        return nullptr;
    }
    return reinterpret_cast<SAFile>(file);
}

SAOffset hookRead(void* p, SAOffset size, SAOffset count, SAFile file) {
    if (size == 0)
        return 0;
    const qint64 got = fileOf(file)->read(static_cast<char*>(p), static_cast<qint64>(size * count));
    return static_cast<SAOffset>(got) / size;
}

SAOffset hookWrite(void* p, SAOffset size, SAOffset count, SAFile file) {
    if (size == 0)
        return 0;
    const qint64 put =
        fileOf(file)->write(static_cast<const char*>(p), static_cast<qint64>(size * count));
    return static_cast<SAOffset>(put) / size;
}

SAOffset hookSeek(SAFile file, SAOffset offset, int whence) {
    // shapelib passes negative relative offsets as unsigned values.
    return fileOf(file)->seek(static_cast<qint64>(offset), whence) ? 0 : static_cast<SAOffset>(-1);
}

SAOffset hookTell(SAFile file) {
    return static_cast<SAOffset>(fileOf(file)->tell());
}

int hookFlush(SAFile file) {
    return fileOf(file)->flush() ? 0 : EOF;
}

int hookClose(SAFile file) {
    File* f = fileOf(file);
    const bool ok = f->close();
    delete f;
    return ok ? 0 : EOF;
}

// shapelib removes the ".cpg" beside a table it creates; we never want a file removed.
int hookRemove(const char*) {
    return 0;
}

void hookError(const char* message) {
    t_lastMessage = QString::fromLocal8Bit(message).trimmed();
}

double hookAtof(const char* text) {
    return QByteArray(text).trimmed().toDouble();
}

} // namespace

FileOverride::FileOverride(int fd, std::shared_ptr<IoStatus> status) {
    Q_ASSERT(t_override == nullptr);
    t_override = new OverrideState{fd, std::move(status)};
    t_lastMessage.clear();
}

FileOverride::~FileOverride() {
    delete t_override;
    t_override = nullptr;
}

SAHooks* tableHooks() {
    static SAHooks hooks = [] {
        SAHooks h;
        SASetupDefaultHooks(&h);
        h.FOpen = hookOpen;
        h.FRead = hookRead;
        h.FWrite = hookWrite;
        h.FSeek = hookSeek;
        h.FTell = hookTell;
        h.FFlush = hookFlush;
        h.FClose = hookClose;
        h.Remove = hookRemove;
        h.Error = hookError;
        h.Atof = hookAtof;
        return h;
    }();
    return &hooks;
}

bool writeThrough(SAFile file, qint64 offset, const char* data, qint64 bytes) {
    return fileOf(file)->writeAt(offset, data, bytes);
}

bool resizeFile(SAFile file, qint64 size) {
    return fileOf(file)->resize(size);
}

void setWriteProbe(WriteProbe probe) {
    g_probe.store(probe);
}

int probeWrite(qint64 offset, qint64 bytes) {
    const WriteProbe probe = g_probe.load(std::memory_order_relaxed);
    return probe == nullptr ? 0 : probe(offset, bytes);
}

QString takeShapelibMessage() {
    QString message = t_lastMessage;
    t_lastMessage.clear();
    return message;
}

QString systemErrorText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace zelor::dbase::detail
