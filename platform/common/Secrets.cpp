#include "platform/common/Secrets.h"

#include <QRegularExpression>

namespace zelor {

namespace {

// scheme://user:password@ — the password runs to the last "@" before the path: after a "/"
// an "@" (a user name user@server in the parameters) follows no password.
const QRegularExpression& uriPassword() {
    static const QRegularExpression re(
        QStringLiteral(R"(([a-z][a-z0-9+.\-]*://[^\s/?#@:'"«»]*):[^\s/'"«»]*@)"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

// password=… of a keyword/value string or of a URI's parameters.
const QRegularExpression& keywordPassword() {
    static const QRegularExpression re(
        QStringLiteral(R"((\bpassword\s*=\s*)('(?:[^'\\]|\\.)*'?|[^\s&'"«»]*))"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

bool mayHold(const QString& text) {
    return text.contains(QLatin1String("://")) ||
           text.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

} // namespace

QString withoutPasswords(const QString& text) {
    if (!mayHold(text))
        return text;
    QString out = text;
    out.replace(uriPassword(), QStringLiteral("\\1:***@"));
    out.replace(keywordPassword(), QStringLiteral("\\1***"));
    return out;
}

bool holdsPassword(const QString& text) {
    return mayHold(text) && withoutPasswords(text) != text;
}

} // namespace zelor
