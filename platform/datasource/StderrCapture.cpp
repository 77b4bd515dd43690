#include "platform/datasource/StderrCapture.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

// Present when a sanitizer runtime is linked in.
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace zelor {

namespace {

constexpr qsizetype kMessageLimit = 600;

// A copy of the process's stderr as it was first found, where sanitizers report from then on.
void keepSanitizersOnRealStderr() {
    static const int fd = [] {
        const int copy = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (copy >= 0 && __sanitizer_set_report_fd)
            __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(copy)));
        return copy;
    }();
    (void)fd;
}

} // namespace

StderrCapture::StderrCapture() {
    keepSanitizersOnRealStderr();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::fflush(stderr);
    m_saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_saved < 0 || dup2(fds[1], STDERR_FILENO) < 0) {
        if (m_saved >= 0)
            close(m_saved);
        m_saved = -1;
        close(fds[0]);
        close(fds[1]);
        return;
    }
    close(fds[1]);
    m_reader = std::thread([this, in = fds[0]] { drain(in); });
}

QString StderrCapture::finish() {
    if (m_saved < 0)
        return m_text;
    std::fflush(stderr);
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
    m_saved = -1;
    m_done = true;
    m_reader.join();
    QString text = QString::fromLocal8Bit(m_bytes).trimmed();
    text.replace(QLatin1Char('\n'), QStringLiteral("; "));
    if (text.size() > kMessageLimit)
        text = text.left(kMessageLimit) + QStringLiteral("…");
    m_text = text;
    return m_text;
}

// Reads the pipe until stderr is restored and nothing is left in it. A process started
// meanwhile may hold the pipe open; the capture does not wait for it.
void StderrCapture::drain(int in) {
    char buf[4096];
    for (;;) {
        pollfd p{in, POLLIN, 0};
        const int ready = poll(&p, 1, 50);
        if (ready <= 0) {
            // Nothing to read: done once stderr is back. Until then the pipe is read, or a
            // write to stderr would fail or block.
            if (m_done)
                break;
            continue;
        }
        const ssize_t n = read(in, buf, sizeof buf);
        if (n == 0 || (n < 0 && m_done))
            break;
        if (n < 0)
            continue;
        const qsizetype room = kLimit - m_bytes.size();
        if (room > 0)
            m_bytes.append(buf, std::min<qsizetype>(room, n));
    }
    close(in);
}

} // namespace zelor
