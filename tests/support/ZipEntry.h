#pragma once

// The entries of a zip file (a workbook), read with libzip directly, so that a fault of the
// program's own zip code cannot hide itself. The test links libzip.

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QtGlobal>
#include <zip.h>

namespace zelor::test {

// Every entry by its name; none when the file cannot be opened as a zip.
inline QMap<QString, QByteArray> zipEntries(const QString& path) {
    QMap<QString, QByteArray> entries;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        qWarning("cannot open %s as zip", qPrintable(path));
        return entries;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, zip_uint64_t(i), 0, &stat);
        QByteArray content(qsizetype(stat.size), '\0');
        zip_file_t* file = zip_fopen_index(archive, zip_uint64_t(i), 0);
        if (file) {
            zip_fread(file, content.data(), stat.size);
            zip_fclose(file);
        }
        entries.insert(QString::fromUtf8(stat.name), content);
    }
    zip_discard(archive);
    return entries;
}

// One entry; empty when the file or the entry cannot be read.
inline QByteArray zipEntry(const QString& path, const char* name) {
    return zipEntries(path).value(QString::fromUtf8(name));
}

} // namespace zelor::test
