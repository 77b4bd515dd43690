#pragma once

#include "platform/common/Dates.h"
#include "platform/datasource/Connection.h"
#include "platform/datasource/Query.h"

#include <QDialog>

class QDateEdit;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The export window: created once at start-up, hidden, and shown modally from the report
// window. Each showing counts the records again.
class TForm1 : public QDialog {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QPushButton* b1 = nullptr;
    QProgressBar* PB1 = nullptr;
    QFrame* Panel1 = nullptr;
    QDateEdit* DT1 = nullptr;
    QDateEdit* DT2 = nullptr;
    QTimer* Timer1 = nullptr;

    zelor::Connection Connect1;
    zelor::Query Q1{Connect1};
    zelor::Query Q3{Connect1};
    zelor::Query q2{Connect1};

    // The count of medbase rows found at the last activation.
    qint64 recordCount = 0;
    // Time of day the last pass started; 0 before the first pass.
    zelor::DayNumber passStart = 0;

    void FormActivate();
    void b1Click();
    void Panel1DblClick();
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
};
