/*
 * Builds the main window in a fixed order and handles its tabs, title, status text and keys. The
 * constructor loads the layout, builds the chart tab, then the menus and the restored consoles,
 * and connects the chart with the tables, menus and status bar only after all of these exist. Tab
 * 0 is the chart, so closing, renaming the active tab and crash backups apply from index 1 on.
 * statusMessage and crashBackups check for a status bar or tabs that the constructor has not made
 * yet.
 */
#include "hslWindow.h"

#include "hslCustomKpis.h"

#include "hslWiring.h"
#include "instanceLock.h"
#include "startup.h"

#include "common/folders.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "consoles/customSQLs.h"
#include "consoles/consoleBackup.h"
#include "chart/chartArea.h"
#include "chart/hostsTable.h"
#include "chart/kpiTable.h"
#include "kpi/hostLists.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

hslWindow::hslWindow()
{
    threadID = currentThreadNumber();
    log("[thread] main window thread: " + std::to_string(threadID), 5);

    loadLayout();
    buildChartTab();

    tabs = new QTabWidget(this);
    tabs->addTab(mainSplitter, "Chart");
    setCentralWidget(tabs);
    statusbar = statusBar();

    buildMenus();
    restoreWindowGeometry();
    restoreConsoles();
    recoverBackups();
    updateWindowTitle();
    setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));

    show();
    applyScrollValues();
    wireChartTab(*this);
    wireCustomKpis(*this);

    log("init finish()");
    customSQLs::loadSQLs();
    // Removes what the start-up steps left in the bar, because showConnectHint shows its text only
    // in an empty one.
    statusbar->clearMessage();
    showConnectHint();
    installTestHooks();
}

hslWindow::~hslWindow() = default;

void hslWindow::showConnectHint()
{
    // Until a data source is connected, an empty status bar tells how to start.
    const bool firstStart = !QFileInfo::exists(QString::fromStdString(programFolder() + "/config.yaml")) &&
                            !QFileInfo::exists(QString::fromStdString(executableFolder() + "/config.yaml"));
    const auto hint = [this, firstStart] {
        if (chartArea && chartArea->ndp.empty() && statusbar->currentMessage().isEmpty())
            statusbar->showMessage(firstStart ? demoHintText : connectHintText);
    };
    // Showing the hint emits messageChanged again, this time with text, so the handler does not go
    // on calling itself.
    connect(statusbar, &QStatusBar::messageChanged, this, [hint](const QString& text) {
        if (text.isEmpty())
            hint();
    });
    hint();
}

void hslWindow::buildChartTab()
{
    // The chart area and the two tables come with the chart; until then the
    // splitter structure holds empty hosts.
    chartLists = std::make_unique<HostLists>();
    // The member hides the class of the same name, hence the leading ::. The chart works on
    // *chartLists, so the lists have to be created first.
    chartArea = new ::chartArea(*chartLists);
    chartArea->setObjectName("chartArea");
    connect(chartArea, &::chartArea::statusMessage_, this, &hslWindow::statusMessage);
    connect(chartArea->widget, &myWidget::statusMessage_, this, &hslWindow::statusMessage);
    connect(chartArea, &::chartArea::selfRaise, this, &hslWindow::raiseTab);
    connect(chartArea, &::chartArea::connected, this, &hslWindow::setTabName);
    // Sets hostTable and kpisTable, which the splitter below takes in; before this call both are
    // null.
    buildChartTables(*this);

    kpiSplitter = new QSplitter(Qt::Horizontal);
    kpiSplitter->addWidget(hostTable);
    kpiSplitter->addWidget(kpisTable);
    kpiSplitter->setSizes({200, 500});

    auto* lower = new QWidget;
    auto* box = new QVBoxLayout(lower);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(kpiSplitter);

    mainSplitter = new QSplitter(Qt::Vertical);
    mainSplitter->addWidget(chartArea);
    mainSplitter->addWidget(lower);

    restoreSplitters();
}

WindowTitleInputs hslWindow::titleInputs() const
{
    return connectionTitleInputs();
}

void hslWindow::updateWindowTitle()
{
    setWindowTitle(windowTitleText(titleInputs()));
}

void hslWindow::statusMessage(const QString& text, bool repaintNow)
{
    if (!statusbar) {
        log(text);
        return;
    }
    statusbar->showMessage(text);
    // showMessage leaves the drawing to the event loop. repaint draws at once, so the text is seen
    // even when the caller goes on working without returning there.
    if (repaintNow) {
        statusbar->repaint();
        repaint();
    }
}

void hslWindow::switchTab(int index)
{
    if (index >= 0 && index < tabs->count())
        tabs->setCurrentIndex(index);
}

void hslWindow::raiseTab(QWidget* widget)
{
    int i = tabs->indexOf(widget);
    if (i >= 0)
        tabs->setCurrentIndex(i);
}

void hslWindow::changeActiveTabName(const QString& text)
{
    int i = tabs->currentIndex();
    if (i > 0)
        tabs->setTabText(i, text);
}

void hslWindow::setTabName(const QString& text)
{
    tabs->setTabText(0, text);
}

void hslWindow::closeTab(int index)
{
    if (index < 0)
        index = tabs->currentIndex();
    // Refuses the chart tab, and also -1, which currentIndex gives when there are no tabs.
    if (index <= 0 || index >= tabs->count())
        return;
    if (closeConsoleTab(index))
        return;
    QWidget* w = tabs->widget(index);
    if (auto* b = dynamic_cast<backupHolder*>(w))
        b->delayBackup();
    // removeTab does not delete the page, and afterwards the index belongs to the next tab, so w
    // is fetched before. deleteLater waits for the event loop, which lets code of the widget that
    // is still on the call stack finish.
    tabs->removeTab(index);
    w->deleteLater();
}

void hslWindow::popUp()
{
    if (isMinimized())
        showNormal();
    activateWindow();
    raise();
    if (!isActiveWindow()) {
        show();
        activateWindow();
    }
}

void hslWindow::keyPressEvent(QKeyEvent* event)
{
    const auto mods = event->modifiers();
    const int key = event->key();
    // Ctrl+R needs exactly that modifier, so Ctrl+Shift+R is no reload, while F5 works with any
    // modifiers.
    if ((key == Qt::Key_R && mods == Qt::ControlModifier) || key == Qt::Key_F5) {
        log("reload request!");
        chartArea->reloadChart();
        return;
    }
    if (mods == Qt::AltModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
        // Alt+1 gives index 0, the chart, and Alt+3 gives index 2; switchTab ignores a number
        // beyond the last tab.
        switchTab(key - Qt::Key_1);
        return;
    }
    if (mods == Qt::ControlModifier && key == Qt::Key_W) {
        closeTab();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

bool hslWindow::crashBackups()
{
    // Without tabs the crash came before the constructor made them, and there is nothing to go
    // through.
    if (!tabs)
        return false;
    for (int i = tabs->count() - 1; i >= 1; --i)
        if (auto* b = dynamic_cast<backupHolder*>(tabs->widget(i)))
            b->delayBackup();
    return true;
}
