#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace xlsxtest {

// A small workbook written by hand, with what the generated template lacks: its first
// worksheet is not the first file, a formatted shared string, a cell without its name, a
// stale cached value, a formula of no simple arithmetic, row and column styles, a
// calculation chain and no calculation settings.
inline QMap<QString, QByteArray> fixtureEntries() {
    QMap<QString, QByteArray> e;
    const QByteArray decl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    e["[Content_Types].xml"] =
        decl +
        R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
        R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
        R"(<Default Extension="xml" ContentType="application/xml"/>)"
        R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
        R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
        R"(<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>)"
        R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)"
        R"(</Types>)";
    e["_rels/.rels"] =
        decl +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
        R"(</Relationships>)";
    e["xl/workbook.xml"] =
        decl +
        R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
        R"(<sheets><sheet name="Данные" sheetId="2" r:id="rId2"/><sheet name="Справка" sheetId="1" r:id="rId1"/></sheets>)"
        R"(<definedNames><definedName name="Итог">'Данные'!$C$2</definedName></definedNames>)"
        R"(</workbook>)";
    e["xl/_rels/workbook.xml.rels"] =
        decl +
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
        R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet2.xml"/>)"
        R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
        R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
        R"(<Relationship Id="rId5" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>)"
        R"(</Relationships>)";
    e["xl/styles.xml"] =
        decl +
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<fonts count="1"><font><sz val="10"/><name val="Arial"/></font></fonts>)"
        R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
        R"(<borders count="1"><border/></borders>)"
        R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
        R"(<cellXfs count="5"><xf xfId="0"/><xf xfId="0"/><xf xfId="0"/><xf xfId="0"/><xf xfId="0"/></cellXfs>)"
        R"(</styleSheet>)";
    e["xl/sharedStrings.xml"] =
        decl +
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">)"
        R"(<si><t>Шапка</t></si><si><r><t>Боль</t></r><r><rPr><b/></rPr><t>шой</t></r></si></sst>)";
    e["xl/calcChain.xml"] =
        decl + R"(<calcChain xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
               R"(<c r="C2" i="2"/><c r="A4"/><c r="B4"/></calcChain>)";
    e["xl/worksheets/sheet1.xml"] =
        decl + R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
               R"(<sheetData><row r="1"><c r="A1"><v>42</v></c></row></sheetData></worksheet>)";
    e["xl/worksheets/sheet2.xml"] =
        decl +
        R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<dimension ref="A1:D4"/>)"
        R"(<cols><col min="4" max="6" width="12" style="3" customWidth="1"/></cols>)"
        R"(<sheetData>)"
        R"(<row r="1" spans="1:4"><c r="A1" s="1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
        R"(<row r="2" spans="1:4"><c r="A2" s="2"><v>5</v></c><c r="C2" s="2"><f>A2+D2</f><v>999</v></c><c r="D2"><v>7</v></c></row>)"
        R"(<row r="4" s="4" customFormat="1"><c r="A4" s="2"><f>AVERAGE(A2:D2)</f><v>6</v></c>)"
        R"(<c r="B4"><f>SUM(A2,D2)</f><v>1</v></c><c t="inlineStr"><is><t>без адреса</t></is></c></row>)"
        R"(</sheetData></worksheet>)";
    return e;
}

} // namespace xlsxtest
