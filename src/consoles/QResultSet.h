#pragma once
// The grid of one result tab: the fetched rows of one result set, read-only.
// A plain table for now: one column per result column, nulls as the setting
// nullString ("?"), numbers right-aligned. It keeps what the console needs to
// re-run the statement and to release the server's result set (detach).
#include "db/dbi.h"

#include <QAbstractTableModel>
#include <QTableView>

#include <functional>
#include <optional>

class QTimer;

class resultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    resultModel(QObject* parent, const dbDriver* dbi) : QAbstractTableModel(parent), dbi_(dbi) {}
    void reset(dbResultSet rows, dbDescription cols);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation o, int role = Qt::DisplayRole) const override;
    // The text shown for a value of a column.
    QString cellText(int row, int col) const;

    dbResultSet rows;
    dbDescription cols;

private:
    const dbDriver* dbi_;
};

class QResultSet : public QTableView {
    Q_OBJECT
public:
    QResultSet(dbDriverPtr dbi, dbConnectionPtr conn, const QString& statement, QWidget* parent = nullptr);
    ~QResultSet() override;

    int key = -1;            // the console's handle of this grid
    QString statement;
    dbDriverPtr dbi;
    dbConnectionPtr _connection;
    std::optional<dbStatementId> psid;
    std::optional<dbResultSetId> _resultset_id;
    bool LOBs = false;
    std::optional<bool> detached; // empty until filled
    bool alerted = false;
    int64_t resultSizeLimit = 1000;
    bool explicitLimit = false;
    QTimer* detachTimer = nullptr;
    std::function<void(const QString&, bool)> log;

    // Fills the table; a refresh keeps the column widths.
    void populate(dbResultSet rows, dbDescription cols, bool refreshMode = false);
    // Drops rows and descriptions.
    void clear();
    // Closes the server result set (once) and emits detachSignal.
    void detach();
    // Detaches after the setting detachTimeout (default 300 seconds).
    void triggerDetachTimer();

    resultModel* model() const { return model_; }

signals:
    void detachSignal();

private:
    resultModel* model_;
};
