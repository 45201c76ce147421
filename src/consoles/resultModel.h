#pragma once
// The table model of a result grid: the fetched rows in a compact store,
// formatted only when the view asks for a cell (no item per cell). It also holds
// the row highlight and the alert cell, which only change colours.
#include "consoles/resultFormat.h"
#include "db/dbi.h"
#include "db/rowStore.h"

#include <QAbstractTableModel>
#include <QColor>

#include <QString>

#include <optional>
#include <vector>

class resultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    resultModel(QObject* parent, const dbDriver* dbi) : QAbstractTableModel(parent), dbi_(dbi) {}

    // New rows and descriptions; column kinds and the display settings are taken now.
    // The sort column and the filter stay and apply to the new rows.
    void reset(rowStore rows, dbDescription cols);

    // The view order: rows (of rowCount, cellText, value, ...) are view rows, the
    // fetched rows sorted by one column and cut by the filter. Without either the
    // view shows the server's order.
    int sourceRow(int row) const { return ordered_ ? order_[size_t(row)] : row; }
    int totalRows() const { return int(rows.size()); }
    dbRow viewRow(int row) const { return rows.row(size_t(sourceRow(row))); }
    // Sorts by col (descending or not); nullopt goes back to the server's order.
    void sortBy(int col, std::optional<bool> descending);
    int sortColumn() const { return sortCol_; }
    bool sortDescending() const { return sortDesc_; }
    // Keeps the rows with a cell whose text contains text (case-insensitive); ""
    // keeps all.
    void setFilter(const QString& text);
    const QString& filter() const { return filter_; }
    // Server order and no filter from the next reset on.
    void forgetOrder()
    {
        sortCol_ = -1;
        filter_.clear();
    }
    // Further rows of the same result (sort and filter apply to them).
    void appendRows(const rowStore& more);
    // Counts the refills (reset).
    uint64_t generation() const { return generation_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;

    // The text shown for a cell.
    QString cellText(int row, int col) const;
    // The copy text of a cell (csvVal).
    QString copyValue(int row, int col) const;
    dbValue value(int row, int col) const;
    // The value's type and, for texts, its characters, without a copy.
    rowStore::Type typeAt(int row, int col) const { return rows.typeAt(size_t(sourceRow(row)), size_t(col)); }
    std::string_view textAt(int row, int col) const { return rows.textAt(size_t(sourceRow(row)), size_t(col)); }
    colKind kind(int col) const { return kinds_[size_t(col)]; }
    QString header(int col) const { return QString::fromStdString(cols[size_t(col)].name); }

    // Row colours of the highlight: one flag per row (true: highlighted); empty
    // switches the highlight off.
    void setHighlight(std::vector<bool> rows);
    bool highlighted(int row) const { return !highlight_.empty() && highlight_[size_t(row)]; }
    void setAlertCell(std::optional<std::pair<int, int>> cell);

    rowStore rows;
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
    void applyOrder();
    bool rowMatches(int sourceRow) const;
    // cellText of a fetched row (not a view row).
    QString fetchedText(int sourceRow, int col) const;
    bool ordered_ = false;
    std::vector<int> order_; // view row -> fetched row, while ordered_
    int sortCol_ = -1;
    bool sortDesc_ = false;
    QString filter_;
    uint64_t generation_ = 0;
};

// The developer's test result: n rows of the columns NAME ("name " and the row
// number), NUM (the row number), NUM_312 (the number divided by 312) and TEXT (a
// fixed string).
void generateTestResult(int n, dbResultSet& rows, dbDescription& cols);
void generateTestResult(int n, rowStore& rows, dbDescription& cols);
