/*
 * Creates the chart tab's tables and indicator and connects them with the chart and the window, in
 * two steps. buildChartTables runs while the chart tab is being built, because the splitter needs
 * the tables; wireChartTab runs later, when the menus and the status bar exist too. Requests go
 * from the tables to the chart, and the chart's signals bring the tables up to date. Error texts
 * take their own path: a property on the status bar remembers the text shown in red, and the next
 * different message ends both.
 */
#include "hslWiring.h"

#include "constants.h"
#include "hslWindow.h"

#include "chart/chartArea.h"
#include "chart/hostsTable.h"
#include "chart/indicator.h"
#include "chart/kpiTable.h"
#include "chart/tzDialog.h"
#include "kpi/variables.h"

#include "common/settings.h"

#include <QAction>
#include <QPalette>
#include <QStatusBar>

namespace {

// Error texts stay red in the status bar until the next message replaces them.
const char* const errorTextProperty = "errorText";

void showStatusError(QStatusBar* bar, const QString& text)
{
    QPalette red = bar->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    bar->setPalette(red);
    // Stored before showMessage, which emits messageChanged at once. When error B follows error A,
    // the handler in endStatusErrors compares B with B and the red stays; stored afterwards, it
    // would compare A with B and take the red away.
    bar->setProperty(errorTextProperty, text);
    bar->showMessage(text);
}

void endStatusErrors(QStatusBar* bar)
{
    QObject::connect(bar, &QStatusBar::messageChanged, bar, [bar](const QString& text) {
        const QVariant error = bar->property(errorTextProperty);
        // An empty text counts as different, so clearing the bar ends the red as well. Without a
        // stored error the palette is left alone.
        if (error.isValid() && error.toString() != text) {
            bar->setProperty(errorTextProperty, QVariant());
            bar->setPalette(QPalette());
        }
    });
}

// Lists for the tables while the window has no chart controller.
HostLists& noLists()
{
    // Tables may go on referring to these lists, so the object is static and lives until the
    // program ends.
    static HostLists none;
    return none;
}

} // namespace

void buildChartTables(hslWindow& w)
{
    ::chartArea* chart = w.chartArea;
    HostLists& lists = chart ? chart->lists : noLists();

    auto* hosts = new hostsTable(lists.hosts);
    hosts->setObjectName("hostTable");
    w.hostTable = hosts;
    auto* kpis = new kpiTable(lists);
    kpis->setObjectName("kpisTable");
    w.kpisTable = kpis;

    // Column 11 reads and writes the variables store of custom KPI files.
    kpis->variables.text = [](const QString& file) -> std::optional<QString> {
        // nullopt says that the file has no entry, which lets the table tell this from an entry
        // with empty text.
        const QString* t = vrsStr().get(file);
        return t ? std::optional<QString>(*t) : std::nullopt;
    };
    kpis->variables.error = [](const QString& file) -> std::optional<QString> {
        auto it = vrsStrErr().find(file);
        return it == vrsStrErr().end() ? std::nullopt : std::optional<QString>(it->second);
    };
    kpis->variables.defaults = [](const QString& file) {
        const QString* t = vrsStrDef().get(file);
        return t ? *t : QString();
    };
    kpis->variables.apply = [](const QString& file, const QString& text) { addVars(file, text, true); };

    if (!chart)
        return;
    // Has no parent yet; insertPermanentWidget in wireChartTab hands it to the status bar.
    auto* ind = new indicator;
    ind->setObjectName("chartIndicator");
    ind->status = QStringLiteral("disconnected");
    chart->indicator = ind;
    chart->indicatorHook = [ind](const QString& status, const QDateTime& next, bool repaintNow) {
        ind->status = status;
        // An invalid time clears the stored one, so the indicator does not keep a refresh time
        // that no longer applies.
        if (next.isValid())
            ind->nextAutorefresh = next;
        else
            ind->nextAutorefresh.reset();
        if (repaintNow)
            ind->repaint();
        else
            ind->update();
    };
    chart->tzDialog = [&w](std::vector<dataProvider*>& providers, int) {
        return tzDialog::run(&w, providers, QString::fromLatin1(constants::webSite));
    };
}

// Each call adds its connections anew, so it runs once, from the constructor; a second call would
// deliver the signals twice.
void wireChartTab(hslWindow& w)
{
    ::chartArea* chart = w.chartArea;
    hostsTable* hosts = w.hostTable;
    kpiTable* kpis = w.kpisTable;
    if (!chart || !hosts || !kpis)
        return;

    QObject::connect(kpis, &kpiTable::checkboxToggle, chart, &::chartArea::checkboxToggle);
    QObject::connect(kpis, &kpiTable::setScale, chart, &::chartArea::setScale);
    QObject::connect(kpis, &kpiTable::vrsUpdate, chart, &::chartArea::repaintRequest);
    QObject::connect(kpis, &kpiTable::refreshRequest, chart, &::chartArea::repaintRequest);

    QObject::connect(hosts, &hostsTable::hostChanged, kpis, &kpiTable::refill);
    QObject::connect(hosts, &hostsTable::adjustTimeZones, chart, [&w, chart](int dpidx) {
        chart->adjustTimeZones(dpidx);
        w.updateWindowTitle();
    });
    QObject::connect(hosts, &hostsTable::openSecondaryConsole, &w, &hslWindow::openSecondaryConsole);

    QObject::connect(chart, &::chartArea::hostsUpdated, hosts, &hostsTable::hostsUpdated);
    QObject::connect(chart, &::chartArea::kpiToggled, kpis, &kpiTable::refill);
    QObject::connect(chart, &::chartArea::scalesUpdated, kpis, &kpiTable::updateScales);

    if (QStatusBar* bar = w.statusbar) {
        endStatusErrors(bar);
        QObject::connect(chart, &::chartArea::statusError_, bar,
                         [bar](const QString& text) { showStatusError(bar, text); });
    }
    // "Colorize KPIs" and "Adjust Fonts" act on the chart.
    if (w.colorizeAct) {
        w.colorizeAct->setEnabled(true);
        QObject::connect(w.colorizeAct, &QAction::toggled, chart, [&w, chart](bool on) {
            // Set first, so that code reading "colorize" while the pens are made or the table is
            // refilled finds the new state.
            cfgSet("colorize", on);
            chart->widget->initPens();
            chart->widget->update();
            if (kpiTable* kpis = w.kpisTable; kpis && kpis->host)
                kpis->refill(*kpis->host);
        });
    }
    QObject::connect(&w, &hslWindow::fontScaleChanged, chart, [chart](double factor) {
        chart->widget->calculateMargins(factor);
        chart->adjustScale(factor);
        chart->widget->update();
    });

    if (auto* ind = qobject_cast<indicator*>(chart->indicator)) {
        QObject::connect(ind, &indicator::iClicked, chart, &::chartArea::indicatorSignal);
        if (w.statusbar)
            w.statusbar->insertPermanentWidget(0, ind);
    }
    // updateScales is connected by now; scalesUpdated signals sent before this function ran did
    // not reach the KPI table.
    emit chart->scalesUpdated();
}
