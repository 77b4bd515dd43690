#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

namespace zelor {

// libmdb reports trouble on stderr and carries on. While a capture lives, what is written to
// stderr is caught, to be folded into our own message, so that it never reaches the terminal
// raw and never goes unseen. At most kLimit bytes are kept and the rest is dropped: a library
// that repeats itself can fill neither memory nor disk. A sanitizer's report goes to the real
// stderr all the same.
class StderrCapture {
public:
    static constexpr qsizetype kLimit = 64 * 1024;

    StderrCapture();
    ~StderrCapture() { finish(); }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Restores stderr and returns the start of what was written meanwhile, on one line.
    QString finish();
    // The bytes caught, up to kLimit; complete once finish() has run.
    const QByteArray& bytes() const { return m_bytes; }

private:
    void drain(int in);

    int m_saved = -1;
    std::atomic<bool> m_done = false;
    std::thread m_reader;
    QByteArray m_bytes;
    QString m_text;
};

} // namespace zelor
