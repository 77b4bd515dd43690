#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

namespace zelor::dbase {

// A single-byte code page of dBase character fields, converted with iconv. Every code page
// here keeps printable ASCII as it is; control characters (0x00 to 0x1F and 0x7F) are written
// as blanks, since readers of the tables take a NUL for the end of a text; a character the
// code page cannot hold is written as "?", and a byte it does not define reads as "?".
class CodePage {
public:
    // The code page of a language-driver byte: 0xC9 is Windows 1251, 0x65 and 0x26 are
    // DOS 866; a file without the byte (0) is taken as Windows 1251. Others are not known.
    static const CodePage* forLanguageDriver(unsigned char driver);
    static const CodePage& cp1251();
    static const CodePage& cp866();

    const char* iconvName() const { return m_name; }

    // Converts text, keeping at most maxBytes bytes (one per character); returns the count
    // written into out.
    int encode(QStringView text, char* out, int maxBytes) const;
    QByteArray encode(QStringView text) const;
    // The same from UTF-8; -1 when the bytes are not valid UTF-8 (convert through QString).
    int encodeUtf8(const char* utf8, qsizetype size, char* out, int maxBytes) const;
    QString decode(const char* bytes, int length) const;

private:
    explicit CodePage(const char* iconvName);

    const char* m_name;
    // Unicode (BMP) to byte; kUnmapped where iconv refuses the character.
    std::array<unsigned short, 0x10000> m_toByte{};
    std::array<char16_t, 256> m_toUnicode{};
};

} // namespace zelor::dbase
