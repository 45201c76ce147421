/*
 * Shows one query result as a grid and manages the server-side result set behind it. populate
 * hands the rows to the model, restores or computes column widths, looks for an alert text and
 * repeats the highlighting. Sorting, filtering and appended rows go through keepWidths, which
 * preserves the column layout around a model change. Large objects are read on demand while the
 * result set is open; detach closes it by timer, or once all further rows are read and no such
 * columns need it. Detaching and both ways of reading a large object first check connectionBusy.
 */
#include "consoles/QResultSet.h"

#include "common/format.h"
#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"
#include "consoles/customSQLs.h"
#include "consoles/lobDialog.h"
#include "consoles/resultAlert.h"
#include "consoles/resultCopy.h"
#include "consoles/resultDelegate.h"
#include "consoles/resultExportUi.h"
#include "consoles/resultFetch.h"
#include "consoles/resultFilterBar.h"
#include "consoles/resultGridLines.h"
#include "consoles/resultHeaderStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>

#include <set>

namespace {

// What a copy reads from the grid: the model's texts and the view's column widths.
class gridSource : public copySource {
public:
    // Holds references only, so it must not outlive the grid; copyCells makes one for the length
    // of a single call.
    explicit gridSource(const QResultSet& g) : g_(g), m_(*g.model()) {}
    int rowCount() const override { return m_.rowCount(); }
    int columnCount() const override { return m_.columnCount(); }
    QString header(int col) const override { return m_.header(col); }
    QString copyValue(int row, int col) const override { return m_.copyValue(row, col); }
    bool numericColumn(int col) const override { return isNumericKind(m_.kind(col)); }
    bool hiddenColumn(int col) const override
    {
        // A column dragged down to hiddenWidth or less counts as hidden too, although Qt still
        // reports it as visible.
        return g_.isColumnHidden(col) || g_.columnWidth(col) <= QResultSet::hiddenWidth;
    }

private:
    const QResultSet& g_;
    const resultModel& m_;
};

QString seconds(const QElapsedTimer& t)
{
    return QString::fromStdString(formatTime(double(t.nsecsElapsed()) / 1e9));
}

QString errorText(const std::exception& e)
{
    if (const auto* de = dynamic_cast<const dbException*>(&e))
        return QString::fromStdString(de->text());
    return QString::fromUtf8(e.what());
}

} // namespace

QResultSet::QResultSet(dbDriverPtr d, dbConnectionPtr conn, const QString& st, QWidget* parent)
    : QTableView(parent), statement(st), dbi(std::move(d)), _connection(std::move(conn))
{
    model_ = new resultModel(this, dbi.get());
    setModel(model_);
    setItemDelegate(new resultDelegate(this));
    setGridStyle(Qt::NoPen); // the solid lines are filled by paintEvent
    QFont f = font();
    f.setPointSize(cfg<int>("result-fontSize", 10));
    setFont(f);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    const QString headerStyle = QStringLiteral("QHeaderView::section { background-color: lightgray }");
    horizontalHeader()->setStyleSheet(headerStyle);
    verticalHeader()->setStyleSheet(headerStyle);
    if (resultHeaderStyle* sections = resultHeaderStyle::forHeaders(this)) {
        horizontalHeader()->setStyle(sections);
        verticalHeader()->setStyle(sections);
    }
    // No minimum lets a column shrink down to the width that gridSource treats as hidden.
    horizontalHeader()->setMinimumSectionSize(0);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(0);
    // Rows share one fixed height, the font's plus 8 pixels, so no cell has to be measured for it.
    verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 8);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) { dblClick(i.row(), i.column()); });
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, &QResultSet::cycleSort);
    filterBar_ = new resultFilterBar(this);
    connect(filterBar_, &resultFilterBar::filterChanged, this, &QResultSet::applyFilter);
    connect(filterBar_, &resultFilterBar::closed, this, [this] {
        updateGeometries();
        setFocus();
    });
}

QResultSet::~QResultSet() = default;

// Messages go to the log callback when one is set, otherwise to the program's log; the leading ::
// is needed because the member log hides the function.
void QResultSet::say(const QString& text, bool error)
{
    if (log)
        log(text, error);
    else
        ::log(text.toStdString());
}

// ---------------------------------------------------------------------------
// Filling

void QResultSet::populate(rowStore rows, dbDescription cols, bool refreshMode)
{
    // Widths and scroll positions have to be read before the model is reset. On a refresh they are
    // put back afterwards, and the sort order and filter text are not cleared.
    std::vector<int> widths;
    const int vpos = verticalScrollBar()->value(), hpos = horizontalScrollBar()->value();
    if (refreshMode)
        for (int c = 0; c < model_->columnCount(); ++c)
            widths.push_back(columnWidth(c));
    if (!refreshMode) {
        model_->forgetOrder(); // a new result starts in the server's order, unfiltered
        horizontalHeader()->setSortIndicatorShown(false);
        filterBar_->clearQuietly();
    }
    model_->reset(std::move(rows), std::move(cols));
    showCount();
    if (moreBar_)
        moreBar_->showState();
    if (refreshMode) {
        for (int c = 0; c < model_->columnCount() && c < int(widths.size()); ++c)
            setColumnWidth(c, widths[size_t(c)]);
        verticalScrollBar()->setValue(vpos);
        horizontalScrollBar()->setValue(hpos);
    } else {
        sizeColumns();
    }
    scanAlerts();
    if (highlightColumn)
        highlightRefresh();
}

// Header and the first ten rows decide a column's width, at most 512 pixels.
void QResultSet::sizeColumns()
{
    // Looking at ten rows at most keeps the cost the same for a large result. With a header hint
    // of 80 and a widest cell of 700 the column gets 512; with a widest cell of 60 it gets 80.
    const int n = std::min(10, model_->rowCount());
    for (int c = 0; c < model_->columnCount(); ++c) {
        int w = horizontalHeader()->sectionSizeHint(c);
        for (int r = 0; r < n; ++r)
            w = std::max(w, sizeHintForIndex(model_->index(r, c)).width() + (showGrid() ? 1 : 0));
        setColumnWidth(c, std::min(w, 512));
    }
}

// Finds the first matching cell, row by row and then left to right, marks it in the model and
// emits alertSignal once. While alerted is set the search is skipped, so a repeated refresh does
// not signal again.
void QResultSet::scanAlerts()
{
    const QString trigger = QString::fromStdString(cfg("alertTriggerOn", ""));
    if (trigger.isEmpty() || alerted)
        return;
    std::vector<int> varchar;
    for (int c = 0; c < model_->columnCount(); ++c)
        if (model_->kind(c) == colKind::varchar)
            varchar.push_back(c);
    if (varchar.empty())
        return;
    for (int r = 0; r < model_->rowCount(); ++r)
        for (int c : varchar) {
            if (model_->typeAt(r, c) != rowStore::text)
                continue;
            const std::string_view s = model_->textAt(r, c);
            const std::optional<alertHit> hit = alertFor(QString::fromUtf8(s.data(), int(s.size())), trigger);
            if (!hit)
                continue;
            alerted = true;
            model_->setAlertCell(std::make_pair(r, c));
            emit alertSignal(hit->sound, hit->volume);
            return;
        }
}

// The countdown is stopped as well, so no detach follows by timer for a grid emptied here.
void QResultSet::clear()
{
    dropMoreBar();
    if (detachTimer)
        detachTimer->stop();
    model_->reset({}, {});
}

void QResultSet::highlightRefresh()
{
    // populate does not clear highlightColumn, so it may point past the last column of a new
    // result; the flags are then left alone.
    if (!highlightColumn || model_->rowCount() == 0 || *highlightColumn < 0 ||
        *highlightColumn >= model_->columnCount())
        return;
    const int col = *highlightColumn, n = model_->rowCount();
    std::vector<bool> flags(size_t(n), false);
    if (highlightValue) {
        for (int r = 0; r < n; ++r)
            flags[size_t(r)] = model_->cellText(r, col) == *highlightValue;
    } else {
        // every change of the value flips the colour; the first run stays plain
        bool on = false;
        // Example: the values A, A, B, B, A give the flags off, off, on, on, off.
        QString prev = model_->cellText(0, col);
        for (int r = 1; r < n; ++r) {
            QString t = model_->cellText(r, col);
            if (t != prev)
                on = !on;
            flags[size_t(r)] = on;
            prev = std::move(t);
        }
    }
    model_->setHighlight(std::move(flags));
}

// ---------------------------------------------------------------------------
// Sorting and filtering

void QResultSet::keepWidths(const std::function<void()>& change)
{
    // change may reorder, drop or add rows; the column widths and the horizontal position are
    // saved here and put back after it.
    std::vector<int> widths;
    for (int c = 0; c < model_->columnCount(); ++c)
        widths.push_back(columnWidth(c));
    const int hpos = horizontalScrollBar()->value();
    change();
    for (int c = 0; c < model_->columnCount() && c < int(widths.size()); ++c)
        setColumnWidth(c, widths[size_t(c)]);
    horizontalScrollBar()->setValue(hpos);
    // The flags are kept by row position, so once rows have moved or been filtered out they have
    // to be computed again.
    if (highlightColumn)
        highlightRefresh();
    showCount();
}

void QResultSet::cycleSort(int col)
{
    // false is ascending, true descending, nullopt the server's order. Clicking one header
    // repeatedly goes ascending, descending, unsorted; a different column starts at ascending.
    std::optional<bool> next = false; // ascending
    if (model_->sortColumn() == col)
        next = model_->sortDescending() ? std::nullopt : std::optional<bool>(true);
    QElapsedTimer t;
    t.start();
    keepWidths([&] { model_->sortBy(col, next); });
    ::log("sort by column " + std::to_string(col) + ": " + seconds(t).toStdString(), 5);
    horizontalHeader()->setSortIndicatorShown(next.has_value());
    if (next)
        horizontalHeader()->setSortIndicator(col, *next ? Qt::DescendingOrder : Qt::AscendingOrder);
    selectColumn(col);
}

void QResultSet::openFilter()
{
    filterBar_->open();
    updateGeometries();
}

void QResultSet::applyFilter(const QString& text)
{
    keepWidths([&] { model_->setFilter(text); });
}

void QResultSet::showCount()
{
    filterBar_->setCount(model_->rowCount(), model_->totalRows());
}

// Takes the place of any earlier bar, which is deleted, so bar has to be a different one. The
// detach timer starts here because unread rows keep the result set open on the server.
void QResultSet::setMoreBar(resultMoreBar* bar)
{
    dropMoreBar();
    moreBar_ = bar;
    connect(bar, &resultMoreBar::ended, this, [this, bar] {
        // A late signal from a bar that has been replaced must not remove the present one.
        if (moreBar_ != bar)
            return;
        dropMoreBar();
        // With LOB columns the result set stays open, since their values are still read through
        // it; the timer started with the bar closes it later.
        if (!LOBs) {
            if (detachTimer)
                detachTimer->stop();
            detach(); // all is read: the unfinished-fetch rule no longer holds it open
        }
    });
    bar->show();
    triggerDetachTimer();
    updateGeometries();
}

void QResultSet::dropMoreBar()
{
    if (!moreBar_)
        return;
    moreBar_->hide();
    // This can run inside the bar's own ended signal, so the bar may only be deleted once control
    // is back in the event loop.
    moreBar_->deleteLater();
    moreBar_ = nullptr;
    updateGeometries();
}

void QResultSet::appendRows(const rowStore& more)
{
    if (more.empty())
        return;
    keepWidths([&] { model_->appendRows(more); });
}

// The filter field takes a strip above the header, the more-rows bar one below the
// cells: the viewport and the headers make room for them.
void QResultSet::updateGeometries()
{
    if (placingFilter_)
        return; // the margins below make the view lay out again
    QTableView::updateGeometries();
    // The view can lay itself out before the constructor has created filterBar_, hence the null
    // check.
    const bool top = filterBar_ && !filterBar_->isHidden(), bottom = moreBar_ && !moreBar_->isHidden();
    if (!top && !bottom)
        return;
    placingFilter_ = true;
    const int h = top ? filterBar_->sizeHint().height() : 0;
    const int hb = bottom ? moreBar_->sizeHint().height() : 0;
    // the headers' room as QTableView computes it, plus the bars (set afresh each
    // time: the base class does not always set its margins again)
    QHeaderView* hh = horizontalHeader();
    QHeaderView* vh = verticalHeader();
    const int headerH = hh->isHidden() ? 0 : std::max(hh->minimumHeight(), hh->sizeHint().height());
    const int headerW = vh->isHidden() ? 0 : std::max(vh->minimumWidth(), vh->sizeHint().width());
    // Example with a frame of 1, a header of 24 and a filter bar of 30 pixels: the top margin is
    // 54, the viewport starts at 55, the header at 55 - 24 = 31 and the filter bar at 31 - 30 = 1,
    // right inside the frame.
    setViewportMargins(headerW, headerH + h, 0, hb);
    const QRect vg = viewport()->geometry();
    hh->setGeometry(vg.left(), vg.top() - headerH, vg.width(), headerH);
    vh->setGeometry(vg.left() - headerW, vg.top(), headerW, vg.height());
    // The corner button is a direct child of the view. QTableView placed it for a layout without
    // bars, so it needs the same shift as the headers.
    if (auto* corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        corner->setGeometry(vg.left() - headerW, vg.top() - headerH, headerW, headerH);
    const int fw = frameWidth();
    if (top)
        filterBar_->setGeometry(fw, vg.top() - headerH - h, vg.right() + 1 - fw, h);
    if (bottom)
        moreBar_->setGeometry(fw, vg.bottom() + 1, vg.right() + 1 - fw, hb);
    placingFilter_ = false;
}

void QResultSet::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (gridStyle() != Qt::NoPen)
        return; // QTableView drew its lines
    const QStyleOptionViewItem o = viewOptions();
    QPainter painter(viewport());
    // Painted after the cells and limited to the exposed region. The style returns the grid colour
    // as an int, which is read as a QRgb.
    fillGridLines(*this, painter, event->region(),
                  QColor::fromRgba(QRgb(style()->styleHint(QStyle::SH_Table_GridLineColor, &o, this))));
}

void QResultSet::hideEvent(QHideEvent* event)
{
    QTableView::hideEvent(event);
    if (auto* cells = qobject_cast<resultDelegate*>(itemDelegate()))
        cells->forgetTexts();
}

// ---------------------------------------------------------------------------
// Detaching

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
    if (connectionBusy && connectionBusy()) {
        ::log("[!] the connection is busy with a statement, detach skipped");
        return;
    }
    dropMoreBar(); // nothing more can be read from a closed result set
    // There are two ways to close. With the closeResultSet callback, detached is set before the
    // request goes out, so a second call cannot send it again, and the signal comes later. Without
    // it the driver closes at once, detached is set only on success, and detachSignal is emitted
    // in either case. An unset detached counts as open.
    if (!detached.value_or(false) && closeResultSet) {
        ::log("closing the resultset: " + std::to_string(*_resultset_id));
        detached = true;
        closeResultSet(*_resultset_id); // detachSignal follows when the server has answered
    } else if (!detached.value_or(false)) {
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
    const int secs = cfg<int>("detachTimeout", 300);
    ::log("Setting detach timer for " + std::to_string(_resultset_id.value_or(0)) + " " + std::to_string(secs) +
          " sec");
    if (!detachTimer) {
        detachTimer = new QTimer(this);
        detachTimer->setSingleShot(true);
        connect(detachTimer, &QTimer::timeout, this, &QResultSet::detachCB);
    }
    // Starting a running timer begins its countdown anew, so each call puts the closing off; 300
    // seconds become 300000 milliseconds.
    detachTimer->start(secs * 1000);
}

void QResultSet::detachCB()
{
    ::log("detach timer triggered");
    if (connectionBusy && connectionBusy()) {
        // the console's statement holds the connection; try again shortly
        ::log("the connection is busy, detach postponed", 4);
        // The single-shot timer has just run out and is armed again for one second; this repeats
        // until the connection is idle.
        detachTimer->start(1000);
        return;
    }
    detachTimer->stop();
    // deleteLater is used since this runs in the timer's own timeout signal. Clearing the pointer
    // makes triggerDetachTimer create a new timer next time.
    detachTimer->deleteLater();
    detachTimer = nullptr;
    detach();
}

// ---------------------------------------------------------------------------
// Values in full

QString QResultSet::fullValue(int row, int col)
{
    // Reads a large object directly and so waits for the data. The cases are settled in order:
    // null, ordinary value, closed result set, busy connection, and then the read itself.
    const dbValue& v = model_->value(row, col);
    if (isNull(v))
        return QStringLiteral("<Null value>");
    const auto* lob = std::get_if<std::shared_ptr<dbLob>>(&v);
    if (!isLobKind(model_->kind(col)) || !lob || !*lob)
        return rawText(v);
    if (detached.value_or(false)) {
        say(QStringLiteral("warning: LOB resultset already detached"), true);
        return model_->cellText(row, col);
    }
    if (connectionBusy && connectionBusy()) {
        say(QStringLiteral("LOB read() error: the connection is busy with a running statement"), true);
        return QStringLiteral("<error1>");
    }
    QString out;
    try {
        const std::string data = (*lob)->read();
        out = (*lob)->isBinary() ? utf8Dropping(data) : QString::fromUtf8(data.data(), int(data.size()));
    } catch (const std::exception& e) {
        say(QStringLiteral("LOB read() error: %1").arg(errorText(e)), true);
        out = QStringLiteral("<error1>");
    }
    // The rewind lets the next read start at the beginning. It has its own try so that a failure
    // is only logged and the text already read is still returned.
    try {
        (*lob)->seekStart();
    } catch (const std::exception& e) {
        ::log(std::string("[!] LOB rewind failed: ") + e.what(), 2);
    }
    return out;
}

void QResultSet::dblClick(int row, int col)
{
    if (row < 0 || col < 0 || row >= model_->rowCount() || col >= model_->columnCount())
        return;
    const dbValue& v = model_->value(row, col);
    const auto* lob = std::get_if<std::shared_ptr<dbLob>>(&v);
    const bool fromServer = readLob && isLobKind(model_->kind(col)) && lob && *lob && !detached.value_or(false);
    // With readLob the value arrives in a callback. Everything else goes through fullValue, which
    // also reports a busy connection or a closed result set.
    if (!fromServer || (connectionBusy && connectionBusy())) {
        lobDialog d(fullValue(row, col), this);
        d.exec();
        return;
    }
    // The grid may be gone when the answer arrives, so the callback holds a QPointer and gives up
    // if it has become null. Whether the data is binary is asked beforehand.
    QPointer<QResultSet> self(this);
    const bool binary = (*lob)->isBinary();
    readLob(*lob, [self, binary](const std::string& data, const QString& error) {
        if (!self)
            return;
        QString text;
        if (!error.isEmpty()) {
            self->say(QStringLiteral("LOB read() error: %1").arg(error), true);
            text = QStringLiteral("<error1>");
        } else {
            text = binary ? utf8Dropping(data) : QString::fromUtf8(data.data(), int(data.size()));
        }
        lobDialog d(text, self);
        d.exec();
    });
}

// ---------------------------------------------------------------------------
// Copying

void QResultSet::copyCells(bool abapMode)
{
    QElapsedTimer t;
    t.start();
    lapTimer laps;
    laps.timerStart();
    // Each rectangle lists top, left, bottom and right, all inclusive: rows 2 to 4 of column 1
    // become {2, 1, 4, 1}.
    std::vector<cellRect> ranges;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        ranges.push_back({r.top(), r.left(), r.bottom(), r.right()});
    const selectionShape shape = classifySelection(ranges, model_->rowCount(), model_->columnCount());
    ::log("Selection model check: " + seconds(t).toStdString(), 5);
    laps.timeLap("selection");
    t.restart();
    copyOptions opt;
    opt.abap = abapMode;
    opt.markdown = cfgTrue("copy-markdown", true);
    opt.abapLength = cfg<int>("abap-length", 32);
    const copyOutcome out = copySelection(gridSource(*this), shape, opt);
    // On an error, and for copyMode::none further down, the clipboard keeps what it held.
    if (!out.error.isEmpty()) {
        say(out.error, true);
        return;
    }
    if (shape.mode != copyMode::none)
        QApplication::clipboard()->setText(out.text);
    ::log("Clipboard formatting took: " + seconds(t).toStdString(), 5);
    laps.timeLap("clipboard");
    std::string lapText;
    for (const std::string& lap : laps.timePrint())
        lapText += (lapText.empty() ? "" : ", ") + lap;
    ::log("Copy laps: " + lapText, 5);
}

QString QResultSet::selectedColumnNames() const
{
    QStringList names;
    // Selection ranges can share columns; with ranges over columns 1 to 2 and 2 to 3, the names of
    // 1, 2 and 3 come out once each.
    std::set<int> seen;
    for (const QItemSelectionRange& r : selectionModel()->selection())
        for (int c = r.left(); c <= r.right(); ++c)
            if (seen.insert(c).second)
                names << normalize_header(model_->header(c));
    return names.join(QStringLiteral(", "));
}

QString QResultSet::filterConditions() const
{
    // Gives one condition for each selected cell, in the order Qt lists them; two cells of the
    // same column are both kept and joined with "and".
    QStringList conds;
    for (const QModelIndex& i : selectionModel()->selectedIndexes())
        conds << filterCondition(normalize_header(model_->header(i.column())), model_->value(i.row(), i.column()),
                                 model_->kind(i.column()));
    return conds.join(QStringLiteral(" and "));
}

QPixmap QResultSet::screenshot()
{
    // The picture ends where the cells end or at the widget's edge, whichever is nearer: in a grid
    // 800 wide, row headers of 40 and columns of 300 in total give 341.
    const int w = std::min(width(), verticalHeader()->width() + horizontalHeader()->length() + 1);
    const int h = std::min(height(), verticalHeader()->length() + horizontalHeader()->height() + 1);
    QPixmap pm(std::max(1, w), std::max(1, h));
    render(&pm, QPoint(), QRegion(0, 0, w, h));
    return pm;
}

// ---------------------------------------------------------------------------
// Keys, wheel, menu

bool QResultSet::controlShiftKey(int key)
{
    if (key == Qt::Key_F)
        openFilter();
    else if (key == Qt::Key_S)
        exportGrid(*this, false);
    else
        return false;
    return true;
}

void QResultSet::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier) && controlShiftKey(event->key()))
        return;
    if (event->modifiers() == Qt::ControlModifier) {
        // Both can be -1 for an empty grid, where Home and End do nothing.
        const int last = model_->rowCount() - 1, lastCol = model_->columnCount() - 1;
        if (event->key() == Qt::Key_Home && last >= 0 && lastCol >= 0)
            setCurrentIndex(model_->index(0, 0));
        else if (event->key() == Qt::Key_End && last >= 0 && lastCol >= 0)
            setCurrentIndex(model_->index(last, lastCol));
        else if (event->key() == Qt::Key_A)
            selectAll();
        else if (event->key() == Qt::Key_C || event->key() == Qt::Key_Insert)
            copyCells(shared->abapCopyFlag);
        return; // other keys with Ctrl alone do nothing here
    }
    QTableView::keyPressEvent(event);
}

void QResultSet::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        QTableView::wheelEvent(event);
        return;
    }
    // Some systems report a wheel turned with Shift on the horizontal axis, so x stands in when y
    // is 0.
    const int delta = event->angleDelta().y() ? event->angleDelta().y() : event->angleDelta().x();
    if (delta == 0)
        return;
    QScrollBar* bar = horizontalScrollBar();
    // turning the wheel towards the user moves to the right
    bar->setValue(bar->value() + (delta < 0 ? 2 : -2) * bar->singleStep());
    event->accept();
}

void QResultSet::contextMenuEvent(QContextMenuEvent* event)
{
    // Filled afresh on each opening, so the entries match the present state of the bar and the
    // timer.
    QMenu menu(this);
    fillMenu(menu);
    menu.exec(event->globalPos());
}

void QResultSet::fillMenu(QMenu& menu)
{
    auto item = [&menu, this](const QString& text, auto&& fn) {
        connect(menu.addAction(text), &QAction::triggered, this, fn);
    };
    item(QStringLiteral("Copy Column Name(s)"), [this] { QApplication::clipboard()->setText(selectedColumnNames()); });
    item(QStringLiteral("Take a Screenshot"), [this] { QApplication::clipboard()->setPixmap(screenshot()); });
    menu.addSeparator();
    item(QStringLiteral("Insert Column Name(s)"), [this] { emit insertText(selectedColumnNames()); });
    item(QStringLiteral("Generate Filter Condition"), [this] { emit insertText(filterConditions()); });
    menu.addSeparator();
    item(QStringLiteral("Highlight changes"), [this] {
        if (!currentIndex().isValid())
            return;
        highlightColumn = currentIndex().column();
        highlightValue.reset();
        highlightRefresh();
    });
    item(QStringLiteral("Highlight this value"), [this] {
        const QModelIndex i = currentIndex();
        if (!i.isValid())
            return;
        highlightColumn = i.column();
        highlightValue = model_->cellText(i.row(), i.column());
        highlightRefresh();
    });
    menu.addSeparator();
    item(QStringLiteral("ABAP-style (markdown) copy"), [this] { copyCells(true); });
    menu.addSeparator();
    item(QStringLiteral("Export result\u2026"), [this] { exportGrid(*this, false); });
    item(QStringLiteral("Export selection\u2026"), [this] { exportGrid(*this, true); });
    item(QStringLiteral("Filter rows\u2026"), [this] { openFilter(); });
    // The bar can go while the menu is open, which is why each action checks moreBar_ again.
    if (moreBar_ && !moreBar_->fetching()) {
        item(QStringLiteral("Fetch next %1").arg(resultSizeLimit), [this] {
            if (moreBar_)
                moreBar_->fetchNext();
        });
        item(QStringLiteral("Fetch all"), [this] {
            if (moreBar_)
                moreBar_->fetchAll();
        });
    }
    menu.addSeparator();
    if (!shared->timerSet) {
        item(QStringLiteral("Schedule automatic refresh for this result set"), [this] {
            bool ok = false;
            const int secs =
                QInputDialog::getInt(this, QStringLiteral("Refresh interval"),
                                     QStringLiteral("Input the refresh interval in seconds") + QString(24, ' '),
                                     shared->defaultTimer, 0, 3600, 5, &ok);
            if (!ok)
                return;
            // The interval is kept in shared, so the next dialog offers it. Entering 0 emits the
            // same signal as "Stop autorefresh".
            shared->defaultTimer = secs;
            emit triggerAutorefresh(secs);
        });
    } else {
        item(QStringLiteral("Stop autorefresh"), [this] {
            ::log("disabeling the timer...");
            emit triggerAutorefresh(0);
        });
    }
    customSQLs::addMenuEntries(menu, *this);
}
