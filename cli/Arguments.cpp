/*
 * Reads one command's options through a QCommandLineParser and turns what is wrong into a
 * single-line UsageError. The command builds its options with valued and flag, passes them to the
 * constructor, then calls parse before it asks for values. Errors from parse, and those the
 * command finds itself, leave through refuse.
 */
#include "cli/Arguments.h"

#include <QCoreApplication>

namespace zelor::cli {

Arguments::Arguments(QString command, const QList<QCommandLineOption>& options)
    : m_command(std::move(command)) {
    // A word after one dash is one long option: -out means --out, not -o -u -t.
    m_parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    m_parser.addOption(
        QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    m_parser.addOptions(options);
}

QCommandLineOption Arguments::valued(const char* name, const char* valueName) {
    return QCommandLineOption(QString::fromLatin1(name), QString(), QString::fromLatin1(valueName));
}

QCommandLineOption Arguments::flag(const char* name) {
    return QCommandLineOption(QString::fromLatin1(name));
}

void Arguments::parse(const QStringList& args) {
    // The parser takes the program's name first.
    const bool parsed = m_parser.parse(QStringList{m_command} + args);
    // Help is looked for in the raw arguments, so it wins even when the rest of the line fails to
    // parse.
    m_help = args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
    if (m_help)
        return;
    if (!parsed) {
        // Unknown names come without dashes, so the message puts them back: one for a single
        // letter, two for a longer name.
        const QStringList unknown = m_parser.unknownOptionNames();
        if (!unknown.isEmpty())
            refuse(
                QStringLiteral("unknown option «%1%2»")
                    .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                         unknown.first()));
        // A missing or an unexpected value. The parser's text may be translated: the
        // option's name is read out of the parser's own pattern in whatever language.
        const QString text = m_parser.errorText();
        // Cuts the option out of the error text by matching what surrounds %1 in the translated
        // pattern. "Missing value after '--out'." gives --out. The size check keeps the prefix and
        // the suffix from overlapping in a short text; no match gives a null string, and the next
        // pattern is tried.
        const auto optionIn = [&text](const char* pattern) {
            const QString translated = QCoreApplication::translate("QCommandLineParser", pattern);
            const qsizetype at = translated.indexOf(QLatin1String("%1"));
            const QString before = translated.left(at), after = translated.mid(at + 2);
            if (at < 0 || !text.startsWith(before) || !text.endsWith(after) ||
                text.size() < before.size() + after.size())
                return QString();
            return text.mid(before.size(), text.size() - before.size() - after.size());
        };
        if (const QString name = optionIn("Missing value after '%1'."); !name.isEmpty())
            refuse(QStringLiteral("%1 needs a value").arg(name));
        if (const QString name = optionIn("Unexpected value after '%1'."); !name.isEmpty())
            refuse(QStringLiteral("%1 takes no value").arg(name));
        refuse(text);
    }
    const QStringList stray = m_parser.positionalArguments();
    if (!stray.isEmpty())
        refuse(QStringLiteral("«%1» is no option").arg(stray.first()));
}

void Arguments::refuse(const QString& what) const {
    throw UsageError(m_command, what);
}

} // namespace zelor::cli
