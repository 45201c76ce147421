#pragma once
// The chart controller: control bar (scale, autorefresh, from/to, reload) above a
// horizontal scroll area holding the chart widget. Owns the data providers and
// is the only place where chart data is requested.
#include "chart/myWidget.h"
#include "kpi/dataProvider.h"

#include <QDateTime>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QKeyEvent;

class chartArea : public QWidget {
    Q_OBJECT
public:
    explicit chartArea(HostLists& lists, QWidget* parent = nullptr);
    ~chartArea() override;

    HostLists& lists;
    std::vector<dataProvider*> ndp; // owned; index = host entry's dpi
    myWidget* widget = nullptr;
    QWidget* indicator = nullptr;   // set by the main window; may be absent
    QComboBox* scaleCB = nullptr;
    QComboBox* refreshCB = nullptr;
    QLineEdit* fromEdit = nullptr;
    QLineEdit* toEdit = nullptr;
    QPushButton* reloadButton = nullptr;
    QScrollArea* scrollarea = nullptr;
    QTimer* timer = nullptr;        // autorefresh, absent when off
    int refreshTime = 0;
    double lastReloadTime = 0;
    double lastHostTime = 0;
    QString fromTime, toTime;       // texts as last read, restored by Escape
    bool suppressStatus = false;
    int widgetWidth = 1024;
    // Keyboard walk between KPIs: row-mates of the highlighted point visited so
    // far, and the direction of the last walk.
    std::optional<int> collisionsCurrent;
    std::optional<QString> collisionsDirection;
    QString status = QStringLiteral("idle"); // the indicator's current status

    // ---- hooks (the main window and tests replace them) ----
    // Sets the indicator: status, next autorefresh time (invalid when none), repaint.
    std::function<void(const QString&, const QDateTime&, bool)> indicatorHook;
    // The reconnect question; true for Yes.
    std::function<bool(const QString& text)> askReconnect;
    // A modal message (title, text).
    std::function<void(const QString&, const QString&)> messageBox;
    // Time-zone dialog over all providers; true when accepted.
    std::function<bool(std::vector<dataProvider*>&, int dpidx)> tzDialog;
    // Key presses of the scroll area (highlighting keys); true when consumed.
    std::function<bool(QKeyEvent*)> keyHandler;
    // Clock in epoch seconds (wall clock; also used for durations).
    std::function<double()> clock;

    int appendDP(dataProvider* dp);
    void initDP(int dpidx, const std::optional<std::map<QString, QStringList>>& kpis = std::nullopt,
                const QString& message = QString());
    void cleanup();
    void cleanDPs();
    bool understandTimes();
    void renewMaxValues();
    // checkboxToggle with explicit keyboard modifiers.
    void toggleKpi(int host, const QString& kpi, Qt::KeyboardModifiers mods);
    bool connectionLost(dataProvider* dp, const QString& error);
    void disableDeadKPIs();
    void adjustScale(double scale = 1);
    void alignTZ();
    void statusMessage(const QString& text, bool repaint = false) { emit statusMessage_(text, repaint); }
    // Keys of the scroll area: Alt+arrows walk the highlight, Left/Right/Home/End
    // scroll. True when the key is consumed.
    bool keyPressEventZ(QKeyEvent* event);
    // direction "up" or "down"
    void moveHighlight(const QString& direction);
    // direction "up", "down", "left" or "right"
    void moveHighlightGantt(const QString& direction);
    void reportHighlighted(bool withDelta = false);
    int scrollPosition() const;
    void setScrollPosition(int pos);

public slots:
    void reloadChart();
    void checkboxToggle(int host, const QString& kpi);
    void setScale(int host, const QString& kpi, int yMin, int yMax);
    void repaintRequest();
    void updateFromTime(const QString& text);
    void updateToTime(const QString& text);
    void scrollSignal(int mode, double steps);
    void zoomSignal(int mode, int x);
    void scrollRangeChanged(int min, int max);
    void scaleChanged(const QString& text);
    void refreshChanged(const QString& text);
    void refreshTimer();
    void setStatus(const QString& status, bool repaint = false);
    void dpBusy(bool busy);
    void dpDisconnected();
    void indicatorSignal();
    void adjustTimeZones(int dpidx);
    // Development action: the primary provider's next keep-alive fails.
    void fakeDisconnection();
    // The finest time scale at which the whole from-to range fits the visible
    // width, scrolled to show it.
    void fitTimeRange();

signals:
    void statusMessage_(QString text, bool repaint);
    // A mistake the user has to correct; the window shows it in red.
    void statusError_(QString text);
    void kpiToggled(int host);
    void hostsUpdated();
    void scalesUpdated();
    void selfRaise(QWidget* widget);
    void connected(QString name);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void buildControls();
    bool hostRequest(int host, KpiList list, const QString& kpi);
    // One request of a row's list. A database exception is logged, sets status
    // "error" and opens the reconnect dialog (connectionLost).
    enum class fetchOutcome { done, reconnected, refused };
    fetchOutcome fetchRow(int row, KpiList& list);
    // fetchRow again after each reconnect; false when the user refused.
    bool requestWithReconnect(int host, KpiList& list);
    // The steps of toggleKpi: the rows Ctrl affects, switching the KPI off, and
    // loading it with Ctrl (all affected rows) or without (this host and the
    // hosts that miss data).
    std::vector<int> affectedRows(int host, Qt::KeyboardModifiers mods) const;
    void disableKpi(const std::vector<int>& rows, const QString& kpi);
    bool loadForAffected(int host, const QString& kpi, const std::vector<int>& affected);
    bool loadForHost(int host, const QString& kpi);
    void stopAutorefresh();
    QString defaultFromText() const;
    void movePoint(int step);
    // The widget's names of the providers' systems.
    void updateSystemNames();
};
