#include "export/ui/Form1.h"

#include "db/Connect.h"
#include "db/Lookups.h"
#include "platform/desktop/ui/Fonts.h"
#include "platform/desktop/ui/Messages.h"
#include "platform/desktop/ui/Window.h"

#include <QApplication>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

using zelor::ui::guarded;

TForm1::TForm1(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Выгрузка из ZELOR"));
    setWindowFlags(zelor::ui::closeOnlyTitleBar(Qt::Dialog));
    // Closing this window never ends the program; the report window does.
    setAttribute(Qt::WA_QuitOnClose, false);
    setFont(zelor::ui::windowFont(11, false));
    buildControls();
    zelor::ui::placeWindow(this, QSize(454, 223));

    Connect1.setConnectionString(zelor::connectionString());
    guarded(this, [this] { Connect1.open(); });

    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { guarded(this, [this] { Timer1Timer(); }); });
    Timer1->start();
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
    const QFont labelFont = zelor::ui::windowFont(13, true);
    auto label = [&](int x, int y, int w, int h, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setGeometry(x, y, w, h);
        l->setFont(labelFont);
        return l;
    };

    Label3 = label(9, 0, 416, 16, QString());
    Label3->setObjectName(QStringLiteral("Label3"));
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label4 = label(8, 19, 48, 16, QString());
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->hide();

    b1 = new QPushButton(style()->standardIcon(QStyle::SP_MessageBoxWarning),
                         QStringLiteral("Ошибки"), this);
    b1->setObjectName(QStringLiteral("b1"));
    b1->setGeometry(120, 40, 137, 49);
    b1->setFont(labelFont);
    b1->setAutoDefault(false);
    connect(b1, &QPushButton::clicked, this, [this] { guarded(this, [this] { b1Click(); }); });

    PB1 = new QProgressBar(this);
    PB1->setObjectName(QStringLiteral("PB1"));
    PB1->setGeometry(8, 128, 417, 17);
    PB1->setRange(0, 0);
    PB1->setTextVisible(false);
    PB1->hide();

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(8, 160, 417, 17);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    zelor::ui::onDoubleClick(Panel1, [this] { guarded(this, [this] { Panel1DblClick(); }); });

    Label1 = label(4, 4, 73, 16, QStringLiteral("Период с "));
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->hide();
    Label2 = label(184, 3, 23, 16, QStringLiteral("по "));
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->hide();

    auto datePicker = [&](int x, const QDate& date) {
        auto* d = new QDateEdit(date, this);
        d->setGeometry(x, 1, 99, 24);
        d->setCalendarPopup(true);
        d->setDisplayFormat(zelor::shortDateFormat());
        d->hide();
        return d;
    };
    DT1 = datePicker(79, QDate(2018, 1, 1));
    DT1->setObjectName(QStringLiteral("DT1"));
    DT2 = datePicker(209, QDate(2018, 12, 31));
    DT2->setObjectName(QStringLiteral("DT2"));

    setTabOrder(DT1, DT2);
    setTabOrder(DT2, b1);
}

void TForm1::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The activation steps run once per showing, after the window is up; coming back from
    // its own message boxes or the preview does not run them again.
    QMetaObject::invokeMethod(
        this, [this] { guarded(this, [this] { FormActivate(); }); }, Qt::QueuedConnection);
}

void TForm1::FormActivate() {
    recordCount = zelor::CountRecords(Q1);
    Label3->setText(zelor::recordCountCaption(recordCount));
    PB1->setRange(0, static_cast<int>(recordCount));
}

void TForm1::b1Click() {}

void TForm1::Panel1DblClick() {}

void TForm1::Timer1Timer() {}
