#pragma once

#include "platform/reporting/PreparedReport.h"

#include <QTableWidget>

// A grid of text cells whose contents the user can take away: Ctrl+C copies the selected
// cells as tab-separated text (with the title row when whole rows are selected), and its
// context menu offers "Копировать" and "Сохранить как…" (CSV or an Excel workbook, written
// by the report engine's filters). Tab leaves the grid instead of walking its cells.
class TextGrid : public QTableWidget {
    Q_OBJECT

public:
    TextGrid(int rows, int columns, QWidget* parent = nullptr);

    // The selected cells as Ctrl+C puts them on the clipboard; the current cell when
    // nothing is selected.
    QString selectedText() const;
    void copy() const;
    // The title row and every row, laid out as a table for the report engine's filters.
    zelor::reporting::PreparedReport toReport(const QString& title) const;
    // Writes the grid by the extension of the path ("csv" or "xlsx"); throws Error naming
    // the file when it cannot be written.
    void saveTo(const QString& path) const;
    void saveWithDialog();

    // What the save dialog offers as the file's name, without extension.
    void setSaveName(const QString& name) { m_saveName = name; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QString m_saveName;
};
