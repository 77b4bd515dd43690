#pragma once

#include <QString>

namespace zelor {

enum class DateBasis {
    DeathDate,       // item 0 of RG1, "дате смерти"
    CertificateDate, // item 1 of RG1, "дате свидет" (the default)
};

enum class RecordCondition {
    ByInstitution, // u1 = InstitutionCode, as text
    ByTerritory,   // u2 = TerritoryCode, as a number
    AllRecords,
};

// The report window's selection as both report buttons read it from the controls at the
// moment of the click. Plain values: the window copies the texts of its controls in.
struct ReportFilter {
    QString PeriodStart;     // text of Dn, short date format
    QString PeriodEnd;       // text of Dk
    QString TerritoryText;   // text of cbbt
    QString TerritoryCode;   // text of Et: the chosen territory's code, or empty
    QString InstitutionText; // text of cbbu: code, one blank, name
    QString InstitutionCode; // text of eu: the chosen institution's code, or empty
    zelor::DateBasis DateBasis = zelor::DateBasis::CertificateDate;

    // An institution code wins over a territory code; neither means every record.
    zelor::RecordCondition RecordCondition() const;
    // " по учреждению " + the name part of InstitutionText, " по территории " +
    // TerritoryText, or empty.
    QString CaptionSuffix() const;
    // "Период с " + PeriodStart + " по " + PeriodEnd + CaptionSuffix().
    QString PeriodCaption() const;
};

} // namespace zelor
