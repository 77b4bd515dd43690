#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace zelor {

// How a control character is written in a JSON string: always as \u00xx, or with the short
// escapes \b \f \n \r \t where there is one (as QJsonDocument writes them).
enum class JsonControls { Hex, Short };

// Appends the UTF-8 text as a JSON string: quotes, backslashes and control characters
// escaped, the rest as it is. Out: std::string or QByteArray.
template <class Out>
void appendJsonString(Out& out, QByteArrayView utf8, JsonControls controls = JsonControls::Hex) {
    using Size = decltype(out.size());
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const char* const s = utf8.data();
    qsizetype run = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const auto u = static_cast<unsigned char>(s[i]);
        if (u >= 0x20 && u != '"' && u != '\\')
            continue;
        out.append(s + run, Size(i - run));
        run = i + 1;
        char escape = 0;
        if (u >= 0x20)
            escape = char(u);
        else if (controls == JsonControls::Short)
            escape = u == '\b'   ? 'b'
                     : u == '\f' ? 'f'
                     : u == '\n' ? 'n'
                     : u == '\r' ? 'r'
                     : u == '\t' ? 't'
                                 : 0;
        if (escape) {
            const char escaped[] = {'\\', escape};
            out.append(escaped, Size(sizeof(escaped)));
        } else {
            const char escaped[] = {'\\', 'u', '0', '0', hex[u >> 4], hex[u & 15]};
            out.append(escaped, Size(sizeof(escaped)));
        }
    }
    out.append(s + run, Size(utf8.size() - run));
    out += '"';
}

inline QByteArray jsonString(const QString& text, JsonControls controls = JsonControls::Hex) {
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size() + 2);
    appendJsonString(out, utf8, controls);
    return out;
}

} // namespace zelor
