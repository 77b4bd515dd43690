#include "cli/Commands.h"

namespace zelor::cli {

int demoCommand(const QStringList&) { return fail(QStringLiteral("demo: not built yet")); }

} // namespace zelor::cli
