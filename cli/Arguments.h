#pragma once

#include "platform/common/Error.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

namespace zelor::cli {

// A command line that is wrong. The message is one line naming the option or value; the
// program adds where the command's help is.
class UsageError : public Error {
public:
    UsageError(QString command, const QString& what)
        : Error(command + QStringLiteral(": ") + what), m_command(std::move(command)) {}
    const QString& command() const { return m_command; }

private:
    QString m_command;
};

// The options of one command, read with QCommandLineParser. -h and --help are always
// there; the command prints its own help for them.
class Arguments {
public:
    Arguments(QString command, const QList<QCommandLineOption>& options);

    // --name VALUE (also --name=VALUE), and --name alone.
    static QCommandLineOption valued(const char* name, const char* valueName);
    static QCommandLineOption flag(const char* name);

    // Reads the arguments after the command's name. Throws UsageError for an unknown
    // option, a missing or unexpected value, or an argument that is no option, unless
    // help was asked for.
    void parse(const QStringList& args);
    bool helpAsked() const { return m_help; }
    const QString& command() const { return m_command; }

    bool isSet(const QString& name) const { return m_parser.isSet(name); }
    // The last value given; empty when the option is not there.
    QString value(const QString& name) const { return m_parser.value(name); }
    QStringList values(const QString& name) const { return m_parser.values(name); }

    // The error of a value or of a combination that is wrong.
    [[noreturn]] void refuse(const QString& what) const;

private:
    QString m_command;
    QCommandLineParser m_parser;
    bool m_help = false;
};

} // namespace zelor::cli
