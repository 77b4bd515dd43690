#include "report/ui/Form2.h"

#include "db/Connect.h"
#include "platform/common/Error.h"
#include "platform/datasource/Database.h"
#include "platform/desktop/DocumentOpener.h"
#include "platform/desktop/VersionBlock.h"
#include "platform/desktop/ui/BusyWindow.h"
#include "platform/desktop/ui/Fonts.h"
#include "platform/desktop/ui/Help.h"
#include "platform/desktop/ui/Messages.h"
#include "platform/desktop/ui/RadioGroup.h"
#include "platform/desktop/ui/Window.h"
#include "report/ui/TextGrid.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>

using zelor::ui::guarded;

namespace {

const QString kContactHint =
    QStringLiteral("Разработчик: проект zelor, вопросы и замечания — на странице задач проекта");

// The client area the layout's positions are given in.
QSize layoutClient() {
    return QSize(815, 541) - zelor::ui::frameAllowance();
}

void makeBlue(QLabel* label) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
    label->setPalette(palette);
}

} // namespace

TForm2::TForm2(QWidget* parent, zelor::LoadProgress startUp)
    : QWidget(parent), m_startUp(std::move(startUp)) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Отчет по смертности из ZELOR"));
    setWindowFlags(zelor::ui::closeOnlyTitleBar(Qt::Window));
    setFont(zelor::ui::windowFont(13, true));
    buildControls();
    connectHandlers();
    zelor::ui::addGuideAction(this);
    zelor::ui::placeWindow(this, QSize(815, 541));

    // A database that cannot be opened does not stop the window: every later step tries again.
    Connect1.setConnectionString(zelor::connectionString());
    Connect1.setLoadProgress([this](qint64 done, qint64 total, const QString& what) {
        showLoadProgress(done, total, what);
    });
    guarded(this, [this] { Connect1.open(); });
    m_session = std::make_unique<zelor::ReportSession>(*this, Q1);
    m_quality = std::make_unique<zelor::QualitySession>(*this, Q1);
    m_rates = std::make_unique<zelor::RatesSession>(*this, Q1);
    m_monthly = std::make_unique<zelor::MonthlySession>(*this, Q1);
    FormCreate();
    m_startUp = {};
}

TForm2::~TForm2() = default;

void TForm2::buildControls() {
    auto label = [this](int x, int y, int w, int h, const QString& text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setGeometry(x, y, w, h);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        return l;
    };
    auto dateEdit = [this](int x, int y, int w, int h, const char* name) {
        auto* d = new zelor::ui::DateEdit(this);
        d->setObjectName(QLatin1String(name));
        d->setGeometry(x, y, w, h);
        return d;
    };
    auto combo = [this](int x, int y, int w, int h, const char* name) {
        auto* c = new zelor::ui::DropDownComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->setGeometry(x, y, w, h);
        return c;
    };
    auto hiddenEdit = [this](int x, int y, int w, int h, const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setGeometry(x, y, w, h);
        e->hide();
        return e;
    };
    auto button = [this](int x, int y, int w, int h, const QString& text,
                         QStyle::StandardPixmap picture, const char* name) {
        auto* b = new QPushButton(style()->standardIcon(picture), text, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, y, w, h);
        b->setIconSize(QSize(16, 16));
        return b;
    };

    Label3 = label(3, 3, 374, 16, QString(), "Label3");
    Label3->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    makeBlue(Label3);
    Label3->setToolTip(kContactHint);
    // The caption's "c" is a Latin letter: the office's users know the window by it.
    Label1 = label(3, 27, 77, 16, QStringLiteral("Период: c "), "Label1");
    Dn = dateEdit(83, 25, 105, 21, "Dn");
    Label2 = label(195, 28, 19, 16, QStringLiteral("по"), "Label2");
    Dk = dateEdit(220, 26, 103, 21, "Dk");
    Dn->setFieldName(QStringLiteral("Начало периода"));
    Dk->setFieldName(QStringLiteral("Конец периода"));

    RG1 = new zelor::ui::RadioGroup(QStringLiteral("Отчет по "),
                                    {QStringLiteral("дате смерти"), QStringLiteral("дате свидет")},
                                    this);
    RG1->setObjectName(QStringLiteral("RG1"));
    RG1->setFont(zelor::ui::windowFont(11, true));
    RG1->setGeometry(466, 1, 110, 53);
    RG1->setItemIndex(1);
    RG1->setEnabled(false);

    Label4 = label(608, 13, 90, 16, QStringLiteral("Версия 4.0.0"), "Label4");
    makeBlue(Label4);
    Label4->setToolTip(kContactHint);

    Label5 = label(4, 60, 90, 16, QStringLiteral("Территория"), "Label5");
    cbbt = combo(98, 56, 235, 24, "cbbt");
    Et = hiddenEdit(337, 56, 93, 24, "Et");
    eu = hiddenEdit(432, 56, 47, 24, "eu");
    Label6 = label(3, 84, 93, 16, QStringLiteral("Учреждение"), "Label6");
    cbbu = combo(99, 80, 686, 24, "cbbu");

    BitBtn1 = button(40, 116, 137, 41, QStringLiteral("Отчет c XLS"),
                     QStyle::SP_FileDialogDetailedView, "BitBtn1");
    BitBtn2 = button(224, 115, 153, 41, QStringLiteral("Отчет без XLS"),
                     QStyle::SP_FileDialogContentsView, "BitBtn2");
    BitBtn3 = button(416, 116, 137, 41, QStringLiteral("    Выход"), QStyle::SP_DialogCloseButton,
                     "BitBtn3");
    // The data-quality report, in the free space to the right of the exit button.
    BitBtn4 = button(566, 116, 137, 41, QStringLiteral("Качество данных"),
                     QStyle::SP_FileDialogInfoView, "BitBtn4");
    BitBtn4->setToolTip(QStringLiteral("Доли неточных и мусорных кодов причины смерти и "
                                       "свидетельства для проверки, за выбранный период"));
    cbbq = new QComboBox(this);
    cbbq->setObjectName(QStringLiteral("cbbq"));
    cbbq->setFont(zelor::ui::windowFont(10, false));
    cbbq->addItems(
        {QStringLiteral("территории"), QStringLiteral("учреждения"), QStringLiteral("список")});
    cbbq->setGeometry(706, 124, 94, 24);
    cbbq->setToolTip(QStringLiteral("Строки отчета «Качество данных»: по территориям, по "
                                    "учреждениям, или только список свидетельств для проверки "
                                    "(его можно сохранить в CSV или XLSX)"));

    // The rates, in the free space right of the list of deaths without a cause code: the
    // button as large as "Качество данных", the standard population below it.
    const int ratesX = layoutClient().width() - 137 - 7;
    BitBtn5 = button(ratesX, 221, 137, 41, QStringLiteral("Показатели"),
                     QStyle::SP_FileDialogListView, "BitBtn5");
    BitBtn5->setToolTip(QStringLiteral("Грубые и стандартизованные показатели смертности на "
                                       "100 000 населения с доверительными интервалами и "
                                       "ожидаемая продолжительность жизни, за выбранный период"));
    cbbs = new QComboBox(this);
    cbbs->setObjectName(QStringLiteral("cbbs"));
    cbbs->setFont(zelor::ui::windowFont(10, false));
    cbbs->addItems(
        {QStringLiteral("ESP 1976"), QStringLiteral("ESP 2013"), QStringLiteral("ВОЗ 2000–2025")});
    cbbs->setGeometry(ratesX, 266, 137, 24);
    cbbs->setToolTip(QStringLiteral("Стандарт населения «Показателей»: европейский 1976 или "
                                    "2013 года, или мировой стандарт ВОЗ 2000–2025"));
    m_ratesMargin = layoutClient().width() - ratesX;

    // The monthly report, in the free space right of the territory list.
    BitBtn6 = button(590, 53, 195, 26, QStringLiteral("Смертность по месяцам"),
                     QStyle::SP_FileDialogListView, "BitBtn6");
    BitBtn6->setFont(zelor::ui::windowFont(11, true));
    BitBtn6->setToolTip(QStringLiteral("Умершие по месяцам (за период короче года — по неделям) "
                                       "против ожидаемого числа по пяти прежним годам"));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(2, 162, 784, 43);
    Memo1->setTabChangesFocus(true);
    Memo1->document()->setDocumentMargin(1);
    Memo1->setPlainText(
        QStringLiteral("Число умерших берется по дате выписки свидетельства о смерти. "
                       "Информация по медицинским \n"
                       "свидетельствам, выданным взамен окончательных и взамен "
                       "предварительных, в отчет  не включаются."));

    L1 =
        label(8, 221, 475, 16,
              QStringLiteral("Список умерших, у которых отсутствует МКБ (строка 21 отчета)"), "L1");
    L1->hide();

    SG1 = new TextGrid(2, 6, this);
    SG1->setObjectName(QStringLiteral("SG1"));
    SG1->verticalHeader()->hide();
    SG1->verticalHeader()->setDefaultSectionSize(24);
    SG1->horizontalHeader()->setHighlightSections(false);
    SG1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {55, 66, 86, 247, 95};
    int fixed = 0;
    for (int column = 0; column < 5; ++column) {
        SG1->setColumnWidth(column, widths[column]);
        fixed += widths[column];
    }
    // The sixth column takes the rest, and the grid is as wide as its dates need: at 585
    // pixels the dates of death would be cut off.
    const QFontMetrics metrics(SG1->font());
    const int dates = qMax(metrics.horizontalAdvance(QStringLiteral("00.00.0000")),
                           metrics.horizontalAdvance(QStringLiteral("Дата смер"))) +
                      16;
    const int width = qMax(585, fixed + dates + 2 * SG1->frameWidth() +
                                    SG1->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    SG1->setGeometry(8, 237, width, 254);
    m_gridSize = SG1->size();
    fitLastColumn();
    const QSize client = layoutClient();
    m_gridMargins = QSize(client.width() - SG1->geometry().right() - 1,
                          client.height() - SG1->geometry().bottom() - 1);
    SG1->hide();

    setTabOrder(Dn, Dk);
    setTabOrder(Dk, BitBtn1);
    setTabOrder(BitBtn1, BitBtn2);
    setTabOrder(BitBtn2, SG1);
    setTabOrder(SG1, RG1->item(0));
    setTabOrder(RG1->item(0), RG1->item(1));
    setTabOrder(RG1->item(1), cbbt);
    setTabOrder(cbbt, cbbu);
    setTabOrder(cbbu, Memo1);
    setTabOrder(Memo1, BitBtn3);
    setTabOrder(BitBtn3, cbbq);
    setTabOrder(cbbq, BitBtn4);
    setTabOrder(BitBtn4, cbbs);
    setTabOrder(cbbs, BitBtn5);
    setTabOrder(BitBtn5, BitBtn6);
    Dn->setFocus();
}

void TForm2::connectHandlers() {
    for (QPushButton* button : {BitBtn1, BitBtn2, BitBtn3, BitBtn4, BitBtn5, BitBtn6})
        zelor::ui::pressOnEnter(button);
    zelor::ui::onFocusLeave(Dk, [this] { DkExit(); });
    zelor::ui::onFocusLeave(cbbt, [this] { cbbtExit(); });
    zelor::ui::onFocusLeave(cbbu, [this] { cbbuExit(); });
    connect(cbbt, &zelor::ui::DropDownComboBox::dropDown, this, [this] { cbbtDropDown(); });
    connect(cbbu, &zelor::ui::DropDownComboBox::dropDown, this, [this] { cbbuDropDown(); });
    zelor::ui::onClick(Label3, [this] { Label3Click(); });
    zelor::ui::onDoubleClick(Label4, [this] { Label4DblClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn3, &QPushButton::clicked, this, [this] { BitBtn3Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    connect(BitBtn5, &QPushButton::clicked, this, [this] { BitBtn5Click(); });
    connect(BitBtn6, &QPushButton::clicked, this, [this] { BitBtn6Click(); });
}

void TForm2::FormCreate() {
    guarded(this, [this] {
        const QDate today = QDate::currentDate();
        Dn->setDate(today);
        Dk->setDate(today);
        m_session->create();
    });
}

void TForm2::FormShow() {
    guarded(this, [this] {
        Label4->setText(QStringLiteral("Версия ") +
                        zelor::readFileVersion(QCoreApplication::applicationFilePath()));
    });
}

void TForm2::DkExit() {
    // Going back to the start of the period to correct it is no leaving: the period is
    // checked when the end is left again, or when a report is asked for.
    const QWidget* next = QApplication::focusWidget();
    if (next && (next == Dn || Dn->isAncestorOf(next)))
        return;
    guarded(this, [this] { m_session->checkPeriod(Dn->text(), Dk->text()); });
}

void TForm2::cbbtDropDown() {
    Et->clear();
    eu->clear();
}

void TForm2::cbbtExit() {
    guarded(this, [this] {
        Et->setText(m_session->territoryCode(cbbt->currentText()));
        cbbu->clear();
        cbbu->clearEditText();
        cbbu->addItems(m_session->institutionItems(Et->text()));
        cbbu->setCurrentIndex(-1);
        cbbu->clearEditText();
    });
}

void TForm2::cbbuDropDown() {
    eu->clear();
}

void TForm2::cbbuExit() {
    eu->setText(zelor::ReportSession::institutionCode(cbbu->currentText()));
}

void TForm2::Label4DblClick() {
    RG1->setEnabled(true);
    RG1->show();
}

void TForm2::Label3Click() {
    if (zelor::ui::BusyWindow::isBusy(this))
        return;
    guarded(this, [this] {
        if (m_exportWindow)
            m_exportWindow->exec();
    });
}

zelor::ReportFilter TForm2::readFilter() const {
    zelor::ReportFilter filter;
    filter.periodStart = Dn->text();
    filter.periodEnd = Dk->text();
    filter.territoryText = cbbt->currentText();
    filter.territoryCode = Et->text();
    filter.institutionText = cbbu->currentText();
    filter.institutionCode = eu->text();
    filter.dateBasis =
        RG1->itemIndex() == 0 ? zelor::DateBasis::DeathDate : zelor::DateBasis::CertificateDate;
    return filter;
}

void TForm2::runWithProgress(const std::function<void()>& work) {
    // A press while a report runs (let through while the window handles its messages)
    // starts nothing, and what the user does meanwhile is dropped, not replayed afterwards.
    if (zelor::ui::BusyWindow::isBusy(this))
        return;
    const zelor::ui::BusyWindow busy(this);
    guarded(this, [&] {
        struct Ended {
            TForm2* form;
            ~Ended() { form->endProgress(); }
        } ended{this};
        m_progress = std::make_unique<zelor::ui::WorkProgressWindow>(this, QStringLiteral("Отчет"));
        work();
    });
}

void TForm2::endProgress() {
    m_progress.reset();
}

void TForm2::BitBtn1Click() {
    runWithProgress([this] { m_session->runWorkbookReport(readFilter()); });
}

void TForm2::BitBtn2Click() {
    runWithProgress([this] { m_session->runEngineReport(readFilter()); });
}

void TForm2::BitBtn4Click() {
    const auto by = cbbq->currentIndex() == 1 ? zelor::QualityRowsBy::Institution
                                              : zelor::QualityRowsBy::Territory;
    const bool listOnly = cbbq->currentIndex() == 2;
    runWithProgress([this, by, listOnly] { m_quality->run(readFilter(), by, listOnly); });
}

void TForm2::BitBtn5Click() {
    zelor::RatesOptions options;
    options.standard = cbbs->currentIndex() == 1   ? zelor::StandardPopulation::Esp2013
                       : cbbs->currentIndex() == 2 ? zelor::StandardPopulation::Who
                                                   : zelor::StandardPopulation::Esp1976;
    runWithProgress([this, options] { m_rates->run(readFilter(), options); });
}

void TForm2::BitBtn6Click() {
    runWithProgress([this] { m_monthly->run(readFilter()); });
}

void TForm2::setRecordCountCaption(const QString& text) {
    Label3->setText(text);
}

void TForm2::setMissingListTitles(const QStringList& titles) {
    SG1->setHorizontalHeaderLabels(titles);
}

void TForm2::setTerritories(const QStringList& names) {
    cbbt->clear();
    cbbt->addItems(names);
    // Filling an editable box selects its first item; no territory is chosen yet.
    cbbt->setCurrentIndex(-1);
    cbbt->clearEditText();
}

void TForm2::rejectPeriod(const QString& message) {
    endProgress();
    // The focus goes back first, so that the control it was leaving for is not entered
    // while the message is up.
    Dk->setFocus(Qt::OtherFocusReason);
    zelor::ui::showMessage(this, message);
}

void TForm2::processPendingMessages() {
    QCoreApplication::processEvents();
}

void TForm2::showProgress(qint64 done, qint64 total, const QString& what) {
    // A report's window says what the report does: it counts the records; before the window
    // is up, the start-up's says what it does.
    if (m_progress)
        m_progress->step(done, total, QStringLiteral("подсчёт записей"));
    else if (m_startUp)
        m_startUp(done, total, what);
}

void TForm2::showLoadProgress(qint64 done, qint64 total, const QString& table) {
    // A Jet file read again during a report is a load, not the count that follows it.
    if (m_progress)
        m_progress->step(done, total, QStringLiteral("чтение базы данных (%1)").arg(table));
    else if (m_startUp)
        m_startUp(done, total, table);
}

void TForm2::showMissingList(const zelor::MissingCauseList& list) {
    endProgress();
    // The list's grid row 0 is the title row, which here is the header.
    const int rows = list.rowCount() - 1;
    SG1->setRowCount(rows);
    for (int r = 1; r <= rows; ++r) {
        const zelor::MissingCauseList::Row& cells = list.row(r);
        for (int c = 0; c < zelor::MissingCauseList::kColumns; ++c) {
            if (QTableWidgetItem* item = SG1->item(r - 1, c))
                item->setText(cells[static_cast<size_t>(c)]);
            else
                SG1->setItem(r - 1, c, new QTableWidgetItem(cells[static_cast<size_t>(c)]));
        }
    }
    SG1->setSaveName(QStringLiteral("Умершие без МКБ %1-%2").arg(Dn->text(), Dk->text()));
    if (list.isVisible()) {
        SG1->show();
        L1->show();
    }
}

void TForm2::showReport(zelor::reporting::ReportComponent& report) {
    endProgress();
    if (!m_preview)
        throw zelor::Error(QStringLiteral("Окно просмотра отчета не подключено к программе"));
    report.showReport(*m_preview, this);
}

bool TForm2::openWorkbook(const QString& path) {
    return zelor::documentOpener().open(path);
}

void TForm2::showWorkbookFailure(const QString& message, const QString&) {
    zelor::ui::showError(this, message);
}

void TForm2::showWorkbookSaved(const QString& message) {
    zelor::ui::showMessage(this, message);
}

void TForm2::BitBtn3Click() {
    close();
}

void TForm2::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TForm2::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

void TForm2::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The grid follows the right and bottom edges of a window larger than the layout, and
    // the rates' button and box to its right follow the right edge; the other controls keep
    // their places, and nothing gets smaller than laid out.
    SG1->resize(qMax(m_gridSize.width(), width() - SG1->x() - m_gridMargins.width()),
                qMax(m_gridSize.height(), height() - SG1->y() - m_gridMargins.height()));
    fitLastColumn();
    const int ratesX = qMax(width(), layoutClient().width()) - m_ratesMargin;
    BitBtn5->move(ratesX, BitBtn5->y());
    cbbs->move(ratesX, cbbs->y());
}

void TForm2::fitLastColumn() {
    // The sixth column takes what the first five leave, room for the scroll bar kept, so
    // that rows enough for one never push the dates out of sight.
    int rest = SG1->width() - 2 * SG1->frameWidth() -
               SG1->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, SG1);
    for (int column = 0; column < 5; ++column)
        rest -= SG1->columnWidth(column);
    SG1->setColumnWidth(5, qMax(40, rest));
}

void TForm2::mouseDoubleClickEvent(QMouseEvent* event) {
    // Only a free part of the window opens the export window, not a control.
    if (event->button() == Qt::LeftButton && !childAt(event->position().toPoint())) {
        Label3Click();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}
