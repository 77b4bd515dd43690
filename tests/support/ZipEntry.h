#pragma once

// One entry of a zip file (a workbook), read with libzip directly; empty when the file or the
// entry cannot be read. The test links libzip.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <zip.h>

namespace zelor::test {

inline QByteArray zipEntry(const QString& path, const char* name) {
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return {};
    QByteArray out;
    zip_stat_t stat;
    if (zip_stat(archive, name, 0, &stat) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name, 0)) {
            out.resize(qsizetype(stat.size));
            if (zip_fread(file, out.data(), stat.size) != zip_int64_t(stat.size))
                out.clear();
            zip_fclose(file);
        }
    }
    zip_discard(archive);
    return out;
}

} // namespace zelor::test
