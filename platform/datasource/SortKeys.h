#pragma once

#include "platform/datasource/Query.h"

#include <QByteArrayView>
#include <string>
#include <vector>

namespace zelor {

// SQLite's ORDER BY order of values (BINARY collation), for sorting a selection in memory
// as the statement would: NULL first, then numbers (integers and reals by value), then
// texts by their bytes (a prefix first), then BLOBs by their bytes.

// A value's group in that order: 0 NULL, 1 numbers, 2 texts, 3 BLOBs.
int valueClass(const RowCells::Cell& c);
// An integer against a real, exactly: -1, 0 or 1.
int compareIntReal(qint64 i, double r);

// The distinct values of one sort-key column, each with an id in the order first met, and
// their ranks in SQLite's order.
class SortKeyDictionary {
public:
    // The id of the current row's value of the column; a new value is added.
    quint32 idOf(const RowCells& row, int column);
    // The id here of the value that has the id `id` in the other dictionary.
    quint32 idOf(const SortKeyDictionary& other, quint32 id);

    size_t size() const { return m_entries.size(); }

    // The rank of each id in the column's order; equal values (1 and 1.0) share a rank.
    std::vector<quint32> ranks() const;

    // The value as a text, as the program reads a number as text: for joined name keys.
    QByteArrayView text(quint32 id) const;

    // SQLite's order of the values of two ids.
    int compare(quint32 a, quint32 b) const;

private:
    // Texts and BLOBs keep their first bytes in the entry, so that finding one of up to
    // that many bytes reads no more than its slot and its entry.
    static constexpr quint32 kHeadBytes = 24;
    struct Entry {
        quint64 hash;
        // In m_bytes: the value's bytes (texts and BLOBs), else its text for the name key.
        quint32 at, size;
        union {
            struct {
                qint64 i;
                double d;
            } number;
            char head[kHeadBytes]; // texts and BLOBs
        };
        unsigned char cls;
        bool integer;
    };
    template <class NumberText>
    quint32 find(const RowCells::Cell& c, quint64 h, const NumberText& numberText);
    template <class NumberText>
    quint32 add(const RowCells::Cell& c, int cls, quint64 h, const NumberText& numberText);
    bool same(const Entry& e, const RowCells::Cell& c, int cls) const;
    void grow();

    std::vector<Entry> m_entries;
    // Open addressing by the hash's low bits; each slot holds its entry's hash's high 32 bits
    // and 1 + its id, 0 when empty.
    std::vector<quint64> m_slots;
    std::string m_bytes;
};

} // namespace zelor
