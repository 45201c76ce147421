#include "consoles/QResultSet.h"

#include "common/log.h"
#include "common/settings.h"

#include <QHeaderView>
#include <QTimer>

// ---------------------------------------------------------------------------
// Model

void resultModel::reset(dbResultSet r, dbDescription c)
{
    beginResetModel();
    rows = std::move(r);
    cols = std::move(c);
    endResetModel();
}

int resultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(rows.size());
}

int resultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(cols.size());
}

QString resultModel::cellText(int row, int col) const
{
    const dbRow& r = rows[size_t(row)];
    if (size_t(col) >= r.size())
        return {};
    const dbValue& v = r[size_t(col)];
    if (isNull(v))
        return QString::fromStdString(cfg("nullString", "?"));
    if (const double* d = std::get_if<double>(&v))
        return QString::number(*d, 'g', 15);
    return QString::fromStdString(valueToString(v));
}

QVariant resultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return cellText(index.row(), index.column());
    if (role == Qt::TextAlignmentRole) {
        const dbRow& r = rows[size_t(index.row())];
        const bool numeric = dbi_ && dbi_->ifNumericType(cols[size_t(index.column())].type) &&
                             size_t(index.column()) < r.size() && !isNull(r[size_t(index.column())]);
        return int(numeric ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
    }
    return {};
}

QVariant resultModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (o == Qt::Horizontal)
        return section < int(cols.size()) ? QString::fromStdString(cols[size_t(section)].name) : QString();
    return section + 1;
}

// ---------------------------------------------------------------------------
// Grid

QResultSet::QResultSet(dbDriverPtr d, dbConnectionPtr conn, const QString& st, QWidget* parent)
    : QTableView(parent), statement(st), dbi(std::move(d)), _connection(std::move(conn))
{
    model_ = new resultModel(this, dbi.get());
    setModel(model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { background-color: lightgray }"));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
}

QResultSet::~QResultSet() = default;

void QResultSet::populate(dbResultSet rows, dbDescription cols, bool refreshMode)
{
    model_->reset(std::move(rows), std::move(cols));
    if (!refreshMode) {
        resizeColumnsToContents();
        for (int c = 0; c < model_->columnCount(); ++c)
            if (columnWidth(c) > 512)
                setColumnWidth(c, 512);
    }
}

void QResultSet::clear()
{
    if (detachTimer)
        detachTimer->stop();
    model_->reset({}, {});
}

void QResultSet::detach()
{
    if (!_resultset_id) {
        ::log("[!] attempted to detach resultset with no _resultset_id");
        return;
    }
    if (!_connection) {
        ::log("[!] the resultset has no connection, detach skipped");
        return;
    }
    if (!detached.value_or(false)) {
        ::log("closing the resultset: " + std::to_string(*_resultset_id));
        try {
            dbi->close_result(_connection, *_resultset_id);
            detached = true;
        } catch (const std::exception& e) {
            ::log(std::string("[!] Exception: ") + e.what());
        }
        emit detachSignal();
    } else {
        ::log("[?] already detached?: " + std::to_string(*_resultset_id));
    }
}

void QResultSet::triggerDetachTimer()
{
    const int seconds = cfg<int>("detachTimeout", 300);
    ::log("Setting detach timer for " + std::to_string(_resultset_id.value_or(0)) + " " + std::to_string(seconds) +
          " sec");
    if (!detachTimer) {
        detachTimer = new QTimer(this);
        detachTimer->setSingleShot(true);
        connect(detachTimer, &QTimer::timeout, this, [this] {
            ::log("detach timer triggered");
            detach();
        });
    }
    detachTimer->start(seconds * 1000);
}
