#pragma once
// The grid of one result tab: a table view over resultModel. It renders values by
// column type, sizes its columns once after the tenth row, copies cells, rows or
// columns (semicolon lines or an ABAP-style table), highlights runs of equal
// values, raises data alerts, and keeps a result set with LOBs open on the server
// until its detach timer closes it; a double click shows a value in full. Its
// cells are painted by resultDelegate (texts laid out once and kept for the last
// screens), its headers with resultHeaderStyle, its grid lines by fillGridLines.
#include "consoles/resultModel.h"
#include "db/dbi.h"

#include <QTableView>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QTimer;
class resultFilterBar;
class resultMoreBar;

// What a console shares with all its grids.
struct resultSharedState {
    int defaultTimer = 60;     // last auto-refresh interval, seconds
    bool timerSet = false;     // auto-refresh is scheduled
    bool abapCopyFlag = false; // Ctrl+C copies in the ABAP style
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
    std::optional<int> highlightColumn;
    std::optional<QString> highlightValue; // empty: change mode
    std::shared_ptr<resultSharedState> shared = std::make_shared<resultSharedState>();
    // The console log (text, red).
    std::function<void(const QString&, bool)> log;
    // True while a statement of the console runs on this grid's connection: the
    // grid then neither reads LOBs nor closes its result set there.
    std::function<bool()> connectionBusy;
    // Set by the console: close the server result set / read a LOB on the
    // console's worker thread; done runs on the UI thread with the data and the
    // failure text (empty when it worked). Without them the grid uses the
    // connection itself.
    std::function<void(dbResultSetId)> closeResultSet;
    std::function<void(std::shared_ptr<dbLob>, std::function<void(const std::string&, const QString&)>)> readLob;

    // Fills the table; a refresh keeps the column widths, the scroll position and
    // the highlight.
    void populate(rowStore rows, dbDescription cols, bool refreshMode = false);
    // Drops rows and descriptions.
    void clear();
    // Applies highlightColumn / highlightValue.
    void highlightRefresh();
    // Closes the server result set (once) and emits detachSignal.
    void detach();
    // Detaches after the setting detachTimeout (default 300 seconds).
    void triggerDetachTimer();
    // Copies the selection to the clipboard.
    void copyCells(bool abapMode = false);
    // The full value of a cell as the LOB dialog shows it (reads LOBs from the server).
    QString fullValue(int row, int col);
    // Opens the LOB dialog with the full value.
    void dblClick(int row, int col);
    // The column names of the selected cells, normalised, joined with ", ".
    QString selectedColumnNames() const;
    // The filter condition of the selected cells.
    QString filterConditions() const;
    // The grid as an image (header, row numbers and cells, cut to the widget).
    QPixmap screenshot();
    // A column this narrow or narrower is left out of row, column and ABAP copies.
    static constexpr int hiddenWidth = 4;

    resultModel* model() const { return model_; }

    // Sorting and filtering (the view's order; copies and exports follow it).
    // A header click sorts ascending, then descending, then back to the server's order.
    void cycleSort(int col);
    // Shows the filter field above the grid with the cursor in it (Ctrl+Shift+F).
    void openFilter();
    void applyFilter(const QString& text);
    resultFilterBar* filterBar() const { return filterBar_; }

    // More rows on the server (resultFetch.h): the bar under the grid while the
    // result can read on. setMoreBar keeps the server result set open (detach
    // timer); when all rows are read the bar goes and a result without LOBs is
    // detached.
    resultMoreBar* moreBar() const { return moreBar_; }
    void setMoreBar(resultMoreBar* bar);
    void dropMoreBar();
    // Appends fetched rows (the view's sort and filter apply to them).
    void appendRows(const rowStore& rows);

signals:
    void alertSignal(const QString& sound, int volume);
    void insertText(const QString& text);
    void triggerAutorefresh(int seconds);
    void detachSignal();
    // A context SQL chosen in the menu: key = column name + "." + entry name.
    void executeSQL(const QString& key, const QString& value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void updateGeometries() override;
    // The grid lines are filled after QTableView's paint (resultGridLines.h) while
    // the grid style is Qt::NoPen, as the grid sets it; with another style
    // QTableView draws them.
    void paintEvent(QPaintEvent* event) override;
    // A hidden grid keeps no laid-out texts.
    void hideEvent(QHideEvent* event) override;

private:
    void detachCB();
    void sizeColumns();
    void scanAlerts();
    void fillMenu(QMenu& menu);
    void say(const QString& text, bool error = false);

    void keepWidths(const std::function<void()>& change);
    void showCount();
    bool controlShiftKey(int key);

    resultModel* model_;
    resultFilterBar* filterBar_ = nullptr;
    resultMoreBar* moreBar_ = nullptr;
    bool placingFilter_ = false;
};
