#pragma once

#include "platform/datasource/PgClient.h"
#include "platform/datasource/Query.h"

#include <memory>
#include <vector>

namespace zelor {

// A stream from a server reads on a connection of its own, so that the statements run
// meanwhile on the database's connection (lookups, corrections) cannot cut it short; a
// reader database (one slice of a count) runs no other statement, so its own serves.
struct RowStream::Server {
    std::unique_ptr<PgClient> owned; // the stream's own connection, unless it reads a reader's
    PgClient* client = nullptr;
    PgResult row;     // the current row's result; cells point into it
    PgResult pending; // a row read ahead (the first one, read by open())
    std::vector<unsigned> types;
};

} // namespace zelor
