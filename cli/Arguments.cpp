#include "cli/Arguments.h"

#include <QRegularExpression>

namespace zelor::cli {

Arguments::Arguments(QString command, const QList<QCommandLineOption>& options)
    : m_command(std::move(command)) {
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
    m_help = args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"));
    if (m_help)
        return;
    if (!parsed) {
        const QStringList unknown = m_parser.unknownOptionNames();
        if (!unknown.isEmpty())
            refuse(
                QStringLiteral("unknown option «%1%2»")
                    .arg(unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--"),
                         unknown.first()));
        // A missing or an unexpected value; the parser names the option in quotes.
        const QString text = m_parser.errorText();
        const QRegularExpressionMatch quoted =
            QRegularExpression(QStringLiteral("'([^']*)'")).match(text);
        if (quoted.hasMatch() && text.startsWith(QLatin1String("Missing value")))
            refuse(QStringLiteral("%1 needs a value").arg(quoted.captured(1)));
        if (quoted.hasMatch() && text.startsWith(QLatin1String("Unexpected value")))
            refuse(QStringLiteral("%1 takes no value").arg(quoted.captured(1)));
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
