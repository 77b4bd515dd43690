#include "platform/datasource/PgDialect.h"

#include "platform/datasource/Schema.h"

#include <QHash>
#include <algorithm>

namespace zelor {

namespace {

// Names of the layout as the server spells them: unquoted names fold to lower case there,
// so a column created unquoted (Name) is found by its lower-case spelling.
const QHash<QString, QString>& serverNames() {
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> map;
        const auto add = [&](const QString& name) {
            const bool ascii =
                std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; });
            map.insert(name.toCaseFolded(), ascii ? name.toLower() : name);
        };
        for (const QString& table : schemaTables()) {
            add(table);
            for (const QString& column : schemaColumns(table))
                add(column);
        }
        add(QStringLiteral("rowid"));
        add(QStringLiteral("region"));
        return map;
    }();
    return names;
}

bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// A word (or a comma) of the rewritten text and how deep in parentheses it stands.
struct Word {
    qsizetype begin;
    qsizetype end;
    int depth;
};

} // namespace

QString pgQuotedName(const QString& layoutName) {
    const QString name = serverNames().value(layoutName.toCaseFolded(), layoutName);
    return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QLatin1String("\"\"")) +
           QLatin1Char('"');
}

PgStatement pgStatement(const QString& sql) {
    PgStatement out;
    QString text;
    text.reserve(sql.size() + 32);
    std::vector<Word> words; // top-level words of the rewritten text, for ORDER BY
    int depth = 0;
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql[i];
        if (c == QLatin1Char('\'')) {
            qsizetype j = i + 1;
            while (j < n) {
                if (sql[j] == QLatin1Char('\'')) {
                    if (j + 1 < n && sql[j + 1] == QLatin1Char('\'')) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            text += sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == QLatin1Char('"')) {
            qsizetype j = i + 1;
            QString inner;
            while (j < n) {
                if (sql[j] == QLatin1Char('"')) {
                    if (j + 1 < n && sql[j + 1] == QLatin1Char('"')) {
                        inner += QLatin1Char('"');
                        j += 2;
                        continue;
                    }
                    break;
                }
                inner += sql[j];
                ++j;
            }
            const auto name = serverNames().constFind(inner.toCaseFolded());
            if (name != serverNames().constEnd()) {
                QString quoted = *name;
                quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
                text += QLatin1Char('"') + quoted + QLatin1Char('"');
            } else {
                inner.replace(QLatin1Char('\''), QLatin1String("''"));
                text += QLatin1Char('\'') + inner + QLatin1Char('\'');
            }
            i = j + 1;
        } else if (c == QLatin1Char(':') && i + 1 < n && isWordChar(sql[i + 1]) &&
                   !(i > 0 && sql[i - 1] == QLatin1Char(':'))) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql[j]))
                ++j;
            const QString name = sql.mid(i + 1, j - i - 1);
            qsizetype index = out.parameters.indexOf(name);
            if (index < 0) {
                out.parameters << name;
                index = out.parameters.size() - 1;
            }
            text += QLatin1Char('$') + QString::number(index + 1);
            i = j;
        } else if (isWordChar(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(sql[j]))
                ++j;
            words.push_back({text.size(), text.size() + (j - i), depth});
            text += sql.mid(i, j - i);
            i = j;
        } else {
            if (c == QLatin1Char('('))
                ++depth;
            else if (c == QLatin1Char(')'))
                --depth;
            text += c;
            ++i;
        }
    }

    // Find the last top-level "order by".
    const auto wordIs = [&](const Word& w, const char* what) {
        return text.mid(w.begin, w.end - w.begin)
                   .compare(QLatin1String(what), Qt::CaseInsensitive) == 0;
    };
    qsizetype orderAt = -1;
    for (size_t k = 0; k + 1 < words.size(); ++k)
        if (words[k].depth == 0 && wordIs(words[k], "order") && wordIs(words[k + 1], "by"))
            orderAt = qsizetype(k + 2);
    if (orderAt >= 0) {
        const qsizetype clauseBegin = words[size_t(orderAt) - 1].end;
        qsizetype clauseEnd = text.size();
        for (size_t k = size_t(orderAt); k < words.size(); ++k)
            if (words[k].depth == 0 && (wordIs(words[k], "limit") || wordIs(words[k], "offset"))) {
                clauseEnd = words[k].begin;
                break;
            }
        // Split the clause at its top-level commas (quotes are already literals or names).
        QStringList items;
        QString item;
        int level = 0;
        bool inQuote = false;
        QChar quote;
        for (qsizetype i = clauseBegin; i < clauseEnd; ++i) {
            const QChar c = text[i];
            if (inQuote) {
                if (c == quote)
                    inQuote = false;
            } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                inQuote = true;
                quote = c;
            } else if (c == QLatin1Char('(')) {
                ++level;
            } else if (c == QLatin1Char(')')) {
                --level;
            } else if (c == QLatin1Char(',') && level == 0) {
                items << item;
                item.clear();
                continue;
            }
            item += c;
        }
        items << item;
        QStringList rewritten;
        for (QString entry : items) {
            qsizetype trail = entry.size();
            while (trail > 0 &&
                   (entry[trail - 1].isSpace() || entry[trail - 1] == QLatin1Char(';')))
                --trail;
            const QString tail = entry.mid(trail);
            QString key = entry.left(trail);
            const QString folded = key.toCaseFolded();
            if (!folded.contains(QLatin1String("nulls"))) {
                const bool descending = folded.endsWith(QLatin1String(" desc"));
                key += descending ? QLatin1String(" NULLS LAST") : QLatin1String(" NULLS FIRST");
            }
            rewritten << key + tail;
        }
        text.replace(clauseBegin, clauseEnd - clauseBegin, rewritten.join(QLatin1Char(',')));
    }
    out.text = text.toUtf8();
    return out;
}

} // namespace zelor
