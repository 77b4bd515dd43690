#include "cli/Commands.h"

namespace zelor::cli {

int reportCommand(const QStringList&) {
    return fail(QStringLiteral("report: not built yet"));
}

} // namespace zelor::cli
