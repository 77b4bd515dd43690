#pragma once

#include <QByteArray>
#include <QString>

namespace zelor {

// An ELF file has no version resource, so the program carries its own version block: the
// section ".zelor_version" of its ELF file holds lines of the form
//   \VarFileInfo\Translation=LLLLCCCC[,LLLLCCCC...]
//   \StringFileInfo\LLLLCCCC\FileVersion=4.0.3.0
// (language and code page as 4 hexadecimal digits each), after a first line "ZELORVERSION1".
inline constexpr char kVersionSection[] = ".zelor_version";

// The "FileVersion" of the string table of the first translation entry of the file's
// version block; empty text on any failure. Never throws.
QString readFileVersion(const QString& path);

// The raw content of the version section of an ELF file; empty when it has none.
QByteArray readVersionSection(const QString& path);
// The "FileVersion" a block's text holds for its first translation entry, or empty text.
QString fileVersionFromBlock(const QByteArray& block);

} // namespace zelor
