/*
 * Opens an .xlsx package, gives read and write access to its first worksheet, and builds a new
 * package in which only the parts that have to change are replaced. Workbook::fromData() follows
 * the package's relationships to the workbook part, the shared strings and the sheet;
 * Worksheet::Impl::load() then indexes the sheet's rows and cells as nodes of its XML tree, which
 * the setters edit in place. toData() refreshes the cached formula values first, then serializes
 * the tree and hands the replaced parts to ZipPackage.
 */
#include "platform/spreadsheet/Workbook.h"

#include "platform/common/Error.h"
#include "platform/common/Quoted.h"
#include "platform/common/SaveFile.h"
#include "platform/spreadsheet/CellFormula.h"
#include "platform/spreadsheet/ZipPackage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QStringList>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <pugixml.hpp>
#include <set>
#include <vector>

namespace zelor {

namespace {

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Being noreturn, it lets the code after a failed check go on without a return of its own.
[[noreturn]] void fail(const QString& path, const QString& what) {
    throw Error(QStringLiteral("Книга %1: %2").arg(native(path), what));
}

// Office parts may carry any namespace prefix; they are matched by the name after it.
const char* localName(const pugi::xml_node& node) {
    const char* name = node.name();
    const char* colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// The type check passes over comments, texts and processing instructions, which the parse options
// keep in the tree.
bool isNamed(const pugi::xml_node& node, const char* local) {
    return node.type() == pugi::node_element && std::strcmp(localName(node), local) == 0;
}

// Gives a null node when there is no such child. pugixml answers requests to a null node with
// empty children, attributes and texts, so lookups can be chained without checks in between.
pugi::xml_node child(const pugi::xml_node& parent, const char* local) {
    for (pugi::xml_node node : parent.children()) {
        if (isNamed(node, local))
            return node;
    }
    return {};
}

// Keeps the colon: x:worksheet gives "x:", and a name without a prefix gives an empty text, so a
// new element's name is simply this plus its local name.
std::string prefixOf(const pugi::xml_node& node) {
    const std::string name = node.name();
    const auto colon = name.rfind(':');
    return colon == std::string::npos ? std::string() : name.substr(0, colon + 1);
}

// XML allows both spellings of a truth value. A missing attribute reads as an empty text and so
// counts as false.
bool isTrue(const pugi::xml_attribute& attribute) {
    const char* value = attribute.value();
    return std::strcmp(value, "1") == 0 || std::strcmp(value, "true") == 0;
}

QString text(const pugi::xml_attribute& attribute) {
    return QString::fromUtf8(attribute.value());
}

// Declaration, comments and processing instructions are kept so that they are still there when a
// part is written back. Whitespace-only texts are kept because a cell's text may be a single
// space, which would otherwise read as empty.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration |
                                   pugi::parse_ws_pcdata | pugi::parse_comments | pugi::parse_pi;

// A character XML 1.0 may hold.
bool xmlCharacter(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// The part as UTF-8 text that is XML throughout: the parser takes invalid bytes and
// characters XML forbids as they come, and they would reach the cells or cut texts short.
QByteArray xmlText(const QByteArray& data, const QString& path, const QString& part) {
    const auto refuse = [&](const QString& what) {
        fail(path, QStringLiteral("часть %1 повреждена: %2").arg(part, what));
    };
    QByteArray text;
    // A byte order mark decides the encoding; without one the bytes have to be UTF-8.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(data.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE
                                                           : QStringDecoder::Utf16BE);
        const QString decoded = decoder(QByteArrayView(data).sliced(2));
        if (decoder.hasError())
            refuse(QStringLiteral("текст не в кодировке UTF-16"));
        text = decoded.toUtf8();
    } else {
        text = data.startsWith("\xEF\xBB\xBF") ? data.mid(3) : data;
        if (!QByteArrayView(text).isValidUtf8())
            refuse(QStringLiteral("текст не в кодировке UTF-8"));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The bytes of a multi-byte UTF-8 character are all 0x80 or above, so a byte below 0x20 is
        // a control character in its own right and the check can go byte by byte.
        const auto c = uchar(text[i]);
        if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
            refuse(QStringLiteral("недопустимый в XML знак %1 (байт %2)")
                       .arg(printable(QString(QChar(c))))
                       .arg(i));
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF in UTF-8: correctly encoded, but not
        // characters of XML.
        if (c == 0xEF && i + 2 < text.size() && uchar(text[i + 1]) == 0xBF &&
            uchar(text[i + 2]) >= 0xBE)
            refuse(QStringLiteral("недопустимый в XML знак (байт %1)").arg(i));
        // A character reference must name a character XML may hold, too.
        if (c == '&' && i + 2 < text.size() && text[i + 1] == '#') {
            // For &#x41; digits is x41, read as hexadecimal 0x41, the letter A; &#65; gives the
            // same through the decimal way. Without a closing semicolon digits is empty, the
            // conversion fails and the part is refused.
            const qsizetype end = text.indexOf(';', i + 2);
            const QByteArray digits = text.mid(i + 2, end < 0 ? 0 : end - i - 2);
            bool ok = false;
            const uint value =
                digits.startsWith('x') ? digits.mid(1).toUInt(&ok, 16) : digits.toUInt(&ok, 10);
            if (!ok || !xmlCharacter(value))
                refuse(QStringLiteral("недопустимая ссылка на знак %1 (байт %2)")
                           .arg(quoted(QString::fromLatin1(
                               text.mid(i, std::min<qsizetype>(end - i + 1, 12)))))
                           .arg(i));
        }
    }
    return text;
}

void parseXml(pugi::xml_document& doc, const QByteArray& data, const QString& path,
              const QString& part) {
    const QByteArray text = xmlText(data, path, part);
    // The encoding is stated outright because the text is UTF-8 by now, even when its own
    // declaration still says UTF-16.
    const pugi::xml_parse_result result =
        doc.load_buffer(text.constData(), size_t(text.size()), kParseOptions, pugi::encoding_utf8);
    if (!result)
        fail(path, QStringLiteral("часть %1 повреждена: %2 (байт %3)")
                       .arg(part, QString::fromUtf8(result.description()))
                       .arg(result.offset));
    // pugixml itself accepts several elements at the top level; document_element() would take the
    // first and the others would go unnoticed.
    int roots = 0;
    for (pugi::xml_node node : doc.children())
        roots += node.type() == pugi::node_element ? 1 : 0;
    if (roots != 1)
        fail(path, QStringLiteral("часть %1 повреждена: в ней %2 корневых элементов вместо одного")
                       .arg(part)
                       .arg(roots));
}

// pugixml hands its output over in pieces; they are joined in out.
struct ByteWriter : pugi::xml_writer {
    QByteArray out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), qsizetype(size));
    }
};

QByteArray serialize(pugi::xml_document& doc) {
    // The text is written back as UTF-8 whatever it was read in.
    pugi::xml_node declaration = doc.first_child();
    if (declaration.type() == pugi::node_declaration && declaration.attribute("encoding"))
        declaration.attribute("encoding").set_value("UTF-8");
    ByteWriter writer;
    // format_raw puts no line breaks or indentation between elements. format_no_declaration only
    // keeps pugixml from adding a declaration of its own; one that was parsed is still written.
    doc.save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return writer.out;
}

// Package relationships: which part a relationship id or type leads to.
struct Relationship {
    QString id;
    QString type;
    QString target; // the part's name inside the package, without a leading "/"
};

// xl/workbook.xml gives xl/_rels/workbook.xml.rels. For the package itself the name is empty,
// lastIndexOf() gives -1, and the result is _rels/.rels.
QString relationshipsPartOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf(u'/');
    return part.left(slash + 1) + QStringLiteral("_rels/") + part.mid(slash + 1) +
           QStringLiteral(".rels");
}

// A target with a leading slash counts from the package's root, any other from the source part's
// folder. From xl/workbook.xml, worksheets/sheet1.xml leads to xl/worksheets/sheet1.xml and
// ../docProps/app.xml to docProps/app.xml. A ".." above the root is ignored.
QString resolveTarget(const QString& sourcePart, const QString& target) {
    QStringList segments;
    if (!target.startsWith(u'/')) {
        segments = sourcePart.split(u'/');
        // Drops the part's own name. An empty source part splits into one empty segment, so there
        // is something to remove here, too.
        segments.removeLast();
    }
    for (const QString& segment : target.split(u'/', Qt::SkipEmptyParts)) {
        if (segment == QLatin1String("..")) {
            if (!segments.isEmpty())
                segments.removeLast();
        } else if (segment != QLatin1String(".")) {
            segments << segment;
        }
    }
    return segments.join(u'/');
}

std::vector<Relationship> readRelationships(const ZipPackage& package, const QString& part) {
    std::vector<Relationship> relationships;
    const QString relsPart = relationshipsPartOf(part);
    // Having no relationships is normal for a part, so this is an empty list and not an error.
    if (!package.contains(relsPart))
        return relationships;
    pugi::xml_document doc;
    parseXml(doc, package.read(relsPart), package.fileName(), relsPart);
    for (pugi::xml_node node : doc.document_element().children()) {
        // An external target names something outside the package, so it must not be resolved to a
        // part name.
        if (!isNamed(node, "Relationship") ||
            std::strcmp(node.attribute("TargetMode").value(), "External") == 0)
            continue;
        relationships.push_back({text(node.attribute("Id")), text(node.attribute("Type")),
                                 resolveTarget(part, text(node.attribute("Target")))});
    }
    return relationships;
}

// The types are long URIs whose beginning differs between the variants of the format, so only the
// end is compared. The pointer leads into the vector and holds only as long as the vector is left
// unchanged.
const Relationship* findByType(const std::vector<Relationship>& relationships,
                               QLatin1StringView typeEnd) {
    for (const Relationship& relationship : relationships) {
        if (relationship.type.endsWith(typeEnd))
            return &relationship;
    }
    return nullptr;
}

// Texts in a workbook escape characters XML cannot hold as _xHHHH_.
bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// An escape is exactly seven characters with four hex digits: _x000D_ is one, _x0D_ is not.
bool isEscape(const QString& s, qsizetype at) {
    if (at + 7 > s.size() || s[at] != u'_' || s[at + 1] != u'x' || s[at + 6] != u'_')
        return false;
    for (qsizetype i = at + 2; i < at + 6; ++i) {
        if (!isHexDigit(s[i]))
            return false;
    }
    return true;
}

QString unescapeText(const QString& s) {
    if (!s.contains(QLatin1String("_x")))
        return s;
    QString out;
    // The loop jumps past a whole escape, so decoded characters are not looked at again:
    // _x005F_x000D_ gives the underscore and then x000D_ as it stands, which is the literal text
    // _x000D_.
    for (qsizetype i = 0; i < s.size();) {
        if (isEscape(s, i)) {
            out += QChar(char16_t(s.mid(i + 2, 4).toUShort(nullptr, 16)));
            i += 7;
        } else {
            out += s[i++];
        }
    }
    return out;
}

// The counterpart of unescapeText(): the literal text _x000D_ is stored as _x005F_x000D_, and a
// zero character as _x0000_.
QString escapeText(const QString& s) {
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        const bool control = c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r';
        // An underscore that starts what reads as an escape is escaped itself.
        if (control || c.unicode() >= 0xFFFE || isEscape(s, i))
            out += QStringLiteral("_x%1_").arg(
                QString::number(c.unicode(), 16).toUpper().rightJustified(4, u'0'));
        else
            out += c;
    }
    return out;
}

// The text of a string item: plain, or the runs of a formatted text; phonetic hints are not
// part of it.
QString stringItemText(const pugi::xml_node& item) {
    // The runs are joined first and unescaped together, in the order they stand in the item.
    QString result;
    for (pugi::xml_node node : item.children()) {
        if (isNamed(node, "t"))
            result += QString::fromUtf8(node.text().get());
        else if (isNamed(node, "r"))
            result += QString::fromUtf8(child(node, "t").text().get());
    }
    return unescapeText(result);
}

bool readReference(const pugi::xml_attribute& attribute, int& row, int& column) {
    return parseCellReference(QString::fromLatin1(attribute.value()), row, column);
}

// The public methods call this first, so a position off the sheet throws before a cell without a
// valid name could be created.
void checkCell(int row, int column) {
    if (row < 1 || row > kMaxRow || column < 1 || column > kMaxColumn)
        throw Error(QStringLiteral("Ячейка (%1, %2) вне листа книги").arg(row).arg(column));
}

using CellKey = std::pair<int, int>;

} // namespace

// The XML tree is the data, and the maps are only indexes into it. pugixml's node handles stay
// valid while other nodes are inserted around them, so a new row or cell just has to be entered in
// its map; rows and cells are never removed here.
struct Worksheet::Impl {
    QString path;
    QString name;
    QString part;
    pugi::xml_document doc;
    // Taken from the root element and put before the names of new elements, so that they belong to
    // the same namespace as the rest of the sheet.
    std::string prefix;
    pugi::xml_node sheetData;
    std::map<int, pugi::xml_node> rows;
    std::map<CellKey, pugi::xml_node> cells;
    QStringList sharedStrings;
    // Set when a value replaces a formula; Workbook::toData() then drops the calculation chain.
    bool formulaOverwritten = false;

    struct ColumnStyle {
        int first;
        int last;
        unsigned style;
    };
    std::vector<ColumnStyle> columnStyles;

    std::string tag(const char* local) const { return prefix + local; }

    // path, name and part have to be set before this runs, since its errors name them.
    void load(const QByteArray& data) {
        parseXml(doc, data, path, part);
        const pugi::xml_node root = doc.document_element();
        prefix = prefixOf(root);
        sheetData = child(root, "sheetData");
        if (!sheetData)
            fail(path, QStringLiteral("в листе %1 нет ячеек (часть %2)").arg(quoted(name), part));
        // Row and cell numbers may be left out, meaning "the next one"; give every row and
        // cell its number so that lookups need not count.
        int rowNumber = 0;
        for (pugi::xml_node row : sheetData.children()) {
            if (!isNamed(row, "row"))
                continue;
            const int given = row.attribute("r").as_int();
            // An unnumbered row after row 5 becomes row 6: counting goes on from the last number,
            // whether given or worked out.
            rowNumber = given > 0 ? given : rowNumber + 1;
            if (given <= 0)
                row.append_attribute("r").set_value(rowNumber);
            rows[rowNumber] = row;
            int columnNumber = 0;
            for (pugi::xml_node cell : row.children()) {
                if (!isNamed(cell, "c"))
                    continue;
                int r = 0;
                int c = 0;
                // A cell name that is missing or unreadable is replaced by the position after the
                // previous cell: after C7 comes D7.
                if (readReference(cell.attribute("r"), r, c)) {
                    columnNumber = c;
                } else {
                    ++columnNumber;
                    pugi::xml_attribute ref = cell.attribute("r");
                    if (!ref)
                        ref = cell.prepend_attribute("r");
                    ref.set_value(cellReference(rowNumber, columnNumber).toLatin1().constData());
                }
            }
        }
        // A cell is found by its row's number and its own column, the first of a row that
        // names one column twice; formulas look cells up often.
        for (const auto& [number, row] : rows) {
            for (pugi::xml_node cell : row.children()) {
                int r = 0;
                int c = 0;
                // emplace() leaves an existing entry alone, which is what lets the first of two
                // equal columns win.
                if (isNamed(cell, "c") && readReference(cell.attribute("r"), r, c))
                    cells.emplace(CellKey{number, c}, cell);
            }
        }
        for (pugi::xml_node col : child(root, "cols").children()) {
            // Columns without a style are skipped, because this list only serves to pick the style
            // of new cells. Both bounds are inclusive.
            if (isNamed(col, "col") && col.attribute("style"))
                columnStyles.push_back({col.attribute("min").as_int(),
                                        col.attribute("max").as_int(),
                                        col.attribute("style").as_uint()});
        }
    }

    // A null node means that the sheet holds no such cell; readers take that as empty.
    pugi::xml_node findCell(int row, int column) const {
        const auto it = cells.find({row, column});
        return it == cells.end() ? pugi::xml_node() : it->second;
    }

    // A new cell takes the row's format before the column's. The row's s attribute counts only
    // together with customFormat. No value means that the cell is written without a style.
    std::optional<unsigned> newCellStyle(const pugi::xml_node& row, int column) const {
        if (isTrue(row.attribute("customFormat")) && row.attribute("s"))
            return row.attribute("s").as_uint();
        for (const ColumnStyle& style : columnStyles) {
            if (column >= style.first && column <= style.last)
                return style.style;
        }
        return std::nullopt;
    }

    // Rows have to stand in ascending order in the file, so a new one goes before the next higher
    // row: with rows 3 and 8 present, row 5 is inserted before row 8. With no higher row it goes
    // to the end.
    pugi::xml_node rowForWrite(int row) {
        const auto found = rows.find(row);
        if (found != rows.end())
            return found->second;
        const auto next = rows.upper_bound(row);
        pugi::xml_node node = next == rows.end()
                                  ? sheetData.append_child(tag("row").c_str())
                                  : sheetData.insert_child_before(tag("row").c_str(), next->second);
        node.append_attribute("r").set_value(row);
        rows[row] = node;
        return node;
    }

    // Returns the existing cell or creates one at its place from left to right, as the format
    // wants the cells of a row ordered. A new cell must be entered in the index, or the next write
    // to it would create a second one.
    pugi::xml_node cellForWrite(int row, int column) {
        if (pugi::xml_node cell = findCell(row, column))
            return cell;
        pugi::xml_node rowNode = rowForWrite(row);
        pugi::xml_node before;
        for (pugi::xml_node cell : rowNode.children()) {
            int r = 0;
            int c = 0;
            if (isNamed(cell, "c") && readReference(cell.attribute("r"), r, c) && c > column) {
                before = cell;
                break;
            }
        }
        if (!before) {
            // Cells come before the row's extension list.
            for (pugi::xml_node node : rowNode.children()) {
                if (isNamed(node, "extLst")) {
                    before = node;
                    break;
                }
            }
        }
        pugi::xml_node cell = before ? rowNode.insert_child_before(tag("c").c_str(), before)
                                     : rowNode.append_child(tag("c").c_str());
        cell.append_attribute("r").set_value(cellReference(row, column).toLatin1().constData());
        cells.emplace(CellKey{row, column}, cell);
        if (const auto style = newCellStyle(rowNode, column))
            cell.append_attribute("s").set_value(*style);
        widenSpans(rowNode, column);
        widenDimension(row, column);
        return cell;
    }

    // The spans "1:5 8:9" and column 12 become "1:12", a single span that covers them all. The
    // attribute is optional, so a row without it stays without it.
    static void widenSpans(pugi::xml_node& row, int column) {
        pugi::xml_attribute spans = row.attribute("spans");
        if (!spans)
            return;
        int first = column;
        int last = column;
        for (const QString& span : text(spans).split(u' ', Qt::SkipEmptyParts)) {
            const QStringList bounds = span.split(u':');
            first = std::min(first, bounds.value(0).toInt());
            last = std::max(last, bounds.value(bounds.size() - 1).toInt());
        }
        spans.set_value(QStringLiteral("%1:%2").arg(first).arg(last).toLatin1().constData());
    }

    // B2:D10 widened by the cell F1 becomes B1:F10. A single name such as A1 serves as both
    // corners. When the range is missing or unreadable, nothing is changed.
    void widenDimension(int row, int column) {
        pugi::xml_node dimension = child(doc.document_element(), "dimension");
        pugi::xml_attribute ref = dimension.attribute("ref");
        if (!ref)
            return;
        const QStringList corners = text(ref).split(u':');
        int r1 = 0;
        int c1 = 0;
        int r2 = 0;
        int c2 = 0;
        if (!parseCellReference(corners.value(0), r1, c1))
            return;
        if (!parseCellReference(corners.value(corners.size() - 1), r2, c2))
            return;
        const QString widened = cellReference(std::min(r1, row), std::min(c1, column)) + u':' +
                                cellReference(std::max(r2, row), std::max(c2, column));
        ref.set_value(widened.toLatin1().constData());
    }

    // Empties a cell for a new value; its style and extensions stay.
    void clearContent(pugi::xml_node& cell) {
        for (pugi::xml_node node = cell.first_child(); node;) {
            // Fetched before the node may be removed, since a removed node can no longer be asked
            // for its neighbour.
            pugi::xml_node next = node.next_sibling();
            if (isNamed(node, "f"))
                formulaOverwritten = true;
            if (!isNamed(node, "extLst"))
                cell.remove_child(node);
            node = next;
        }
        // These attributes describe the old content. A t of "s" left behind would make
        // storedValue() take a new number for an index into the shared strings.
        for (const char* attribute : {"t", "vm", "cm"})
            cell.remove_attribute(attribute);
    }

    // The formula's own text, when the cell holds one that stands on its own (not the
    // follower of a shared formula, not an array or a data table).
    static std::optional<QString> ownFormula(const pugi::xml_node& cell) {
        const pugi::xml_node f = child(cell, "f");
        if (!f)
            return std::nullopt;
        // There are three answers: no value for a cell without a formula, an empty text for a
        // formula that cannot be worked out by itself, and otherwise the formula. The first cell
        // of a shared formula has a ref and the full text, so it counts as plain.
        const char* kind = f.attribute("t").value();
        const bool plain = *kind == 0 || std::strcmp(kind, "normal") == 0 ||
                           (std::strcmp(kind, "shared") == 0 && f.attribute("ref"));
        if (!plain)
            return QString();
        return QString::fromUtf8(f.text().get());
    }

    // Formulas are worked out here only to give the file values a viewer shows until it
    // recalculates (it is asked to on opening); a chain deeper than a template has, or more
    // cells than it sums, is left to the viewer instead of exhausting the stack or the time.
    static constexpr size_t kMaxChain = 200;
    // What the formulas of one round share: visiting holds the cells being worked out right now,
    // known the results so far, and lookupsLeft is one budget for all of them. The results hold
    // only while no cell changes, so each round starts with a new one.
    struct Evaluation {
        std::set<CellKey> visiting;
        std::map<CellKey, std::optional<double>> known;
        qint64 lookupsLeft = 2'000'000;
    };

    // The recursion goes through evaluateFormula() to operand() and back here. With A1 as B1+1 and
    // B1 as A1, the second visit to A1 finds it in visiting and gives no value, so neither cell
    // gets one and the recursion ends.
    std::optional<double> formulaValue(const pugi::xml_node& cell, int row, int column,
                                       Evaluation& state) const {
        const CellKey key{row, column};
        // An entry without a value counts as known, too, so a formula that failed is not tried
        // again in the same round.
        if (const auto it = state.known.find(key); it != state.known.end())
            return it->second;
        if (state.visiting.count(key) || state.visiting.size() >= kMaxChain)
            return std::nullopt; // a circle has no value
        const std::optional<QString> formula = ownFormula(cell);
        std::optional<double> result;
        if (formula && !formula->isEmpty()) {
            state.visiting.insert(key);
            result = evaluateFormula(*formula, [&](int r, int c) { return operand(r, c, state); });
            // Taken out again so that visiting holds just the current chain; two formulas using
            // the same cell are not a circle.
            state.visiting.erase(key);
        }
        state.known[key] = result;
        return result;
    }

    // Translates a cell for the evaluator. A formula cell is worked out instead of trusting its
    // stored value, which a setter may have made out of date. Truth values and errors become
    // Unknown, which ends the formula that asked.
    CellOperand operand(int row, int column, Evaluation& state) const {
        // Counted before the cell is looked up, so ranges of missing cells use up the budget as
        // well.
        if (--state.lookupsLeft < 0)
            return {CellOperand::Kind::Unknown, 0};
        const pugi::xml_node cell = findCell(row, column);
        if (!cell)
            return {};
        if (child(cell, "f")) {
            const auto value = formulaValue(cell, row, column, state);
            if (!value)
                return {CellOperand::Kind::Unknown, 0};
            return {CellOperand::Kind::Number, *value};
        }
        const Stored stored = storedValue(cell);
        switch (stored.kind) {
        case Stored::Kind::Empty:
            return {};
        case Stored::Kind::Number:
            return {CellOperand::Kind::Number, stored.number};
        case Stored::Kind::Text:
            return {CellOperand::Kind::Text, 0};
        default:
            return {CellOperand::Kind::Unknown, 0};
        }
    }

    // For a Boolean, number is 1 or 0; for an ErrorValue, text is the error as the file spells it.
    struct Stored {
        enum class Kind { Empty, Number, Text, Boolean, ErrorValue };
        Kind kind = Kind::Empty;
        double number = 0;
        QString text;
    };

    // The t attribute decides how the content of v is read, and a type not named here is read as a
    // number. Inline text comes before the test for v because it stands in an element of its own.
    Stored storedValue(const pugi::xml_node& cell) const {
        using Kind = Stored::Kind;
        const char* type = cell.attribute("t").value();
        const pugi::xml_node v = child(cell, "v");
        if (std::strcmp(type, "inlineStr") == 0)
            return {Kind::Text, 0, stringItemText(child(cell, "is"))};
        // A cell that only carries a style has no v and counts as empty.
        if (!v)
            return {};
        const QString content = QString::fromUtf8(v.text().get());
        if (std::strcmp(type, "s") == 0) {
            bool ok = false;
            const int index = content.toInt(&ok);
            // An index outside the list means a damaged workbook, so it throws instead of passing
            // for an empty text.
            if (!ok || index < 0 || index >= sharedStrings.size())
                fail(path, QStringLiteral("ячейка %1 ссылается на несуществующую строку")
                               .arg(text(cell.attribute("r"))));
            return {Kind::Text, 0, sharedStrings[index]};
        }
        if (std::strcmp(type, "str") == 0)
            return {Kind::Text, 0, unescapeText(content)};
        if (std::strcmp(type, "b") == 0)
            return {Kind::Boolean, content.trimmed() == QLatin1String("1") ? 1.0 : 0.0, {}};
        if (std::strcmp(type, "e") == 0)
            return {Kind::ErrorValue, 0, content};
        bool ok = false;
        const double number = content.trimmed().toDouble(&ok);
        if (!ok)
            fail(path, QStringLiteral("в ячейке %1 не число: %2")
                           .arg(printable(text(cell.attribute("r"))), quoted(content)));
        return {Kind::Number, number, {}};
    }

    // Every formula gets the value worked out here, or loses the one it had: a cached value
    // that no longer matches the cells is what a viewer would show.
    void refreshFormulaValues() {
        // One state serves the whole sheet, so a formula that several others refer to is worked
        // out once.
        Evaluation state;
        for (const auto& [rowNumber, row] : rows) {
            for (pugi::xml_node cell : row.children()) {
                int r = 0;
                int c = 0;
                if (!isNamed(cell, "c") || !child(cell, "f") ||
                    !readReference(cell.attribute("r"), r, c))
                    continue;
                const std::optional<double> value = formulaValue(cell, r, c, state);
                pugi::xml_node v = child(cell, "v");
                // What gets written is a plain number, so a type left from an earlier text or
                // error result would make it misread.
                cell.remove_attribute("t");
                if (!value) {
                    if (v)
                        cell.remove_child(v);
                    continue;
                }
                // In a cell v has to follow f, so a new one goes directly after it.
                if (!v)
                    v = cell.insert_child_after(tag("v").c_str(), child(cell, "f"));
                v.text().set(numberText(*value).constData());
            }
        }
    }

    static QByteArray numberText(double value) {
        // Gives the shortest text that reads back as the same double: 0.1 is written as 0.1 and
        // not with 17 digits.
        return QString::number(value, 'g', QLocale::FloatingPointShortest).toLatin1();
    }
};

Worksheet::Worksheet(Key, std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
// Defined where Impl is complete, because unique_ptr needs the full type to delete it.
Worksheet::~Worksheet() = default;

const QString& Worksheet::name() const {
    return d->name;
}

void Worksheet::setNumber(int row, int column, double value) {
    checkCell(row, column);
    // A workbook has no number form for infinity or NaN. The check comes before cellForWrite(), so
    // a refused value leaves the sheet as it was.
    if (!std::isfinite(value))
        throw Error(QStringLiteral("В ячейку %1 нельзя записать %2")
                        .arg(cellReference(row, column))
                        .arg(value));
    pugi::xml_node cell = d->cellForWrite(row, column);
    d->clearContent(cell);
    // Put first because clearContent() may have kept an extension list, which has to come after
    // the value.
    cell.prepend_child(d->tag("v").c_str()).text().set(Impl::numberText(value).constData());
}

// The text is stored inside the cell, so the shared strings need no new entry and the other cells'
// indexes stay right. A formula in the cell is lost, as with setNumber().
void Worksheet::setText(int row, int column, const QString& text) {
    checkCell(row, column);
    pugi::xml_node cell = d->cellForWrite(row, column);
    d->clearContent(cell);
    cell.append_attribute("t").set_value("inlineStr");
    pugi::xml_node t = cell.prepend_child(d->tag("is").c_str()).append_child(d->tag("t").c_str());
    // Without this a program opening the file may drop spaces at the start or end of the text.
    t.append_attribute("xml:space").set_value("preserve");
    t.text().set(escapeText(text).toUtf8().constData());
}

// A formula is worked out anew on each call, so the result reflects what the setters have written
// so far. An invalid QVariant stands alike for a missing or empty cell, an error value and a
// formula without a result.
QVariant Worksheet::value(int row, int column) const {
    checkCell(row, column);
    const pugi::xml_node cell = d->findCell(row, column);
    if (!cell)
        return {};
    if (child(cell, "f")) {
        Impl::Evaluation state;
        const auto result = d->formulaValue(cell, row, column, state);
        return result ? QVariant(*result) : QVariant();
    }
    const Impl::Stored stored = d->storedValue(cell);
    switch (stored.kind) {
    case Impl::Stored::Kind::Number:
        return stored.number;
    case Impl::Stored::Kind::Text:
        return stored.text;
    case Impl::Stored::Kind::Boolean:
        return stored.number != 0;
    default:
        return {};
    }
}

QString Worksheet::formula(int row, int column) const {
    checkCell(row, column);
    // The null nodes carry through to an empty text, so a missing cell and a cell without a
    // formula give the same answer.
    return QString::fromUtf8(child(d->findCell(row, column), "f").text().get());
}

// package holds the parts as they were opened, and toData() builds the new file from it.
// workbookDoc stays as parsed, since toData() changes a copy.
struct Workbook::Impl {
    QString path;
    std::unique_ptr<ZipPackage> package;
    QString workbookPart;
    pugi::xml_document workbookDoc;
    std::vector<Relationship> workbookRelationships;
    std::unique_ptr<Worksheet> sheet;
};

Workbook::Workbook(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;
Workbook::~Workbook() = default;

Workbook Workbook::open(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QFile file(absolute);
    if (!file.exists())
        throw Error(QStringLiteral("Не найдена книга %1").arg(native(absolute)));
    if (!file.open(QIODevice::ReadOnly))
        fail(absolute, file.errorString());
    return fromData(file.readAll(), absolute);
}

// The content comes from data; path names the workbook in messages and is the file that save()
// refuses to overwrite.
Workbook Workbook::fromData(const QByteArray& data, const QString& path) {
    auto impl = std::make_unique<Impl>();
    impl->path = path;
    impl->package = std::make_unique<ZipPackage>(data, impl->path);
    const ZipPackage& package = *impl->package;

    const Relationship* office = nullptr;
    // The empty part name stands for the package itself, whose relationships lead to the workbook
    // part wherever it lies.
    const std::vector<Relationship> root = readRelationships(package, QString());
    office = findByType(root, QLatin1StringView("/officeDocument"));
    if (!office || !package.contains(office->target))
        fail(impl->path, QStringLiteral("файл не является книгой .xlsx"));
    impl->workbookPart = office->target;
    parseXml(impl->workbookDoc, package.read(impl->workbookPart), impl->path, impl->workbookPart);
    impl->workbookRelationships = readRelationships(package, impl->workbookPart);

    // The first sheet that is a worksheet: chart sheets do not count.
    auto sheetImpl = std::make_unique<Worksheet::Impl>();
    sheetImpl->path = impl->path;
    for (pugi::xml_node sheet : child(impl->workbookDoc.document_element(), "sheets").children()) {
        if (!isNamed(sheet, "sheet"))
            continue;
        QString id;
        // The id is in the relationships namespace, whose prefix may vary, so it is matched by its
        // end. The colon keeps sheetId from being taken for it.
        for (pugi::xml_attribute attribute : sheet.attributes()) {
            const char* colon = std::strrchr(attribute.name(), ':');
            if (colon && std::strcmp(colon, ":id") == 0)
                id = text(attribute);
        }
        for (const Relationship& relationship : impl->workbookRelationships) {
            if (relationship.id == id && relationship.type.endsWith(QLatin1String("/worksheet"))) {
                sheetImpl->part = relationship.target;
                sheetImpl->name = text(sheet.attribute("name"));
            }
        }
        // For a chart sheet the part is still empty here, and the search goes on with the next
        // sheet.
        if (!sheetImpl->part.isEmpty())
            break;
    }
    if (sheetImpl->part.isEmpty() || !package.contains(sheetImpl->part))
        fail(impl->path, QStringLiteral("в книге нет рабочего листа"));

    // A workbook may lack this part. The list then stays empty, and a cell that refers to it fails
    // in storedValue().
    if (const Relationship* strings =
            findByType(impl->workbookRelationships, QLatin1StringView("/sharedStrings"));
        strings && package.contains(strings->target)) {
        pugi::xml_document doc;
        parseXml(doc, package.read(strings->target), impl->path, strings->target);
        for (pugi::xml_node item : doc.document_element().children()) {
            // Cells refer to these items by position, so an item with an empty text must be added
            // as well to keep the later ones in place.
            if (isNamed(item, "si"))
                sheetImpl->sharedStrings << stringItemText(item);
        }
    }
    sheetImpl->load(package.read(sheetImpl->part));
    impl->sheet = std::make_unique<Worksheet>(Worksheet::Key(), std::move(sheetImpl));
    return Workbook(std::move(impl));
}

const QString& Workbook::path() const {
    return d->path;
}

Worksheet& Workbook::firstWorksheet() {
    return *d->sheet;
}

const Worksheet& Workbook::firstWorksheet() const {
    return *d->sheet;
}

namespace {

// Asks the program opening the file to work out every formula again.
bool requestFullCalculation(pugi::xml_document& workbook) {
    pugi::xml_node root = workbook.document_element();
    pugi::xml_node calcPr = child(root, "calcPr");
    if (!calcPr) {
        // calcPr has its place among the workbook's elements: before these, after the rest.
        static const char* const later[] = {
            "oleSize",        "customWorkbookViews", "pivotCaches",
            "smartTagPr",     "smartTagTypes",       "webPublishing",
            "fileRecoveryPr", "webPublishObjects",   "extLst"};
        // Becomes the first child that is in the list; when there is none, calcPr goes to the end.
        pugi::xml_node before;
        for (pugi::xml_node node : root.children()) {
            for (const char* name : later) {
                if (isNamed(node, name)) {
                    before = node;
                    break;
                }
            }
            if (before)
                break;
        }
        const std::string name = prefixOf(root) + "calcPr";
        calcPr = before ? root.insert_child_before(name.c_str(), before)
                        : root.append_child(name.c_str());
    }
    // An attribute that is there but off is set anew, because an element may not carry the same
    // attribute twice.
    pugi::xml_attribute full = calcPr.attribute("fullCalcOnLoad");
    if (full && isTrue(full))
        return false;
    if (!full)
        full = calcPr.append_attribute("fullCalcOnLoad");
    full.set_value("1");
    return true;
}

} // namespace

void Workbook::save(const QString& path) {
    const QString target = QFileInfo(path).absoluteFilePath();
    // The template stays as it is; the filled workbook is always a file of its own.
    const QFileInfo source(d->path);
    // Comparing the names also covers a source file that is gone; the canonical paths catch the
    // same file reached through a link. exists() is needed since canonicalFilePath() is empty for
    // a missing file, and two empty paths would match.
    if (target == d->path ||
        (source.exists() && source.canonicalFilePath() == QFileInfo(target).canonicalFilePath()))
        throw Error(
            QStringLiteral("Книгу нельзя сохранить поверх файла, из которого она открыта: %1")
                .arg(native(target)));
    // toData() finishes before the writing starts, so an error in it leaves the target untouched.
    writeFileAtomically(target, toData());
}

QByteArray Workbook::toData() {
    Worksheet::Impl& sheet = *d->sheet->d;
    // Has to come before serialize(), or the file would carry the old cached values.
    sheet.refreshFormulaValues();

    QMap<QString, QByteArray> replaced;
    QStringList removed;
    replaced.insert(sheet.part, serialize(sheet.doc));

    pugi::xml_document workbook;
    // Works on a copy, so a later call starts again from the workbook part as it was parsed.
    workbook.reset(d->workbookDoc);
    if (requestFullCalculation(workbook))
        replaced.insert(d->workbookPart, serialize(workbook));

    // The calculation chain lists the formula cells; once one is overwritten it no longer
    // matches, and the program opening the file rebuilds it when it is gone.
    const Relationship* chain =
        findByType(d->workbookRelationships, QLatin1StringView("/calcChain"));
    // The chain part, the relationship leading to it and its content type entry have to go
    // together, or the package would refer to a part it does not hold. As long as no formula was
    // overwritten, all three stay.
    if (sheet.formulaOverwritten && chain && d->package->contains(chain->target)) {
        removed << chain->target;
        const QString relsPart = relationshipsPartOf(d->workbookPart);
        pugi::xml_document rels;
        parseXml(rels, d->package->read(relsPart), d->path, relsPart);
        for (pugi::xml_node node : rels.document_element().children()) {
            if (isNamed(node, "Relationship") && text(node.attribute("Id")) == chain->id) {
                rels.document_element().remove_child(node);
                break;
            }
        }
        replaced.insert(relsPart, serialize(rels));
        const QString typesPart = QStringLiteral("[Content_Types].xml");
        pugi::xml_document types;
        parseXml(types, d->package->read(typesPart), d->path, typesPart);
        // Content types name a part with a leading slash, which the targets here do not have:
        // xl/calcChain.xml is looked for as /xl/calcChain.xml. Part names are compared without
        // regard to letter case.
        const QString partName = u'/' + chain->target;
        for (pugi::xml_node node : types.document_element().children()) {
            if (isNamed(node, "Override") &&
                text(node.attribute("PartName")).compare(partName, Qt::CaseInsensitive) == 0) {
                types.document_element().remove_child(node);
                break;
            }
        }
        replaced.insert(typesPart, serialize(types));
    }

    return d->package->rewritten(replaced, removed);
}

} // namespace zelor
