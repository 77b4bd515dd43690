#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace fixture {

// A file system of the test process's own (a tmpfs) for the hand-over folder, so that the
// previous exports (kept in the workspace, on the build's disk) lie on another one, as on
// an office's USB stick or network share. Mounted at first use in a mount namespace of the
// process's main thread, so it goes with the process and is seen by the threads and
// programs that thread starts later. Only root with the right to mount may mount it;
// elsewhere it stays empty, with the reason.
class SecondFileSystem {
public:
    static const SecondFileSystem& get() {
        static SecondFileSystem fs;
        return fs;
    }
    // The mounted folder, or empty with the reason in `why`.
    QString path;
    QString why;

    ~SecondFileSystem() {
        if (!path.isEmpty())
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }

private:
    SecondFileSystem() {
        if (!m_mountPoint.isValid()) {
            why = QStringLiteral("no folder for the mount point");
            return;
        }
        const QByteArray point = QFile::encodeName(m_mountPoint.path());
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", point.constData(), "tmpfs", 0, "size=512m") != 0) {
            why = QStringLiteral("mount -t tmpfs: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        path = m_mountPoint.path();
    }
    QTemporaryDir m_mountPoint;
};

} // namespace fixture
