/*
 * Turns the selection copied from the window into the one condition that applies and the captions
 * that name it. Both captions go through recordCondition(), so they name the institution whenever
 * both codes are set.
 */
#include "report/ReportFilter.h"

namespace zelor {

RecordCondition ReportFilter::recordCondition() const {
    // The codes decide, not the texts: a name without its code still gives AllRecords.
    if (!institutionCode.isEmpty())
        return RecordCondition::ByInstitution;
    if (!territoryCode.isEmpty())
        return RecordCondition::ByTerritory;
    return RecordCondition::AllRecords;
}

QString ReportFilter::captionSuffix() const {
    switch (recordCondition()) {
    case RecordCondition::ByInstitution:
        // The item is the 5-character code and a blank before the name.
        return QStringLiteral(" по учреждению ") + institutionText.mid(6);
    case RecordCondition::ByTerritory:
        return QStringLiteral(" по территории ") + territoryText;
    case RecordCondition::AllRecords:
        break;
    }
    return QString();
}

QString ReportFilter::periodCaption() const {
    return QStringLiteral("Период с ") + periodStart + QStringLiteral(" по ") + periodEnd +
           captionSuffix();
}

} // namespace zelor
