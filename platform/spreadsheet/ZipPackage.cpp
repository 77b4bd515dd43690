#include "platform/spreadsheet/ZipPackage.h"

#include "platform/common/Error.h"

#include <QDir>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <zip.h>

namespace zelor {

namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct SourceFreer {
    void operator()(zip_source_t* source) const { zip_source_free(source); }
};
using Source = std::unique_ptr<zip_source_t, SourceFreer>;

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

[[noreturn]] void fail(const QString& fileName, const QString& what) {
    throw Error(QStringLiteral("Книга %1: %2").arg(native(fileName), what));
}

QString errorText(zip_error_t* error) {
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

QString archiveError(zip_t* archive) {
    return QString::fromLocal8Bit(zip_strerror(archive));
}

// Opens the bytes as a zip archive; the source stays with the caller so that it can be
// read back after the archive is written. An archive that is to be written gets a copy of
// its own: libzip frees the buffer it started from when it commits the new one.
Archive openArchive(const QByteArray& data, const QString& fileName, Source& source, int flags) {
    zip_error_t error;
    zip_error_init(&error);
    const bool writable = !(flags & ZIP_RDONLY);
    const auto size = zip_uint64_t(data.size());
    void* buffer = const_cast<char*>(data.constData());
    if (writable) {
        buffer = std::malloc(std::max<size_t>(size, 1));
        if (!buffer)
            fail(fileName, QStringLiteral("не хватает памяти"));
        std::memcpy(buffer, data.constData(), size);
    }
    source.reset(zip_source_buffer_create(buffer, size, writable ? 1 : 0, &error));
    if (!source) {
        if (writable)
            std::free(buffer);
        const QString text = errorText(&error);
        zip_error_fini(&error);
        fail(fileName, text);
    }
    Archive archive(zip_open_from_source(source.get(), flags, &error));
    if (!archive) {
        zip_error_fini(&error);
        fail(fileName, QStringLiteral("файл не является книгой .xlsx (не zip-архив)"));
    }
    // The archive now shares the source; keep our own reference for reading it back.
    zip_source_keep(source.get());
    zip_error_fini(&error);
    return archive;
}

} // namespace

ZipPackage::ZipPackage(QByteArray data, QString fileName)
    : m_data(std::move(data)), m_fileName(std::move(fileName)) {
    Source source;
    openArchive(m_data, m_fileName, source, ZIP_RDONLY | ZIP_CHECKCONS);
}

QStringList ZipPackage::entries() const {
    Source source;
    const Archive archive = openArchive(m_data, m_fileName, source, ZIP_RDONLY);
    QStringList names;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS))
            names << QString::fromUtf8(name);
    }
    return names;
}

bool ZipPackage::contains(const QString& entry) const {
    Source source;
    const Archive archive = openArchive(m_data, m_fileName, source, ZIP_RDONLY);
    return zip_name_locate(archive.get(), entry.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
}

QByteArray ZipPackage::read(const QString& entry) const {
    Source source;
    const Archive archive = openArchive(m_data, m_fileName, source, ZIP_RDONLY);
    const zip_int64_t index =
        zip_name_locate(archive.get(), entry.toUtf8().constData(), ZIP_FL_NOCASE);
    if (index < 0)
        fail(m_fileName, QStringLiteral("нет части %1").arg(entry));
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE))
        fail(m_fileName,
             QStringLiteral("часть %1 не читается: %2").arg(entry, archiveError(archive.get())));
    const auto tooBig = [&] {
        fail(m_fileName, QStringLiteral("часть %1 распаковывается больше чем в %2 МБ: книга "
                                        "повреждена или это не шаблон")
                             .arg(entry)
                             .arg(kMaxPartSize >> 20));
    };
    if (stat.size > zip_uint64_t(kMaxPartSize))
        tooBig();
    const EntryFile file(zip_fopen_index(archive.get(), zip_uint64_t(index), 0));
    if (!file)
        fail(m_fileName,
             QStringLiteral("часть %1 не читается: %2").arg(entry, archiveError(archive.get())));
    // The declared size may lie: read in pieces and stop at the limit.
    constexpr qsizetype kPiece = 1 << 20;
    QByteArray content;
    content.reserve(qsizetype(stat.size));
    for (;;) {
        const qsizetype done = content.size();
        content.resize(done + kPiece);
        const zip_int64_t got = zip_fread(file.get(), content.data() + done, zip_uint64_t(kPiece));
        if (got < 0)
            fail(m_fileName,
                 QStringLiteral("часть %1 повреждена: %2")
                     .arg(entry, QString::fromLocal8Bit(zip_file_strerror(file.get()))));
        content.resize(done + qsizetype(got));
        if (content.size() > kMaxPartSize)
            tooBig();
        if (got == 0)
            break;
    }
    if (zip_uint64_t(content.size()) != stat.size)
        fail(m_fileName, QStringLiteral("часть %1 повреждена").arg(entry));
    return content;
}

QByteArray ZipPackage::rewritten(const QMap<QString, QByteArray>& replaced,
                                 const QStringList& removed) const {
    // libzip writes the new archive into the buffer source, which starts from a copy.
    Source source;
    Archive archive = openArchive(m_data, m_fileName, source, 0);
    zip_t* za = archive.get();

    for (const QString& entry : removed) {
        const zip_int64_t index = zip_name_locate(za, entry.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index >= 0 && zip_delete(za, zip_uint64_t(index)) != 0)
            fail(m_fileName, archiveError(za));
    }
    for (auto it = replaced.cbegin(); it != replaced.cend(); ++it) {
        const QByteArray name = it.key().toUtf8();
        zip_source_t* content =
            zip_source_buffer(za, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        if (!content)
            fail(m_fileName, archiveError(za));
        const zip_int64_t index = zip_name_locate(za, name.constData(), ZIP_FL_NOCASE);
        const bool ok =
            index >= 0 ? zip_file_replace(za, zip_uint64_t(index), content, ZIP_FL_ENC_UTF_8) == 0
                       : zip_file_add(za, name.constData(), content, ZIP_FL_ENC_UTF_8) >= 0;
        if (!ok) {
            zip_source_free(content);
            fail(m_fileName, archiveError(za));
        }
    }
    if (zip_close(za) != 0)
        fail(m_fileName, archiveError(za));
    archive.release();

    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source.get(), &stat) != 0 || zip_source_open(source.get()) != 0)
        fail(m_fileName, errorText(zip_source_error(source.get())));
    QByteArray result(qsizetype(stat.size), Qt::Uninitialized);
    const zip_int64_t got = zip_source_read(source.get(), result.data(), stat.size);
    zip_source_close(source.get());
    if (got < 0 || zip_uint64_t(got) != stat.size)
        fail(m_fileName, errorText(zip_source_error(source.get())));
    return result;
}

} // namespace zelor
