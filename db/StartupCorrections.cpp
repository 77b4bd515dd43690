#include "db/StartupCorrections.h"

#include "platform/datasource/Query.h"

namespace zelor {

const QStringList& startupCorrectionStatements() {
    static const QStringList statements = {
        QStringLiteral("update medbase set u2=3222700000 where u2=3244300000"),
        QStringLiteral("update medbase set u2=3223100000 where u2=3244600000"),
        QStringLiteral("update medbase set u2=3221600000 where u2=3242200000"),
        QStringLiteral("update medbase set u1=\"05022\" where u1=\"5022\""),
        QStringLiteral("update medbase set u1=\"21001\" where u1=\"21054\""),
        QStringLiteral("update medbase set u1=\"34001\" where u1=\"32419\""),
        QStringLiteral("update medbase set u1=\"12004\" where u1=\"12999\""),
    };
    return statements;
}

void runStartupCorrections(Query& q1) {
    for (const QString& statement : startupCorrectionStatements()) {
        q1.close();
        q1.clearSql();
        q1.addSql(statement);
        q1.execSql();
    }
}

} // namespace zelor
