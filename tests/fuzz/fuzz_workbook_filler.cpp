// A workbook template, filled as the workbook report fills it: refused with a message naming
// the file, or filled; the filled workbook must open again and hold what was written.
// An input that starts as a zip file does is the template itself; any other input is the
// text of the first worksheet and, after a "\0\0", of the shared strings, packed into a
// small workbook, so that the fuzzer works on the XML as well as on the zip.
#include "platform/common/Error.h"
#include "platform/spreadsheet/Workbook.h"
#include "platform/spreadsheet/ZipPackage.h"

#include <QVariant>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace zelor;

namespace {

const QString kPath = QStringLiteral("/шаблоны/Отчет по смертности по классам.xlsx");
const QString kCaption = QStringLiteral("Период с 01.01.2024 по 31.12.2024 =1+1 \t");

[[noreturn]] void fault(const char* what, const QString& detail) {
    std::fprintf(stderr, "workbook_filler: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

// Rows 7 to 29 but 27, columns 4 to 8: zeroed, then counted up by reading and adding one.
template <typename Each> void eachCounter(Each each) {
    for (int row = 7; row <= 29; ++row)
        for (int column = 4; column <= 8; ++column)
            if (row != 27)
                each(row, column);
}

QByteArray workbookOf(const QByteArray& input) {
    if (input.startsWith("PK"))
        return input;
    const QByteArray head = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    const QByteArray rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    QMap<QString, QByteArray> parts;
    parts[QStringLiteral("[Content_Types].xml")] =
        head + R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
               R"(<Default Extension="xml" ContentType="application/xml"/></Types>)";
    parts[QStringLiteral("_rels/.rels")] =
        head +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/)"
        R"(relationships"><Relationship Id="rId1" Type=")" +
        rels + R"(/officeDocument" Target="xl/workbook.xml"/></Relationships>)";
    parts[QStringLiteral("xl/workbook.xml")] =
        head +
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
        R"(xmlns:r=")" +
        rels + R"("><sheets><sheet name="Отчет" sheetId="1" r:id="rId1"/></sheets></workbook>)";
    parts[QStringLiteral("xl/_rels/workbook.xml.rels")] =
        head +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/)"
        R"(relationships"><Relationship Id="rId1" Type=")" +
        rels + R"(/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type=")" +
        rels + R"(/sharedStrings" Target="sharedStrings.xml"/></Relationships>)";
    const qsizetype cut = input.indexOf(QByteArrayView("\0\0", 2));
    parts[QStringLiteral("xl/worksheets/sheet1.xml")] = cut < 0 ? input : input.left(cut);
    if (cut >= 0)
        parts[QStringLiteral("xl/sharedStrings.xml")] = input.mid(cut + 2);
    // An empty zip file: its end record alone.
    static const QByteArray empty = QByteArray("PK\x05\x06") + QByteArray(18, '\0');
    return ZipPackage(empty, kPath).rewritten(parts);
}

double expected(int row, int column) {
    return double((row * 3 + column) % 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray saved;
    try {
        const QByteArray bytes = workbookOf(input);
        Workbook workbook = Workbook::fromData(bytes, kPath);
        Worksheet& sheet = workbook.firstWorksheet();
        sheet.setText(3, 1, kCaption);
        eachCounter([&](int row, int column) { sheet.setNumber(row, column, 0); });
        eachCounter([&](int row, int column) {
            for (int k = 0; k < expected(row, column); ++k)
                sheet.setNumber(row, column, sheet.value(row, column).toDouble() + 1);
        });
        saved = workbook.toData();
    } catch (const Error& e) {
        if (!e.message().contains(kPath))
            fault("refusal does not name the file", e.message());
        return 0;
    }
    try {
        const Workbook again = Workbook::fromData(saved, kPath);
        const Worksheet& sheet = again.firstWorksheet();
        if (sheet.value(3, 1).toString() != kCaption)
            fault("caption not read back", sheet.value(3, 1).toString());
        eachCounter([&](int row, int column) {
            const QVariant value = sheet.value(row, column);
            if (value.typeId() != QMetaType::Double || value.toDouble() != expected(row, column))
                fault("counter not read back",
                      QStringLiteral("(%1, %2) = %3").arg(row).arg(column).arg(value.toString()));
        });
    } catch (const Error& e) {
        fault("the filled workbook does not open again", e.message());
    }
    return 0;
}
