#pragma once

#include <QStringList>

namespace zelor {

class Query;

// The fixed code re-mappings applied to medbase at every start, in their order.
const QStringList& StartupCorrectionStatements();
// Runs them through the report window's working query; the first failure stops the rest.
void RunStartupCorrections(Query& q1);

} // namespace zelor
