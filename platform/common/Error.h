#pragma once

#include "platform/common/Secrets.h"

#include <QString>
#include <stdexcept>

namespace zelor {

// Every failure the program reports carries a message a statistician can act on. The
// message is kept whole: a NUL in it is shown as \x00, so what() is never cut short; a
// password in it (a connection address's) is never kept.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : Error(Whole{keptText(message)}) {}
    // A message with the words of a library underneath it: the message says what happened
    // and what to do; the details are for whoever mends the file.
    Error(const QString& summary, const QString& details)
        : Error(Whole{keptText(
              details.isEmpty() ? summary : QStringLiteral("%1 (%2)").arg(summary, details))}) {
        m_summary = keptText(summary);
        m_details = keptText(details);
    }
    // The whole text, details included.
    QString message() const { return m_message; }
    // Without the details.
    QString summary() const { return m_details.isEmpty() ? m_message : m_summary; }
    QString details() const { return m_details; }

private:
    struct Whole {
        QString text;
    };
    explicit Error(Whole whole)
        : std::runtime_error(whole.text.toStdString()), m_message(std::move(whole.text)) {}
    static QString keptText(const QString& message) {
        return withoutPasswords(message).replace(QChar(u'\0'), QLatin1String("\\x00"));
    }
    QString m_message;
    QString m_summary;
    QString m_details;
};

// A file the program reads is not where it looks for it; the message names the file and the
// folder to put it in. A step that can do without the file tells the user and goes on.
class MissingFileError : public Error {
public:
    using Error::Error;
};

// A stored value that does not convert to what its field holds. Whoever reads the record
// knows which file and record it is and says so (see db/RecordContext.h).
class ValueError : public Error {
public:
    // problem quotes the value, for example «x» не является датой.
    ValueError(const QString& field, const QString& problem)
        : Error(QStringLiteral("%1 (поле %2)").arg(problem, field)), m_field(field),
          m_problem(problem) {}
    const QString& field() const { return m_field; }
    const QString& problem() const { return m_problem; }

private:
    QString m_field;
    QString m_problem;
};

} // namespace zelor
