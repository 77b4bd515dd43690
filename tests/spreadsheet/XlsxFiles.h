#pragma once

// Reading and writing the zip files of workbooks in tests, with libzip directly, so that a
// fault of the library's own zip code cannot hide itself.

#include "tests/support/ZipEntry.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QTest>
#include <pugixml.hpp>
#include <zip.h>

namespace xlsxtest {

inline QMap<QString, QByteArray> readEntries(const QString& path) {
    return zelor::test::zipEntries(path);
}

inline bool writeEntries(const QString& path, const QMap<QString, QByteArray>& entries) {
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        zip_source_t* source =
            zip_source_buffer(archive, it.value().constData(), zip_uint64_t(it.value().size()), 0);
        if (!source ||
            zip_file_add(archive, it.key().toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

inline bool parse(pugi::xml_document& doc, const QByteArray& xml) {
    return doc.load_buffer(xml.constData(), size_t(xml.size()),
                           pugi::parse_default | pugi::parse_ws_pcdata);
}

inline pugi::xml_node findCell(const pugi::xml_document& sheet, const QString& ref) {
    const QByteArray name = ref.toLatin1();
    return sheet.document_element().child("sheetData").find_node([&](const pugi::xml_node& n) {
        return std::strcmp(n.name(), "c") == 0 &&
               std::strcmp(n.attribute("r").value(), name.constData()) == 0;
    });
}

// The cell as text, for comparing a cell with the template's.
inline QByteArray cellXml(const pugi::xml_node& cell) {
    struct Writer : pugi::xml_writer {
        QByteArray out;
        void write(const void* data, size_t size) override {
            out.append(static_cast<const char*>(data), qsizetype(size));
        }
    } writer;
    cell.print(writer, "", pugi::format_raw);
    return writer.out;
}

} // namespace xlsxtest
