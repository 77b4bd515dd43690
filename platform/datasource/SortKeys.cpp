#include "platform/datasource/SortKeys.h"

#include "platform/common/Error.h"

#include <algorithm>
#include <cstring>

namespace zelor {

using Cell = RowCells::Cell;

// A value's group in SQLite's order: NULL, numbers, texts, BLOBs.
int valueClass(const Cell& c) {
    switch (c.type) {
    case Cell::Null:
        return 0;
    case Cell::Integer:
    case Cell::Real:
        return 1;
    case Cell::Text:
        break;
    }
    return c.blob ? 3 : 2;
}

// An integer against a real, exactly (as SQLite compares them).
int compareIntReal(qint64 i, double r) {
    if (r < -9223372036854775808.0)
        return 1;
    if (r >= 9223372036854775808.0)
        return -1;
    const qint64 y = qint64(r);
    if (i < y)
        return -1;
    if (i > y)
        return 1;
    const double s = double(i);
    return s < r ? -1 : (s > r ? 1 : 0);
}

namespace {

quint64 mix(quint64 h) {
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    return h;
}

quint64 hashBytes(quint64 h, const char* s, quint32 n) {
    h ^= n;
    quint32 k = 0;
    for (; k + 8 <= n; k += 8) {
        quint64 w;
        std::memcpy(&w, s + k, 8);
        h = mix(h ^ w);
    }
    quint64 w = 0;
    if (k < n)
        std::memcpy(&w, s + k, n - k);
    return mix(h ^ w ^ 0x5bd1e995);
}

quint64 hashOf(const Cell& c) {
    const int cls = valueClass(c);
    const quint64 h = quint64(cls) * 0x9E3779B97F4A7C15ull;
    if (cls == 1) {
        quint64 bits = 0;
        if (c.type == Cell::Integer)
            std::memcpy(&bits, &c.i, 8);
        else
            std::memcpy(&bits, &c.d, 8);
        return mix(h ^ bits ^ (c.type == Cell::Integer ? 1 : 2));
    }
    return cls >= 2 ? hashBytes(h, c.s, c.n) : h;
}

} // namespace

template <class NumberText>
quint32 SortKeyDictionary::find(const Cell& c, quint64 h, const NumberText& numberText) {
    const int cls = valueClass(c);
    if (m_entries.size() * 2 >= m_slots.size())
        grow();
    const size_t mask = m_slots.size() - 1;
    const quint64 tag = h >> 32;
    for (size_t at = size_t(h) & mask;; at = (at + 1) & mask) {
        const quint64 slot = m_slots[at];
        if (slot == 0) {
            const quint32 id = add(c, cls, h, numberText);
            m_slots[at] = tag << 32 | (quint64(id) + 1);
            return id;
        }
        if (slot >> 32 != tag)
            continue;
        const quint32 id = quint32(slot) - 1;
        const Entry& e = m_entries[id];
        if (e.hash == h && same(e, c, cls))
            return id;
    }
}

template <class NumberText>
quint32 SortKeyDictionary::add(const Cell& c, int cls, quint64 h, const NumberText& numberText) {
    Entry e{};
    e.hash = h;
    e.cls = static_cast<unsigned char>(cls);
    e.integer = c.type == Cell::Integer;
    e.at = quint32(m_bytes.size());
    if (cls >= 2) {
        e.size = c.n;
        if (c.n > 0) // an empty BLOB has no bytes at all
            std::memcpy(e.head, c.s, std::min(c.n, kHeadBytes));
        m_bytes.append(c.s, c.n);
    } else if (cls == 1) {
        e.number.i = c.i;
        e.number.d = c.d;
        const QByteArray text = numberText();
        e.size = quint32(text.size());
        m_bytes.append(text.constData(), size_t(text.size()));
    }
    if (m_bytes.size() > 0xffffffffull)
        throw Error(QStringLiteral("Слишком много различных значений ключа сортировки"));
    m_entries.push_back(e);
    return quint32(m_entries.size() - 1);
}

quint32 SortKeyDictionary::idOf(const RowCells& row, int column) {
    const Cell& c = row.cell(column);
    // As the walk reads a number as a name part: its text.
    return find(c, hashOf(c), [&] { return row.field(column).asString().toUtf8(); });
}

quint32 SortKeyDictionary::idOf(const SortKeyDictionary& other, quint32 id) {
    const Entry& e = other.m_entries[id];
    Cell c;
    c.type = e.cls == 0   ? Cell::Null
             : e.cls == 1 ? (e.integer ? Cell::Integer : Cell::Real)
                          : Cell::Text;
    c.blob = e.cls == 3;
    if (e.cls == 1) {
        c.i = e.number.i;
        c.d = e.number.d;
    }
    c.s = other.m_bytes.data() + e.at;
    c.n = e.size;
    return find(c, e.hash,
                [&] { return QByteArray(other.text(id).data(), other.text(id).size()); });
}

namespace {

// A value's place in the order as far as its first 16 bytes tell (texts and BLOBs): sorting
// these first leaves the bytes themselves to the few values whose first 16 bytes are alike.
struct RankKey {
    quint64 head[2];
    quint32 id;
    unsigned char cls;
};

quint64 bigEndianWord(const char* s, qsizetype n) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, s, size_t(std::clamp<qsizetype>(n, 0, 8)));
    quint64 w = 0;
    for (unsigned char b : bytes)
        w = w << 8 | b;
    return w;
}

} // namespace

std::vector<quint32> SortKeyDictionary::ranks() const {
    static_assert(kHeadBytes >= 16, "the ranks' heads are read from the entries");
    std::vector<RankKey> keys(m_entries.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const Entry& e = m_entries[i];
        RankKey& k = keys[i];
        k.id = quint32(i);
        k.cls = e.cls;
        k.head[0] = k.head[1] = 0;
        if (e.cls >= 2) {
            const char* bytes = e.head;
            k.head[0] = bigEndianWord(bytes, qsizetype(e.size));
            k.head[1] = bigEndianWord(bytes + std::min<quint32>(e.size, 8), qsizetype(e.size) - 8);
        }
    }
    // Equal heads of texts or BLOBs, and numbers and NULLs, are told apart by compare().
    const auto order = [&](const RankKey& a, const RankKey& b) {
        if (a.cls != b.cls)
            return a.cls < b.cls;
        if (a.cls >= 2 && (a.head[0] != b.head[0] || a.head[1] != b.head[1]))
            return a.head[0] != b.head[0] ? a.head[0] < b.head[0] : a.head[1] < b.head[1];
        return compare(a.id, b.id) < 0;
    };
    std::sort(keys.begin(), keys.end(), order);
    std::vector<quint32> rank(m_entries.size());
    quint32 r = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i > 0 && order(keys[i - 1], keys[i]))
            ++r;
        rank[keys[i].id] = r;
    }
    return rank;
}

QByteArrayView SortKeyDictionary::text(quint32 id) const {
    const Entry& e = m_entries[id];
    return QByteArrayView(m_bytes.data() + e.at, qsizetype(e.size));
}

bool SortKeyDictionary::same(const Entry& e, const Cell& c, int cls) const {
    if (e.cls != cls)
        return false;
    if (cls == 0)
        return true;
    if (cls == 1)
        return c.type == Cell::Integer ? e.integer && e.number.i == c.i
                                       : !e.integer && std::memcmp(&e.number.d, &c.d, 8) == 0;
    if (e.size != c.n)
        return false;
    const quint32 head = std::min(c.n, kHeadBytes);
    return (head == 0 || std::memcmp(e.head, c.s, head) == 0) &&
           (c.n == head || std::memcmp(m_bytes.data() + e.at + head, c.s + head, c.n - head) == 0);
}

void SortKeyDictionary::grow() {
    std::vector<quint64> table(std::max<size_t>(1024, m_slots.size() * 2), 0);
    const size_t mask = table.size() - 1;
    for (size_t id = 0; id < m_entries.size(); ++id) {
        const quint64 h = m_entries[id].hash;
        size_t at = size_t(h) & mask;
        while (table[at] != 0)
            at = (at + 1) & mask;
        table[at] = (h >> 32) << 32 | (quint64(id) + 1);
    }
    m_slots.swap(table);
}

// SQLite's order of two values, texts and BLOBs by their bytes.
int SortKeyDictionary::compare(quint32 ia, quint32 ib) const {
    const Entry& a = m_entries[ia];
    const Entry& b = m_entries[ib];
    if (a.cls != b.cls)
        return a.cls < b.cls ? -1 : 1;
    if (a.cls == 0)
        return 0;
    if (a.cls == 1) {
        const auto& x = a.number;
        const auto& y = b.number;
        if (a.integer && b.integer)
            return x.i < y.i ? -1 : (x.i > y.i ? 1 : 0);
        if (!a.integer && !b.integer)
            return x.d < y.d ? -1 : (x.d > y.d ? 1 : 0);
        return a.integer ? compareIntReal(x.i, y.d) : -compareIntReal(y.i, x.d);
    }
    const int c =
        std::memcmp(m_bytes.data() + a.at, m_bytes.data() + b.at, std::min(a.size, b.size));
    if (c != 0)
        return c;
    return a.size < b.size ? -1 : (a.size > b.size ? 1 : 0);
}

} // namespace zelor
