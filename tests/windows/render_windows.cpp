// Draws both windows into PNG files to look at: offscreen with widget grabs, or on a real
// display (xcb) where the screen itself is grabbed as well.
#include "export/ui/Form1.h"
#include "platform/desktop/ui/Fonts.h"
#include "platform/desktop/ui/Messages.h"
#include "report/ui/Form2.h"
#include "report/ui/TextGrid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QTableWidget>
#include <QTextStream>
#include <QThread>
#include <QTimer>

namespace {

// Keeps the event loop turning for about the given time, so that showing, layout and painting are
// done before a picture is taken. A plain sleep would hold these events back.
void settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
}

void save(QWidget* window, const QString& dir, const QString& name) {
    QTextStream out(stdout);
    window->grab().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
    out << name << ".png " << window->width() << 'x' << window->height() << '\n';
    // The offscreen platform has no real screen to grab. Elsewhere grabWindow(0) takes the whole
    // screen, including the window frame that a widget grab leaves out.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        QScreen* screen = window->screen();
        screen->grabWindow(0).save(dir + QLatin1Char('/') + name + QStringLiteral("-screen.png"));
        out << name << "-screen.png\n";
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(dir);
    QTextStream out(stdout);
    // Prints messages to standard output, so that no modal box waits for an answer during the run.
    zelor::ui::setMessageSink([&out](zelor::ui::MessageKind, const QString& text) {
        out << "message: " << text << '\n';
    });
    const QFont font = zelor::ui::windowFont(13, true);
    // QFontInfo tells which font was really found, which can differ from the one asked for.
    out << "font: " << QFontInfo(font).family() << ' ' << QFontInfo(font).pixelSize() << "px\n";

    TForm2 form2;
    TForm1 form1;
    form2.setExportWindow(&form1);
    form2.show();
    settle(600);
    save(&form2, dir, QStringLiteral("report-window"));

    // The parts that only show later: the list of deaths without a cause code and the
    // unlocked date basis.
    form2.Label4DblClick();
    // The rows must exist before setItem can place cells in them; the table then owns the items.
    form2.SG1->setRowCount(3);
    const QStringList row = {
        QStringLiteral("46 АБ"),      QStringLiteral("0123456"),
        QStringLiteral("05.03.2024"), QStringLiteral("Щербакова Юлия Эдуардовна"),
        QStringLiteral("17.11.1931"), QStringLiteral("01.03.2024")};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 6; ++c)
            form2.SG1->setItem(r, c, new QTableWidgetItem(row[c]));
    form2.SG1->show();
    form2.L1->show();
    settle(200);
    save(&form2, dir, QStringLiteral("report-window-list"));
    // Hidden first so that a grab of the whole screen shows the export window by itself.
    form2.hide();

    form1.show();
    settle(600);
    save(&form1, dir, QStringLiteral("export-window"));
    // Shows controls that exportWindowLayout in the window tests expects to be hidden at first,
    // with made-up values: a seven-second run and a bar at half its maximum. No export is started.
    form1.Label4->setText(QStringLiteral("Время выполнения -> 0:00:07"));
    form1.Label4->adjustSize();
    form1.Label4->show();
    form1.PB1->setValue(form1.PB1->maximum() / 2);
    form1.PB1->show();
    settle(200);
    save(&form1, dir, QStringLiteral("export-window-pass"));
    return 0;
}
