#pragma once

#include <QString>

namespace zelor {

enum class DateBasis {
    DeathDate,       // item 0 of RG1, "дате смерти"
    CertificateDate, // item 1 of RG1, "дате свидет" (the default)
};

enum class RecordCondition {
    ByInstitution, // u1 = institutionCode, as text
    ByTerritory,   // u2 = territoryCode, as a number
    AllRecords,
};

// The report window's selection as both report buttons read it from the controls at the
// moment of the click. Plain values: the window copies the texts of its controls in.
struct ReportFilter {
    QString periodStart;     // text of Dn, short date format
    QString periodEnd;       // text of Dk
    QString territoryText;   // text of cbbt
    QString territoryCode;   // text of Et: the chosen territory's code, or empty
    QString institutionText; // text of cbbu: code, one blank, name
    QString institutionCode; // text of eu: the chosen institution's code, or empty
    DateBasis dateBasis = DateBasis::CertificateDate; // RG1

    // An institution code wins over a territory code; neither means every record.
    RecordCondition recordCondition() const;
    // " по учреждению " + the name part of institutionText, " по территории " +
    // territoryText, or empty.
    QString captionSuffix() const;
    // "Период с " + periodStart + " по " + periodEnd + captionSuffix().
    QString periodCaption() const;
};

} // namespace zelor
