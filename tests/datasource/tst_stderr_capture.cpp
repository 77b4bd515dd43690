#include "platform/datasource/StderrCapture.h"

#include <QFile>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

using namespace zelor;

namespace {

// Points stderr at a file for as long as it lives.
class StderrToFile {
public:
    explicit StderrToFile(int fd) {
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    int m_saved;
};

QByteArray contents(QTemporaryFile& file) {
    file.seek(0);
    return file.readAll();
}

} // namespace

// What a library writes to stderr while we read a file is caught, boundedly, and a
// sanitizer's report is never caught with it.
class TestStderrCapture : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // First, so that the child below is the first in its process to capture.
    void sanitizerReportReachesTheRealStderr() {
#ifndef __SANITIZE_ADDRESS__
        QSKIP("built without AddressSanitizer");
#else
        QTemporaryFile log;
        QVERIFY(log.open());
        const pid_t child = fork();
        if (child == 0) {
            dup2(log.handle(), STDERR_FILENO);
            StderrCapture capture;
            std::fputs("a library's words\n", stderr);
            auto* bytes = static_cast<volatile char*>(std::malloc(8));
            static volatile int past = 8;
            const char read = bytes[past]; // the sanitizer stops the process here
            _exit(read == 0 ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(!WIFEXITED(status) || WEXITSTATUS(status) != 0);
        const QByteArray said = contents(log);
        QVERIFY2(said.contains("AddressSanitizer: heap-buffer-overflow"), said.left(2000));
        QVERIFY(!said.contains("a library's words"));
#endif
    }

    void boundedAndRestored() {
        QTemporaryFile real;
        QVERIFY(real.open());
        QString text;
        qsizetype kept = 0;
        {
            const StderrToFile redirect(real.handle());
            {
                StderrCapture capture;
                // A library that repeats itself: 4 MB of the same line.
                for (int i = 0; i < 1 << 18; ++i)
                    std::fputs("sequence error!\n", stderr);
                text = capture.finish();
                kept = capture.bytes().size();
            }
            std::fputs("after\n", stderr);
        }
        QCOMPARE(kept, StderrCapture::kLimit);
        QVERIFY(text.startsWith(QStringLiteral("sequence error!; sequence error!")));
        QVERIFY(text.size() <= 601);
        QCOMPARE(contents(real), QByteArray("after\n"));
    }

    void nothingWritten() {
        StderrCapture capture;
        QCOMPARE(capture.finish(), QString());
        QCOMPARE(capture.finish(), QString());
    }
};

QTEST_GUILESS_MAIN(TestStderrCapture)
#include "tst_stderr_capture.moc"
