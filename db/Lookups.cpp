/*
 * Runs the fixed queries on the mortality database and its territory and institution tables. Most
 * functions set the SQL, bind the parameters it names, open the query and copy the result into
 * plain values. deathsOfPeriod instead leaves its rows in the query for the caller to read. Since
 * the caller supplies the query object, a later lookup through the same one replaces the earlier
 * statement and result.
 */
#include "db/Lookups.h"

#include "platform/common/Dates.h"
#include "platform/datasource/Query.h"

#include <QVariant>

namespace zelor {

qint64 countRecords(Query& q) {
    q.setSql(QStringLiteral("select count(*) as kolvo from medbase"));
    q.open();
    // A count without grouping gives one row even for an empty table, so no end check is needed
    // before reading it.
    return q.fieldByName(QStringLiteral("kolvo")).asInteger();
}

QString recordCountCaption(qint64 count) {
    return QStringLiteral("Записей в базе данных о смертности -> ") + QString::number(count);
}

QStringList listTerritories(Query& q) {
    q.setSql(QStringLiteral("select ЦифрКод, Name from ОКАТО order by Name"));
    q.open();
    QStringList names;
    // The two fields are fetched once and follow the current row as the loop advances.
    const Field code = q.fieldByName(QStringLiteral("ЦифрКод"));
    const Field name = q.fieldByName(QStringLiteral("Name"));
    for (q.first(); !q.eof(); q.next()) {
        const QString text = code.asString();
        // Keeps ten-character codes whose last five characters are zeros: "3222700000" is listed,
        // "3222710000" is not.
        if (text.size() == 10 && text.mid(5, 5) == QLatin1String("00000"))
            names << name.asString();
    }
    return names;
}

QString territoryCodeByName(Query& q, const QString& name) {
    q.setSql(QStringLiteral("select ЦифрКод, Name from ОКАТО where Name = :name"));
    q.setParam(QStringLiteral("name"), name);
    q.open();
    // An unknown name gives an empty code, for which institutionsOfTerritory returns an empty
    // list. The statement sets no order, so among equal names the database decides which row is
    // read.
    return q.recordCount() > 0 ? q.fieldByName(QStringLiteral("ЦифрКод")).asString() : QString();
}

QList<Institution> institutionsOfTerritory(Query& q, const QString& territoryCode) {
    QList<Institution> result;
    // Returns before the query is touched, so whatever it was open on stays as it was.
    if (territoryCode.isEmpty())
        return result;
    q.setSql(QStringLiteral("select ЦифрКод, УчрКод, УчрТекст from СправУчр "
                            "where ЦифрКод = :code order by УчрТекст"));
    q.setParam(QStringLiteral("code"), territoryCode);
    q.open();
    const Field code = q.fieldByName(QStringLiteral("УчрКод"));
    const Field name = q.fieldByName(QStringLiteral("УчрТекст"));
    for (q.first(); !q.eof(); q.next())
        result.append({code.asString(), name.asString()});
    return result;
}

QString territoryNameByCode(Query& q, const QString& territoryCode) {
    q.setSql(QStringLiteral("select Name from ОКАТО where ЦифрКод = :code"));
    q.setParam(QStringLiteral("code"), territoryCode);
    q.open();
    return q.recordCount() > 0 ? q.fieldByName(QStringLiteral("Name")).asString() : QString();
}

QString institutionNameByCode(Query& q, const QString& institutionCode) {
    q.setSql(QStringLiteral("select УчрТекст from СправУчр where УчрКод = :code"));
    q.setParam(QStringLiteral("code"), institutionCode);
    q.open();
    return q.recordCount() > 0 ? q.fieldByName(QStringLiteral("УчрТекст")).asString() : QString();
}

namespace {

// The database holds ISO dates; the edits' texts are turned into that form so that the
// database compares dates, not texts in the short date format.
QVariant periodParam(const QString& text) {
    // An empty edit becomes a null value; in SQL a comparison with null is not true, so a period
    // lacking either end selects no rows.
    if (text.isEmpty())
        return QVariant();
    DayNumber value = 0;
    // With a short form of dd.MM.yyyy, "05.03.2020" becomes "2020-03-05", whose text order is also
    // date order.
    if (tryParseShortDate(text, value))
        return isoFromDayNumber(value);
    // A text that is not a short date is bound as typed; no error is raised here.
    return text;
}

} // namespace

void deathsOfPeriod(Query& qq, const QString& dat1, const QString& dat2) {
    qq.close();
    // The statement is built only when the query has no SQL yet. Text already there is kept, so it
    // must contain the parameters dat1 and dat2 that are bound below. Both ends of the period are
    // included.
    if (qq.sql().isEmpty()) {
        qq.addSql(QStringLiteral("select s1, n1,d1,f1, f2, f3, r1, r2"));
        qq.addSql(QStringLiteral("from medbase"));
        qq.addSql(QStringLiteral("where r2>=:dat1 and r2<=:dat2 order by f1,f2,f3,d1,r2"));
    }
    qq.setParam(QStringLiteral("dat1"), periodParam(dat1));
    qq.setParam(QStringLiteral("dat2"), periodParam(dat2));
    qq.open();
}

} // namespace zelor
