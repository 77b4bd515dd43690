/*
 * Checks how a version is read from the program file and from the bare text of a version block.
 * The file tests run readFileVersion() on the built program and on altered or cut copies in
 * temporary folders, while blockTexts() feeds literal blocks to fileVersionFromBlock(). In the
 * failing cases shown, the expected answer is an empty string.
 */
#include "platform/desktop/VersionBlock.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace zelor;

namespace {

QString program() {
    return QStringLiteral(ZELOR_BIN_DIR "/zelor");
}

// A copy of the program with some bytes of its version block replaced (same length).
QString patchedCopy(const QTemporaryDir& dir, const QByteArray& from, const QByteArray& to) {
    QFile in(program());
    in.open(QIODevice::ReadOnly);
    QByteArray bytes = in.readAll();
    const qsizetype at = bytes.indexOf(from);
    // An absent pattern or a change of length gives an empty path, which the caller must check.
    // Equal length keeps everything behind the patch at its old file offset.
    if (at < 0 || from.size() != to.size())
        return {};
    bytes.replace(at, from.size(), to);
    const QString path = dir.filePath(QStringLiteral("patched"));
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    // The output file is closed by its destructor on return, so the bytes are on disk before the
    // caller opens the path.
    return path;
}

} // namespace

class TestDesktopVersionBlock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void programCarriesItsVersion() {
        QCOMPARE(readFileVersion(program()), QStringLiteral("4.0.3.0"));
    }

    void noBlockGivesEmpty() {
        // This test executable carries no version block; a missing file and a text file none.
        QCOMPARE(readFileVersion(QCoreApplication::applicationFilePath()), QString());
        QCOMPARE(readFileVersion(QStringLiteral("/no/such/file")), QString());
        QCOMPARE(readFileVersion(QStringLiteral(ZELOR_TEST_DATA "/edge.sqlite")), QString());
    }

    void onlyTheFirstTranslationCounts() {
        QTemporaryDir dir;
        // The string table stays under 041904E3 while the translation names another pair.
        const QString path = patchedCopy(dir, "Translation=041904E3", "Translation=040904E4");
        QVERIFY(!path.isEmpty());
        QCOMPARE(readFileVersion(path), QString());
    }

    void blockTexts_data() {
        QTest::addColumn<QByteArray>("block");
        QTest::addColumn<QString>("version");
        QTest::newRow("russian") << QByteArray(
                                        "ZELORVERSION1\n\\VarFileInfo\\Translation=041904E3\n"
                                        "\\StringFileInfo\\041904E3\\FileVersion=4.0.3.0\n")
                                 << "4.0.3.0";
        QTest::newRow("second pair not searched")
            << QByteArray("ZELORVERSION1\n\\VarFileInfo\\Translation=040904B0,041904E3\n"
                          "\\StringFileInfo\\041904E3\\FileVersion=4.0.3.0\n")
            << "";
        QTest::newRow("no translation")
            << QByteArray("ZELORVERSION1\n\\StringFileInfo\\041904E3\\FileVersion=4.0.3.0\n") << "";
        // The text ends inside a key, so there is a translation but no value to return.
        QTest::newRow("cut short")
            << QByteArray("ZELORVERSION1\n\\VarFileInfo\\Translation=041904E3\n\\StringFileI")
            << "";
        QTest::newRow("no header") << QByteArray("\\VarFileInfo\\Translation=041904E3\n") << "";
    }
    void blockTexts() {
        QFETCH(QByteArray, block);
        QFETCH(QString, version);
        QCOMPARE(fileVersionFromBlock(block), version);
    }

    void truncatedProgram() {
        QTemporaryDir dir;
        QFile in(program());
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const qsizetype at = bytes.indexOf("ZELORVERSION1");
        QVERIFY(at > 0);
        // Cut inside the block: the section headers (at the end of the file) are gone too.
        const QString path = dir.filePath(QStringLiteral("cut"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Keeps the 13-character marker and the seven bytes after it, so the file still contains
        // the marker but not the rest of the block.
        out.write(bytes.left(at + 20));
        // Closing flushes the buffered bytes, otherwise the reader could open a file that is still
        // empty.
        out.close();
        QCOMPARE(readFileVersion(path), QString());
    }
};

// The application object created here is needed by applicationFilePath() in noBlockGivesEmpty().
QTEST_GUILESS_MAIN(TestDesktopVersionBlock)
#include "tst_versionblock.moc"
