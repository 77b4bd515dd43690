#include "cli/Commands.h"

namespace zelor::cli {

int exportCommand(const QStringList&) {
    return fail(QStringLiteral("export: not built yet"));
}

} // namespace zelor::cli
