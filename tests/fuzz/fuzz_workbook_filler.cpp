// A workbook template's bytes, filled as the workbook report fills it: refused with a message
// naming the file, or filled; the filled workbook must open again and hold what was written.
#include "platform/common/Error.h"
#include "platform/spreadsheet/Workbook.h"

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

double expected(int row, int column) {
    return double((row * 3 + column) % 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray saved;
    try {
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
