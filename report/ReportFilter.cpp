#include "report/ReportFilter.h"

namespace zelor {

RecordCondition ReportFilter::RecordCondition() const {
    if (!InstitutionCode.isEmpty())
        return zelor::RecordCondition::ByInstitution;
    if (!TerritoryCode.isEmpty())
        return zelor::RecordCondition::ByTerritory;
    return zelor::RecordCondition::AllRecords;
}

QString ReportFilter::CaptionSuffix() const {
    switch (RecordCondition()) {
    case zelor::RecordCondition::ByInstitution:
        // The item is the 5-character code and a blank before the name.
        return QStringLiteral(" по учреждению ") + InstitutionText.mid(6);
    case zelor::RecordCondition::ByTerritory:
        return QStringLiteral(" по территории ") + TerritoryText;
    case zelor::RecordCondition::AllRecords:
        break;
    }
    return QString();
}

QString ReportFilter::PeriodCaption() const {
    return QStringLiteral("Период с ") + PeriodStart + QStringLiteral(" по ") + PeriodEnd +
           CaptionSuffix();
}

} // namespace zelor
