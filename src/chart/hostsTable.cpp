/*
 * Shows the host list as a table and reports the selected row and the menu choices through
 * signals. hostsUpdated() has to be called after the list changes: it rebuilds the cells, selects
 * the first row and makes sure hostChanged goes out even if the row number stays the same. Table
 * rows and entries of hosts share one index, which providerOf() uses to turn a row into a data
 * provider index for the context menu.
 */
#include "chart/hostsTable.h"

#include "common/log.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

namespace {

const QStringList kHeaders = {"", "DB", "host", "port", "service", "from", "to"};

void setColumns(QTableWidget* t, int n)
{
    t->setColumnCount(n);
    t->setHorizontalHeaderLabels(kHeaders.mid(0, n));
}

} // namespace

hostsTable::hostsTable(std::vector<HostEntry>& h, QWidget* parent) : QTableWidget(parent), hosts(h)
{
    const QFont font(QStringLiteral("SansSerif"), 8);
    setFont(font);
    horizontalHeader()->setFont(font);
    verticalHeader()->setVisible(false);
    verticalHeader()->setMinimumSectionSize(10);
    verticalHeader()->setDefaultSectionSize(10);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    horizontalHeader()->setMinimumSectionSize(8);
    setColumns(this, 5);
    setRowCount(1);
    const int widths[] = {1, 30, 80, 40, 60};
    for (int c = 0; c < 5; ++c)
        setColumnWidth(c, widths[c]);
    // The Qt signal also fires when only the column changes; listeners hear of row changes alone.
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        if (row != previousRow)
            emit hostChanged(row);
    });
}

int hostsTable::providerOf(int row) const
{
    // The size check also covers the blank row the constructor creates before hosts are filled in.
    if (row < 0 || size_t(row) >= hosts.size())
        return -1;
    return hosts[size_t(row)].dpi;
}

void hostsTable::hostsUpdated()
{
    log(QStringLiteral("hosts updated: %1").arg(hosts.size()));
    // Read before the row count changes, since removing rows can move the current cell.
    const int previous = currentRow();
    setRowCount(int(hosts.size()));
    bool ranged = false;
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    for (int r = 0; r < int(hosts.size()); ++r) {
        const HostEntry& h = hosts[size_t(r)];
        auto put = [&](int c, const QString& text) {
            auto* item = new QTableWidgetItem(text);
            if (h.dpi % 2 == 1)
                item->setBackground(QColor(QStringLiteral("#e0eff3")));
            setItem(r, c, item);
        };
        // The first host with a from time widens the table to 7 columns. It shrinks back to 5 only
        // while no such host has been met, so a later host without one leaves the columns alone.
        if (h.from) {
            ranged = true;
            if (columnCount() == 5)
                setColumns(this, 7);
        } else if (!ranged && columnCount() == 7) {
            setColumns(this, 5);
        }
        put(0, QString());
        put(1, h.db.value_or(QString()));
        put(2, h.host);
        put(3, h.port);
        put(4, h.service.value_or(QString()));
        if (columnCount() == 7) {
            put(5, h.from ? h.from->toString(fmt) : QString());
            put(6, h.to ? h.to->toString(fmt) : QString());
        }
        setRowHeight(r, 10);
    }
    resizeColumnsToContents();

    if (hosts.empty()) {
        setCurrentCell(-1, -1);
        // With no row before and none now, the current cell does not change, so the signal is sent
        // by hand.
        if (previous < 0)
            emit hostChanged(-1);
        return;
    }
    setCurrentCell(0, 0);
    // Staying on row 0 triggers no cell change, yet another host may be there now. Coming from no
    // row, the handler from the constructor has already emitted.
    if (previous >= 0)
        emit hostChanged(0);
}

void hostsTable::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* tz = menu.addAction(QStringLiteral("Manage Time Zone"));
    QAction* console = menu.addAction(QStringLiteral("Open SQL Console for this data provider"));
    // Null when the menu is dismissed, which matches neither action.
    QAction* chosen = menu.exec(event->globalPos());
    const int dpidx = providerOf(currentRow());
    if (dpidx < 0)
        return;
    if (chosen == tz)
        emit adjustTimeZones(dpidx);
    else if (chosen == console)
        emit openSecondaryConsole(dpidx);
}
