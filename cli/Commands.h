#pragma once

#include <QStringList>

namespace zelor::cli {

// Each sub-command takes its own arguments (without the program and command names) and
// returns the process's exit code. Errors go to stderr.
int demoCommand(const QStringList& args);
int reportCommand(const QStringList& args);
int exportCommand(const QStringList& args);
int importCommand(const QStringList& args);
int qualityCommand(const QStringList& args);

// Shared by the commands: prints "zelor-cli: <message>" on stderr and returns 2.
int fail(const QString& message);
// Writes text to the file, or to stdout when path is empty or "-".
void writeOutput(const QString& path, const QByteArray& bytes);

} // namespace zelor::cli
