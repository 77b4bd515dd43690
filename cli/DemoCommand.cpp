#include "cli/Commands.h"
#include "cli/DemoData.h"

#include "platform/common/Error.h"
#include "platform/common/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

namespace zelor::cli {

namespace {

const char kHelp[] =
    "Usage: zelor-cli demo --out DIR [--records N] [--seed S]\n"
    "Writes a demo workspace into DIR: zelor.sqlite (N death records of a fictional region,\n"
    "default 20000), the folder plot_d with the two empty hand-over tables and the report\n"
    "templates. The same seed (default 1) always gives the same workspace.\n";

// Files the program finds in its working directory, copied from beside zelor-cli.
void copyBesideProgram(const QString& name, const QDir& out) {
    const QString from = besideProgram(name);
    const QString to = out.filePath(name);
    if (!QFileInfo::exists(from))
        return;
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw Error(QStringLiteral("Не удаётся скопировать «%1» в «%2»").arg(from, to));
    QFile::setPermissions(to, QFile::permissions(to) | QFileDevice::WriteOwner);
}

} // namespace

int demoCommand(const QStringList& args) {
    QString out;
    qint64 records = 20000;
    quint64 seed = 1;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&]() -> QString {
            if (i + 1 >= args.size())
                throw Error(QStringLiteral("demo: %1 needs a value").arg(a));
            return args[++i];
        };
        bool ok = true;
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == QLatin1String("--out")) {
            out = value();
        } else if (a == QLatin1String("--records")) {
            records = value().toLongLong(&ok);
            if (!ok || records < 0)
                return fail(QStringLiteral("demo: --records needs a whole number ≥ 0"));
        } else if (a == QLatin1String("--seed")) {
            seed = value().toULongLong(&ok);
            if (!ok)
                return fail(QStringLiteral("demo: --seed needs a whole number ≥ 0"));
        } else {
            std::fputs(kHelp, stderr);
            return fail(QStringLiteral("demo: unknown option «%1»").arg(a));
        }
    }
    if (out.isEmpty()) {
        std::fputs(kHelp, stderr);
        return fail(QStringLiteral("demo: --out DIR is required"));
    }
    QDir dir(out);
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("demo: cannot create «%1»").arg(out));
    writeDemoDatabase(dir.filePath(QStringLiteral("zelor.sqlite")), records, seed);
    writeDemoTables(dir.filePath(QStringLiteral("plot_d")));
    for (const char* name : {"otch.frf", "osh.frf", "quality.frf"})
        copyBesideProgram(QString::fromLatin1(name), dir);
    std::fprintf(stderr, "demo workspace: %s (%lld records)\n",
                 QDir::toNativeSeparators(dir.absolutePath()).toLocal8Bit().constData(),
                 static_cast<long long>(records));
    return 0;
}

} // namespace zelor::cli
