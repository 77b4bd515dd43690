#include "export/DuplicateScan.h"

#include <optional>

namespace zelor {

namespace {

struct Previous {
    QString key;
    QDate birthDate;
    QDate certificateDate;
};

} // namespace

int scanDuplicates(DuplicateScanTable& table) {
    int found = 0;
    // No state before the first named row: it can never match, so the scan never steps
    // back from the first row of the table.
    std::optional<Previous> previous;
    for (table.first(); !table.eof(); table.next()) {
        const QString surname = table.surname();
        if (surname.isEmpty())
            continue;
        const QString key = surname + table.firstName() + table.patronymic();
        const QDate birthDate = table.birthDate();
        if (previous && key == previous->key && birthDate == previous->birthDate) {
            ++found;
            table.prior();
            table.markDuplicate();
            table.writeDuplicateErrorRow();
            table.next();
            table.writeDuplicateErrorRow();
            if (table.certificateDate() == previous->certificateDate)
                table.markDuplicate();
            continue;
        }
        previous = Previous{key, birthDate, table.certificateDate()};
    }
    return found;
}

} // namespace zelor
