/*
 * Collects the target file and the format's options from the user, turns the grid's view or its
 * selection into column and row lists, and hands these with an exporter to a job. exportGrid does
 * the asking and, when the grid has a bar for more rows, waits for that bar's ended signal before
 * the whole result is exported. exportGridTo asks nothing: it connects the job's finished signal
 * to the grid's log and the progress box, then starts the job. The folder and options of the last
 * confirmed export are shared by all grids.
 */
#include "consoles/resultExportUi.h"

#include "consoles/QResultSet.h"
#include "consoles/resultCopy.h"
#include "consoles/resultExportJob.h"
#include "consoles/resultFetch.h"
#include "consoles/resultFilterBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>

#include <set>

namespace {

// Both variables last as long as the program runs. exportGrid sets them only after the last dialog
// was confirmed, so a cancelled export leaves them as they were.
QString lastFolder = QDir::homePath();
exportOptions lastOptions;

struct exportRange {
    // names, kinds and source run in parallel: entry i of each describes output column i, and
    // source gives its column number in the grid's model.
    exportColumns cols;
    std::vector<int> rows; // fetched-row numbers
};

// Works in view coordinates first and translates the rows to fetched-row numbers at the end, so
// the export keeps the view's order and filter.
exportRange rangeOf(const QResultSet& grid, bool selectionOnly)
{
    const resultModel& m = *grid.model();
    std::vector<int> viewRows, cols;
    if (selectionOnly) {
        std::vector<cellRect> ranges;
        for (const QItemSelectionRange& r : grid.selectionModel()->selection())
            ranges.push_back({r.top(), r.left(), r.bottom(), r.right()});
        const selectionShape shape = classifySelection(ranges, m.rowCount(), m.columnCount());
        // The export has one column list for all rows, so the bands' columns are merged, without
        // duplicates and in ascending order. Bands with columns {1,3} and {2} give 1, 2, 3 for
        // every selected row.
        std::set<int> colSet;
        for (const selectionBand& b : shape.bands) {
            for (int r = b.first; r <= b.last; ++r)
                viewRows.push_back(r);
            colSet.insert(b.cols.begin(), b.cols.end());
        }
        cols.assign(colSet.begin(), colSet.end());
    } else {
        for (int r = 0; r < m.rowCount(); ++r)
            viewRows.push_back(r);
        for (int c = 0; c < m.columnCount(); ++c)
            cols.push_back(c);
    }
    exportRange out;
    for (int c : cols) {
        out.cols.names.push_back(m.header(c).toStdString());
        out.cols.kinds.push_back(m.kind(c));
        out.cols.source.push_back(c);
    }
    out.rows.reserve(viewRows.size());
    // A view row number holds only for the current sort and filter; the job gets the number of the
    // fetched row behind it.
    for (int r : viewRows)
        out.rows.push_back(m.sourceRow(r));
    return out;
}

bool hasLobColumn(const exportColumns& cols)
{
    for (colKind k : cols.kinds)
        if (isLobKind(k))
            return true;
    return false;
}

void say(QResultSet& grid, const QString& text, bool error)
{
    if (grid.log)
        grid.log(text, error);
}

// Progress bar and Cancel in the status bar of the grid's main window, while the
// job runs.
void showProgress(QResultSet& grid, resultExportJob* job)
{
    auto* mw = qobject_cast<QMainWindow*>(grid.window());
    // A grid outside a main window has no status bar to use; its export runs without progress and
    // Cancel.
    if (!mw)
        return;
    auto* box = new QWidget;
    auto* lay = new QHBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(new QLabel(QStringLiteral("Exporting"), box));
    auto* bar = new QProgressBar(box);
    // Progress is shown in thousandths, because the 64-bit counts of the job may not fit the bar's
    // int range: 50 of 200 sets 250. A total of 0 counts as complete and avoids the division.
    bar->setRange(0, 1000);
    bar->setMaximumWidth(200);
    lay->addWidget(bar);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), box);
    lay->addWidget(cancel);
    mw->statusBar()->addPermanentWidget(box);
    QObject::connect(cancel, &QPushButton::clicked, job, &resultExportJob::cancel);
    QObject::connect(job, &resultExportJob::progress, bar, [bar](qint64 done, qint64 total) {
        bar->setValue(total ? int(done * 1000 / total) : 1000);
    });
    // The status bar owns the box from here on, so it has to be removed explicitly when the job
    // ends, whatever the outcome.
    QObject::connect(job, &resultExportJob::finished, box, &QObject::deleteLater);
}

bool askCsvOptions(QWidget* parent, exportOptions& opt)
{
    QDialog d(parent);
    d.setWindowTitle(QStringLiteral("CSV options"));
    auto* form = new QFormLayout(&d);
    auto* delim = new QComboBox(&d);
    // The combo box is filled in this order, so its index is also the index into this list when
    // the choice is read back. A delimiter that is not listed leaves the first entry, the comma,
    // selected.
    const std::vector<std::pair<QString, char>> delims = {
        {QStringLiteral("Comma ( , )"), ','}, {QStringLiteral("Semicolon ( ; )"), ';'},
        {QStringLiteral("Tab"), '\t'}, {QStringLiteral("Pipe ( | )"), '|'}};
    for (const auto& [name, c] : delims) {
        delim->addItem(name);
        if (c == opt.delimiter)
            delim->setCurrentIndex(delim->count() - 1);
    }
    auto* header = new QCheckBox(QStringLiteral("Column names in the first line"), &d);
    header->setChecked(opt.header);
    form->addRow(QStringLiteral("Delimiter"), delim);
    form->addRow(header);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &d);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &d, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &d, &QDialog::reject);
    form->addRow(buttons);
    // opt is written only after OK; Cancel leaves the caller's options untouched.
    if (d.exec() != QDialog::Accepted)
        return false;
    opt.delimiter = delims[size_t(delim->currentIndex())].second;
    opt.header = header->isChecked();
    return true;
}

// False means that the user gave up, or left the table name empty, and that nothing may be
// exported. Formats other than CSV and SQL have no questions and pass at once.
bool askOptions(QWidget* parent, exportOptions& opt)
{
    if (opt.format == exportFormat::csv)
        return askCsvOptions(parent, opt);
    if (opt.format != exportFormat::sql)
        return true;
    bool ok = false;
    const QString table = QInputDialog::getText(parent, QStringLiteral("SQL insert statements"),
                                                QStringLiteral("Table name"), QLineEdit::Normal,
                                                QString::fromStdString(opt.table), &ok)
                              .trimmed();
    if (!ok || table.isEmpty())
        return false;
    opt.table = table.toStdString();
    return true;
}

QString filterList()
{
    QStringList filters;
    for (const auto& f : exportFilters())
        filters << f.second;
    // Qt's file dialog expects its name filters in one string, separated by two semicolons.
    return filters.join(QStringLiteral(";;"));
}

} // namespace

resultExportJob* exportGridTo(QResultSet& grid, bool selectionOnly, const QString& path, const exportOptions& opt)
{
    exportRange range = rangeOf(grid, selectionOnly);
    std::unique_ptr<resultExporter> ex;
    try {
        ex = resultExporter::create(path.toStdString(), opt, range.cols);
    } catch (const std::exception& e) {
        say(grid, QStringLiteral("Export failed: %1").arg(QString::fromUtf8(e.what())), true);
        return nullptr;
    }
    // Must be set before the job writes its first row. LOBs can be read further only while the
    // result set is attached and its connection is idle; an unset detached counts as attached.
    ex->lobsReadable = !grid.detached.value_or(false) && !(grid.connectionBusy && grid.connectionBusy());
    if (!ex->lobsReadable && hasLobColumn(range.cols))
        say(grid, QStringLiteral("LOB values are exported as far as they came with the rows (the result set is "
                                 "closed or its connection is busy)"),
            true);
    // Taken now, since the row list is moved into the job on the next line and the final message
    // still needs the count.
    const int rows = int(range.rows.size());
    auto* job = new resultExportJob(std::move(ex), *grid.model(), std::move(range.rows), &grid);
    // The grid is the context object, so the handler is dropped if the grid goes first. The job is
    // still emitting here, hence deleteLater instead of delete.
    QObject::connect(job, &resultExportJob::finished, &grid, [&grid, job, path, rows](const QString& error) {
        if (error.isEmpty())
            say(grid, QStringLiteral("Exported %1 to %2").arg(rowCountText(rows, rows), path), false);
        else
            say(grid, error, true);
        job->deleteLater();
    });
    // All connections are in place before start, so no signal of the job can be missed.
    showProgress(grid, job);
    job->start();
    return job;
}

void exportGrid(QResultSet& grid, bool selectionOnly)
{
    QString chosen;
    const QString title = selectionOnly ? QStringLiteral("Export selection") : QStringLiteral("Export result");
    QString path = QFileDialog::getSaveFileName(&grid, title, lastFolder, filterList(), &chosen);
    if (path.isEmpty())
        return;
    // A working copy: the shared options change only once the user has confirmed everything.
    exportOptions opt = lastOptions;
    // The format is settled before the suffix is looked at, because a bare name takes its
    // extension from it: "result" becomes "result.csv" when the format is CSV.
    opt.format = exportFormatFor(path, chosen);
    if (QFileInfo(path).suffix().isEmpty())
        path += "." + exportExtension(opt.format);
    if (!askOptions(&grid, opt))
        return;
    lastFolder = QFileInfo(path).absolutePath();
    lastOptions = opt;
    resultMoreBar* more = grid.moreBar();
    if (selectionOnly || !more) {
        exportGridTo(grid, selectionOnly, path, opt);
        return;
    }
    // the whole result: the rest is read from the server first
    say(grid, QStringLiteral("Fetching the rest of the result for the export\u2026"), false);
    // Connected before the fetch starts so that its end is not missed. path and opt are captured
    // by value because this function has returned by then.
    QObject::connect(more, &resultMoreBar::ended, &grid, [&grid, path, opt] { exportGridTo(grid, false, path, opt); });
    more->fetchAll();
}
