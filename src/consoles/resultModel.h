#pragma once
// The table model of a result grid: the fetched rows as the driver returned them,
// formatted only when the view asks for a cell (no item per cell). It also holds
// the row highlight and the alert cell, which only change colours.
#include "consoles/resultFormat.h"
#include "db/dbi.h"

#include <QAbstractTableModel>
#include <QColor>

#include <optional>
#include <vector>

class resultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    resultModel(QObject* parent, const dbDriver* dbi) : QAbstractTableModel(parent), dbi_(dbi) {}

    // New rows and descriptions; column kinds and the display settings are taken now.
    void reset(dbResultSet rows, dbDescription cols);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    // The text shown for a cell.
    QString cellText(int row, int col) const;
    // The copy text of a cell (csvVal).
    QString copyValue(int row, int col) const;
    const dbValue& value(int row, int col) const;
    colKind kind(int col) const { return kinds_[size_t(col)]; }
    QString header(int col) const { return QString::fromStdString(cols[size_t(col)].name); }

    // Row colours of the highlight: one flag per row (true: highlighted); empty
    // switches the highlight off.
    void setHighlight(std::vector<bool> rows);
    bool highlighted(int row) const { return !highlight_.empty() && highlight_[size_t(row)]; }
    void setAlertCell(std::optional<std::pair<int, int>> cell);

    dbResultSet rows;
    dbDescription cols;

    static QColor lobBackground() { return QColor(0xf4, 0xf4, 0xf4); }

private:
    bool maskHost(int col) const { return maskHost_ == col; }
    bool maskPort(int col) const { return maskPort_ == col; }
    QVariant background(int row, int col) const;

    const dbDriver* dbi_;
    std::vector<colKind> kinds_;
    cellSettings settings_;
    bool highlightLOBs_ = true;
    QColor highlightColor_, highlightColorLOB_;
    std::vector<bool> highlight_;
    std::optional<std::pair<int, int>> alertCell_;
    int maskHost_ = -1, maskPort_ = -1;
    static const dbValue null_;
};

// The developer's test result: n rows of the columns NAME ("name " and the row
// number), NUM (the row number), NUM_312 (the number divided by 312) and TEXT (a
// fixed string).
void generateTestResult(int n, dbResultSet& rows, dbDescription& cols);
