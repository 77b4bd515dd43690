#include "platform/desktop/VersionBlock.h"

#include <QFile>
#include <cstring>

namespace zelor {

namespace {

template <typename T> bool readAt(const QByteArray& data, quint64 offset, T& out) {
    if (offset > quint64(data.size()) || quint64(data.size()) - offset < sizeof(T))
        return false;
    std::memcpy(&out, data.constData() + offset, sizeof(T));
    return true;
}

// Reads the named section of a 64-bit little-endian ELF file held in memory.
QByteArray elfSection(const QByteArray& elf, const char* wanted) {
    if (elf.size() < 64 ||
        !elf.startsWith("\x7f"
                        "ELF") ||
        elf[4] != 2 || elf[5] != 1)
        return {};
    quint64 shoff = 0;
    quint16 shentsize = 0, shnum = 0, shstrndx = 0;
    if (!readAt(elf, 0x28, shoff) || !readAt(elf, 0x3A, shentsize) || !readAt(elf, 0x3C, shnum) ||
        !readAt(elf, 0x3E, shstrndx) || shentsize < 64 || shstrndx >= shnum)
        return {};
    const auto header = [&](quint16 index, quint32& name, quint64& offset, quint64& size) {
        const quint64 at = shoff + quint64(index) * shentsize;
        return readAt(elf, at, name) && readAt(elf, at + 0x18, offset) &&
               readAt(elf, at + 0x20, size);
    };
    quint32 strName;
    quint64 strOffset, strSize;
    if (!header(shstrndx, strName, strOffset, strSize) || strOffset > quint64(elf.size()) ||
        strSize > quint64(elf.size()) - strOffset)
        return {};
    const QByteArray names = elf.mid(qsizetype(strOffset), qsizetype(strSize));
    for (quint16 i = 0; i < shnum; ++i) {
        quint32 name;
        quint64 offset, size;
        if (!header(i, name, offset, size) || name >= quint64(names.size()))
            return {};
        if (std::strcmp(names.constData() + name, wanted) != 0)
            continue;
        if (offset > quint64(elf.size()) || size > quint64(elf.size()) - offset)
            return {}; // a block cut short is no block
        return elf.mid(qsizetype(offset), qsizetype(size));
    }
    return {};
}

} // namespace

QByteArray readVersionSection(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The program is small enough to read whole; map it to avoid the copy.
    const qint64 size = file.size();
    uchar* mapped = size > 0 ? file.map(0, size) : nullptr;
    if (!mapped)
        return {};
    const QByteArray elf = QByteArray::fromRawData(reinterpret_cast<const char*>(mapped), size);
    QByteArray section = elfSection(elf, kVersionSection);
    section.detach();
    file.unmap(mapped);
    return section;
}

QString fileVersionFromBlock(const QByteArray& block) {
    const qsizetype end = block.indexOf('\0');
    const QList<QByteArray> lines = (end < 0 ? block : block.left(end)).split('\n');
    if (lines.isEmpty() || lines.first() != "ZELORVERSION1")
        return {};
    QByteArray translation;
    for (const QByteArray& line : lines)
        if (line.startsWith("\\VarFileInfo\\Translation="))
            translation = line.mid(25).split(',').first();
    bool ok = false;
    const uint entry = translation.toUInt(&ok, 16);
    if (translation.size() != 8 || !ok)
        return {};
    // The name of the value, built the way the version interface is asked for it.
    const QString digits = QStringLiteral("%1%2")
                               .arg(entry >> 16, 4, 16, QLatin1Char('0'))
                               .arg(entry & 0xffff, 4, 16, QLatin1Char('0'))
                               .toUpper();
    const QByteArray key = "\\StringFileInfo\\" + digits.toLatin1() + "\\FileVersion=";
    for (const QByteArray& line : lines)
        if (line.startsWith(key))
            return QString::fromUtf8(line.mid(key.size()));
    return {};
}

QString readFileVersion(const QString& path) {
    try {
        return fileVersionFromBlock(readVersionSection(path));
    } catch (...) {
        return {};
    }
}

} // namespace zelor
