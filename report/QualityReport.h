#pragma once

#include "report/ClassCount.h"
#include "report/QualityIndicators.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace zelor {

class Query;
struct ReportFilter;

// The rows of the data-quality report: one per territory (u2) or per institution (u1).
enum class QualityRowsBy { Territory, Institution };

struct QualityRow {
    QString key;  // the territory's or the institution's code; empty for unknown and "Всего"
    QString name; // from ОКАТО or СправУчр; "Территория не указана", "Всего", ...
    qint64 deaths = 0;
    std::array<qint64, kQualityCount> counts{};

    qint64 count(Quality q) const { return counts[size_t(q)]; }
    // The four garbage groups together.
    qint64 garbage() const;
    // Ill-defined and garbage together: the share the band grades.
    qint64 unusable() const { return count(Quality::IllDefined) + garbage(); }
    QString band() const { return qualityBand(unusable(), deaths); }
    void add(QualityFlags flags);
};

// A death of the record list: what the coders need to find and correct the certificate.
struct QualityRecord {
    QString s1, n1, d1, name, r1, r2; // dates as short date texts, empty when empty
    QString territory, institution;   // names, as the rows show them
    QString code;                     // the underlying code as stored
    QualityFlags flags = 0;
    QStringList reasons() const;
};

struct QualityReport {
    QString period; // the class report's periodCaption
    QualityRowsBy by = QualityRowsBy::Territory;
    std::vector<QualityRow> rows; // ordered by name; unknowns last
    QualityRow total;             // "Всего"
    std::vector<QualityRecord> records;
};

// Walks the selection as the workbook class report does (its report date, each counted
// death once, repeated persons left out) and grades each death's underlying code. The
// rows are those with deaths; the territory or institution the selection names has its
// row even without one.
QualityReport runQualityReport(Query& q1, const ReportFilter& filter, QualityRowsBy by,
                               const BeforeWalk& beforeWalk = {});

// {"period", "rows": [{"key", "name", "deaths", "indicators": {...}, "band"}], "total",
// "records": [{"s1", "n1", ..., "reasons": [...]}]}; a row without deaths has band null.
QJsonObject qualityJson(const QualityReport& report);
// The same as JSON text, written without a document tree: a region's record list runs to
// a hundred thousand records.
QByteArray qualityJsonText(const QualityReport& report);

} // namespace zelor
