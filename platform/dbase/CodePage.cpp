/*
 * Each code page is turned once into two look-up tables, by passing every character of the BMP and
 * every single byte through iconv; after that, text is converted by indexing alone. The
 * constructor fills both tables and nothing here changes them later, so the two shared pages can
 * be used through const references. encodeUtf8() is a shortcut that avoids building a QString;
 * when it returns -1 the text has to be decoded to a QString and given to encode() instead.
 */
#include "platform/dbase/CodePage.h"

#include "platform/common/Error.h"

#include <cerrno>
#include <iconv.h>

namespace zelor::dbase {

namespace {

// One above the largest byte, so that a table entry can hold any byte value or this mark.
constexpr unsigned short kUnmapped = 0x100;

// Converts one character at a time, so that iconv decides every mapping itself while a
// row costs a table look-up per character. Returns -1 when iconv refuses the input.
class Converter {
public:
    // Throwing here keeps the destructor from running, so iconv_close() never gets the invalid
    // descriptor.
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw Error(QStringLiteral("Нет преобразования кодировки %1 → %2 (iconv)")
                            .arg(QLatin1String(from), QLatin1String(to)));
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // in: the input bytes; out: room for the result. Returns the bytes written or -1.
    int convert(const char* in, size_t inLength, char* out, size_t outLength) {
        // Puts the descriptor back in its initial state, so that a character refused earlier
        // cannot affect this one.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in);
        char* outPtr = out;
        size_t outLeft = outLength;
        if (iconv(m_cd, &inPtr, &inLength, &outPtr, &outLeft) == static_cast<size_t>(-1))
            return -1;
        // A call without input writes out anything iconv still holds back; those bytes count in
        // the result too.
        if (iconv(m_cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1))
            return -1;
        return static_cast<int>(outLength - outLeft);
    }

private:
    iconv_t m_cd;
};

} // namespace

// Only the pointer to the name is kept, so the string must outlive the page; the literals used
// below do.
CodePage::CodePage(const char* iconvName) : m_name(iconvName) {
    Converter toByte(iconvName, "UTF-32LE");
    for (char32_t c = 0; c < 0x10000; ++c) {
        m_toByte[c] = kUnmapped;
        // Surrogates are not characters; they stay kUnmapped, and a lone one in a text is written
        // as "?".
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF), 0, 0};
        char out[8];
        // Exactly one byte is accepted: a refusal (-1) or a longer sequence leaves the character
        // unmapped.
        if (toByte.convert(in, 4, out, sizeof out) == 1)
            m_toByte[c] = static_cast<unsigned char>(out[0]);
    }
    // Must follow the loop above, which would otherwise put iconv's own mapping of the control
    // characters back.
    for (char32_t c = 0; c < 0x20; ++c)
        m_toByte[c] = ' ';
    m_toByte[0x7F] = ' ';
    Converter toUnicode("UTF-32LE", iconvName);
    for (int b = 0; b < 256; ++b) {
        const char in = static_cast<char>(b);
        unsigned char out[8];
        const int n = toUnicode.convert(&in, 1, reinterpret_cast<char*>(out), sizeof out);
        const char32_t c =
            n == 4 ? static_cast<char32_t>(out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24)
                   : U'?';
        m_toUnicode[b] = c < 0x10000 ? static_cast<char16_t>(c) : u'?';
    }
}

// Built on the first call, which alone pays for the iconv conversions; initialisation of a local
// static is thread-safe.
const CodePage& CodePage::cp1251() {
    static const CodePage page("CP1251");
    return page;
}

const CodePage& CodePage::cp866() {
    static const CodePage page("CP866");
    return page;
}

// Returns a shared page that the caller must not delete, or null for an unknown driver byte.
const CodePage* CodePage::forLanguageDriver(unsigned char driver) {
    switch (driver) {
    case 0x00:
    case 0xC9:
        return &cp1251();
    case 0x26:
    case 0x65:
        return &cp866();
    default:
        return nullptr;
    }
}

int CodePage::encode(QStringView text, char* out, int maxBytes) const {
    int written = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size && written < maxBytes; ++i) {
        const char16_t c = text[i].unicode();
        // A pair takes two units of the text but gives one byte, so the result can be shorter than
        // the text.
        if (QChar::isHighSurrogate(c) && i + 1 < size &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i; // a character beyond the BMP: no single-byte code page holds it
            out[written++] = '?';
            continue;
        }
        const unsigned short b = m_toByte[c];
        out[written++] = b == kUnmapped ? '?' : static_cast<char>(b);
    }
    return written;
}

// On -1 some bytes may already be in out and must be ignored. Reading stops at maxBytes, so damage
// beyond that point is not noticed.
int CodePage::encodeUtf8(const char* utf8, qsizetype size, char* out, int maxBytes) const {
    const auto* p = reinterpret_cast<const unsigned char*>(utf8);
    const auto* end = p + size;
    // QString's decoder drops a byte-order mark at the start.
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return -1;
    int written = 0;
    while (p < end && written < maxBytes) {
        const unsigned char b = *p;
        if (b < 0x80) {
            out[written++] = static_cast<char>(m_toByte[b]);
            ++p;
            continue;
        }
        // Two bytes, the form of every Cyrillic letter: always a character of the BMP.
        if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            // For example, D0 96 gives 0x10 << 6 | 0x16 = 0x416, the letter "Ж".
            const unsigned short mapped = m_toByte[(b & 0x1Fu) << 6 | (p[1] & 0x3Fu)];
            out[written++] = mapped == kUnmapped ? '?' : static_cast<char>(mapped);
            p += 2;
            continue;
        }
        // The lengths and ranges of well-formed UTF-8; anything else goes the slow way, so
        // that a damaged text gives what QString's decoder makes of it.
        int length = 0;
        // min is the smallest character that needs this length; it exposes overlong forms, such as
        // E0 80 80, which decodes to 0.
        char32_t c = 0, min = 0;
        // Reached only when the quick test above failed, so a two-byte lead here is cut short or
        // badly continued and ends in -1.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2, c = b & 0x1F, min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3, c = b & 0x0F, min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4, c = b & 0x07, min = 0x10000;
        } else {
            return -1;
        }
        if (end - p < length)
            return -1;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return -1;
            c = c << 6 | (p[i] & 0x3F);
        }
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return -1;
        p += length;
        const unsigned short mapped = c < 0x10000 ? m_toByte[c] : kUnmapped;
        out[written++] = mapped == kUnmapped ? '?' : static_cast<char>(mapped);
    }
    return written;
}

// The text's length is an upper bound on the bytes needed; truncate() cuts what surrogate pairs
// left over.
QByteArray CodePage::encode(QStringView text) const {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    bytes.truncate(encode(text, bytes.data(), static_cast<int>(bytes.size())));
    return bytes;
}

// Exactly length bytes are converted, trailing blanks and NULs included. The cast to unsigned char
// keeps bytes from 0x80 up from becoming negative indexes.
QString CodePage::decode(const char* bytes, int length) const {
    QString text(length, Qt::Uninitialized);
    QChar* out = text.data();
    for (int i = 0; i < length; ++i)
        out[i] = QChar(m_toUnicode[static_cast<unsigned char>(bytes[i])]);
    return text;
}

} // namespace zelor::dbase
