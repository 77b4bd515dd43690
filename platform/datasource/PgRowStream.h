#pragma once

#include "platform/datasource/PgClient.h"
#include "platform/datasource/Query.h"

#include <memory>
#include <vector>

namespace zelor {

// A stream from a server reads on a connection of its own, so that the statements run
// meanwhile on the database's connection (lookups, corrections) cannot cut it short. The
// rows come through a cursor, a batch at a time: memory stays that of one batch.
struct RowStream::Server {
    std::unique_ptr<PgClient> client;
    PgResult batch;      // the rows fetched last; cells point into it
    int next = 0;        // the batch's row that next() gives
    bool cursor = false; // a cursor (and its transaction) is open
    bool exhausted = false;
    std::vector<unsigned> types;
};

} // namespace zelor
