#pragma once

#include <QStringList>

namespace zelor {

class Query;

// The fixed code re-mappings applied to medbase at every start, in their order.
const QStringList& startupCorrectionStatements();
// Runs them through the report window's working query; the first failure stops the rest.
void runStartupCorrections(Query& q1);

} // namespace zelor
