#pragma once

#include <QString>
#include <stdexcept>

namespace zelor {

// Every failure the program reports carries a message a statistician can act on.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace zelor
