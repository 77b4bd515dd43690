/*
 * Describes the database row an error message is about and joins that description with a
 * conversion failure into one Error. A ValueError, such as DeathRecordReader::strictDate throws,
 * carries only the field and the problem; recordValueError adds the file and record around them.
 * The description is read from the current row, so the query must still stand on the failing
 * record when these functions are called.
 */
#include "db/RecordContext.h"

#include "platform/common/Quoted.h"
#include "platform/datasource/Query.h"

#include <QDir>

namespace zelor {

namespace {

// The column's text as stored, without converting it: naming a record must not fail on
// the value that is being reported.
QString rawText(const RowCells& query, const char* name) {
    // A column the statement did not select gives the same empty text as a null, so callers need
    // no separate test.
    const int column = query.indexOf(QString::fromLatin1(name));
    if (column < 0)
        return {};
    const RowCells::Cell& cell = query.cell(column);
    switch (cell.type) {
    case Query::Cell::Null:
        return {};
    case Query::Cell::Integer:
        return QString::number(cell.i);
    case Query::Cell::Real:
        // Fifteen significant digits keep a stored 0.1 as "0.1" instead of showing its binary
        // rounding.
        return QString::number(cell.d, 'g', 15);
    case Query::Cell::Text:
        return QString::fromUtf8(cell.s, qsizetype(cell.n));
    }
    return {};
}

} // namespace

QString recordContext(const RowCells& query) {
    QString text = QStringLiteral("Файл базы данных %1, ")
                       .arg(quoted(QDir::toNativeSeparators(query.databasePath())));
    const QString n = rawText(query, "n").trimmed();
    bool numbered = false;
    // Only the success flag is used. Both an empty n and one like "12a" fail, and the record is
    // then named by the person, with the unreadable n quoted after the name.
    n.toLongLong(&numbered);
    if (numbered) {
        text += QStringLiteral("запись n = %1").arg(n);
    } else {
        QStringList person;
        for (const char* part : {"f1", "f2", "f3"}) {
            const QString value = rawText(query, part).trimmed();
            // Skipping empty parts keeps stray blanks out of the joined name.
            if (!value.isEmpty())
                person << value;
        }
        text += QStringLiteral("запись %1").arg(quoted(person.join(QLatin1Char(' '))));
        if (!n.isEmpty())
            text += QStringLiteral(" (n = %1)").arg(quoted(n));
    }
    const QString series = rawText(query, "s1").trimmed();
    const QString number = rawText(query, "n1").trimmed();
    // Series and number are each optional; when both are missing, the certificate is left out of
    // the message.
    if (!series.isEmpty() && !number.isEmpty())
        text += QStringLiteral(", свидетельство серии %1 № %2")
                    .arg(printable(series), printable(number));
    else if (!number.isEmpty())
        text += QStringLiteral(", свидетельство № %1").arg(printable(number));
    else if (!series.isEmpty())
        text += QStringLiteral(", свидетельство серии %1").arg(printable(series));
    return text;
}

Error recordValueError(const RowCells& query, const ValueError& error) {
    return Error(QStringLiteral("%1, поле %2: %3. Исправьте это значение в базе данных и "
                                "повторите.")
                     .arg(recordContext(query), error.field(), error.problem()));
}

} // namespace zelor
