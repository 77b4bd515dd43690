#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Runs zelor-cli as its users do: from a script, stderr on a pipe, or at a terminal, stderr
// (and stdin) on a pseudo-terminal, where the program shows its progress. stdout stays a
// pipe, as in `zelor-cli … > out.json` typed at a terminal. A test registered for the
// office's conditions has ZELOR_TEST_STDERR=terminal in its environment (see
// tests/CMakeLists.txt), and every run that asks for no place of its own follows it.
namespace zelor::test {

enum class Stderr { AsRegistered, Pipe, Terminal };

struct CliRun {
    int exit = -1; // -1: did not end by itself within the time
    QByteArray out;
    // stderr as the user reads it: on a terminal, what stays on the screen once the
    // program's carriage returns and line erasures are done.
    QByteArray err;
    // Every byte the terminal got (empty on a pipe).
    QByteArray terminal;
    bool ok() const { return exit == 0; }
};

inline bool registeredOnTerminal() {
    return qgetenv("ZELOR_TEST_STDERR") == "terminal";
}

// What a terminal shows of these bytes: "\r" goes back to the line's start, ESC [ K erases
// to its end, the terminal's "\r\n" ends a line.
inline QByteArray onScreen(const QByteArray& bytes) {
    QByteArray screen;
    QByteArray line;
    qsizetype cursor = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' || (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) {
            i += c == '\r' ? 1 : 0;
            screen += line + '\n';
            line.clear();
            cursor = 0;
        } else if (c == '\r') {
            cursor = 0;
        } else if (c == '\033' && bytes.mid(i, 3) == "\033[K") {
            line.truncate(cursor);
            i += 2;
        } else if (cursor < line.size()) {
            line[cursor++] = c;
        } else {
            line += c;
            ++cursor;
        }
    }
    return screen + line;
}

inline QProcessEnvironment cliEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return env;
}

namespace detail {

inline CliRun runOnTerminal(const QString& program, const QStringList& args, const QString& dir,
                            const QProcessEnvironment& env, int timeoutMs) {
    CliRun run;
    // Everything the child needs is made before the fork: after it, in a process with
    // threads, only plain system calls are safe.
    std::vector<QByteArray> argBytes{program.toLocal8Bit()};
    for (const QString& a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envBytes;
    for (const QString& e : env.toStringList())
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray where = dir.toLocal8Bit();

    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(master);
        close(slave);
        return run;
    }
    const pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDERR_FILENO);
        dup2(out[1], STDOUT_FILENO);
        close(slave);
        close(master);
        if (chdir(where.constData()) != 0)
            _exit(126);
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(slave);
    close(out[1]);
    if (child < 0) {
        close(master);
        close(out[0]);
        return run;
    }
    // The terminal's end reads EIO once the program and all it started have let it go.
    bool terminalOpen = true, outOpen = true;
    const QDeadlineTimer deadline(timeoutMs);
    char buf[65536];
    while ((terminalOpen || outOpen) && !deadline.hasExpired()) {
        pollfd fds[2] = {{terminalOpen ? master : -1, POLLIN, 0},
                         {outOpen ? out[0] : -1, POLLIN, 0}};
        if (poll(fds, 2, 100) < 0 && errno != EINTR)
            break;
        if (fds[0].revents) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0)
                run.terminal.append(buf, n);
            else if (!(n < 0 && errno == EINTR))
                terminalOpen = false;
        }
        if (fds[1].revents) {
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n > 0)
                run.out.append(buf, n);
            else if (!(n < 0 && errno == EINTR))
                outOpen = false;
        }
    }
    close(master);
    close(out[0]);
    int status = 0;
    if (terminalOpen || outOpen)
        kill(child, SIGKILL);
    waitpid(child, &status, 0);
    if (!terminalOpen && !outOpen && WIFEXITED(status))
        run.exit = WEXITSTATUS(status);
    run.err = onScreen(run.terminal);
    return run;
}

} // namespace detail

// Runs a program (zelor-cli unless named) in dir with args.
inline CliRun runCli(const QStringList& args, const QString& dir,
                     const QProcessEnvironment& env = cliEnvironment(),
                     Stderr stderrTo = Stderr::AsRegistered, int timeoutMs = 120000,
                     const QString& program = QStringLiteral(ZELOR_BIN_DIR "/zelor-cli")) {
    if (stderrTo == Stderr::Terminal ||
        (stderrTo == Stderr::AsRegistered && registeredOnTerminal()))
        return detail::runOnTerminal(program, args, dir, env, timeoutMs);
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessEnvironment(env);
    p.start(program, args);
    CliRun run;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        run.err = p.readAllStandardError() + p.errorString().toUtf8();
        return run;
    }
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    run.exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return run;
}

// The JSON object a run printed on stdout. A failed run fails the calling test with its
// stderr and gives an empty object.
inline QJsonObject printedObject(const CliRun& run) {
    [&] { QVERIFY2(run.ok(), run.err.constData()); }();
    return run.ok() ? QJsonDocument::fromJson(run.out).object() : QJsonObject();
}

// The text of a PDF as pdftotext (poppler-utils) reads it, laid out as on the page when
// asked; a failed read fails the calling test with pdftotext's stderr and gives no text.
inline QString pdfText(const QString& pdf, bool layout = false) {
    QStringList args{pdf, QStringLiteral("-")};
    if (layout)
        args.prepend(QStringLiteral("-layout"));
    const CliRun run =
        runCli(args, QString(), cliEnvironment(), Stderr::Pipe, 60000, QStringLiteral("pdftotext"));
    [&] { QVERIFY2(run.ok(), run.err.constData()); }();
    return run.ok() ? QString::fromUtf8(run.out) : QString();
}

} // namespace zelor::test
