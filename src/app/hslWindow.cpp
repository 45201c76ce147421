#include "hslWindow.h"

#include "hslCustomKpis.h"

#include "hslWiring.h"
#include "startup.h"

#include "common/log.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "chart/chartArea.h"
#include "kpi/hostLists.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

QList<int> sizesOr(const YAML::Node& node, QList<int> fallback)
{
    if (!node.IsSequence() || node.size() != 2)
        return fallback;
    try {
        return {node[0].as<int>(), node[1].as<int>()};
    } catch (const YAML::Exception&) {
        return fallback;
    }
}

YAML::Node pair(int a, int b)
{
    YAML::Node n(YAML::NodeType::Sequence);
    n.push_back(a);
    n.push_back(b);
    return n;
}

// Calls a console's parameterless slot or invokable (delayBackup), when it has one.
bool invokeIfPresent(QObject* target, const char* method)
{
    if (!target)
        return false;
    const QByteArray signature = QByteArray(method) + "()";
    if (target->metaObject()->indexOfMethod(signature.constData()) < 0)
        return false;
    return QMetaObject::invokeMethod(target, method, Qt::DirectConnection);
}

} // namespace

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
    updateWindowTitle();
    setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));

    show();
    wireChartTab(*this);
    wireCustomKpis(*this);

    log("init finish()");
    statusbar->clearMessage();
    showConnectHint();
    installTestHooks();
}

hslWindow::~hslWindow() = default;

void hslWindow::showConnectHint()
{
    // Until a data source is connected, an empty status bar tells how to start.
    const auto hint = [this] {
        if (chart && chart->ndp.empty() && statusbar->currentMessage().isEmpty())
            statusbar->showMessage(connectHintText);
    };
    connect(statusbar, &QStatusBar::messageChanged, this, [hint](const QString& text) {
        if (text.isEmpty())
            hint();
    });
    hint();
}

void hslWindow::loadLayout()
{
    if (!cfgTrue("saveLayout", true)) {
        layout = std::make_unique<Layout>(false);
        return;
    }
    layout = std::make_unique<Layout>(true);
    if (!layout->has("nomode13")) {
        purgeLogs(13);
        layout->set("nomode13", true);
    }
    YAML::Node settings = (*layout)["settings"];
    if (settings.IsMap()) {
        for (auto it = settings.begin(); it != settings.end(); ++it)
            cfgSet(it->first.as<std::string>(), YAML::Clone(it->second));
    }
    restoreVariables(layout->lo);
    secondInstanceCheck();
}

void hslWindow::secondInstanceCheck()
{
    if (layout->running()) {
        startup::splashClose();
        DialogAnswer answer = yesNoDialog(
            "Warning",
            "Another Tarnwick is already running, all the layout and autosave features will be disabled.\n\nExit now?",
            false, true);
        if (answer == DialogAnswer::Yes)
            std::exit(0);
        if (answer == DialogAnswer::Ignore)
            log("Ignoring the layout");
        else
            layout.reset();
        return;
    }
    layout->setRunning(true);
    layout->dump();
}

void hslWindow::buildChartTab()
{
    // The chart area and the two tables come with the chart; until then the
    // splitter structure holds empty hosts.
    chartLists = std::make_unique<HostLists>();
    chart = new ::chartArea(*chartLists);
    chart->setObjectName("chartArea");
    chartArea = chart;
    connect(chart, &::chartArea::statusMessage_, this, &hslWindow::statusMessage);
    connect(chart->widget, &myWidget::statusMessage_, this, &hslWindow::statusMessage);
    connect(chart, &::chartArea::selfRaise, this, &hslWindow::raiseTab);
    connect(chart, &::chartArea::connected, this, &hslWindow::setTabName);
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

    if (layout) {
        mainSplitter->setSizes(sizesOr((*layout)["mainSplitter"], {300, 90}));
        kpiSplitter->setSizes(sizesOr((*layout)["kpiSplitter"], {200, 500}));
    } else {
        mainSplitter->setSizes({300, 90});
        kpiSplitter->setSizes({200, 380});
    }
}

void hslWindow::restoreWindowGeometry()
{
    if (layout) {
        YAML::Node pos = (*layout)["pos"];
        YAML::Node size = (*layout)["size"];
        if (pos.IsSequence() && pos.size() == 2 && size.IsSequence() && size.size() == 2) {
            try {
                move(pos[0].as<int>(), pos[1].as<int>());
                resize(size[0].as<int>(), size[1].as<int>());
                return;
            } catch (const YAML::Exception&) {
            }
        }
    }
    move(200, 200);
    resize(1400, 800);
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
    if (index <= 0 || index >= tabs->count())
        return;
    if (closeConsoleTab(index))
        return;
    QWidget* w = tabs->widget(index);
    invokeIfPresent(w, "delayBackup");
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
    if ((key == Qt::Key_R && mods == Qt::ControlModifier) || key == Qt::Key_F5) {
        log("reload request!");
        chart->reloadChart();
        return;
    }
    if (mods == Qt::AltModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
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
    if (!tabs)
        return false;
    for (int i = tabs->count() - 1; i >= 1; --i)
        invokeIfPresent(tabs->widget(i), "delayBackup");
    return true;
}

void hslWindow::crashDumpLayout()
{
    dumpLayout(false, true);
}

std::optional<bool> hslWindow::dumpLayout(bool closeTabs, bool crash, const QString& mode)
{
    if (layoutDumped || !layout)
        return std::nullopt;
    log("--> dumpLayout", 5);
    layoutDumped = true;

    const QPoint p = pos();
    const QSize s = size();
    layout->set("pos", pair(p.x(), p.y()));
    layout->set("size", pair(s.width(), s.height()));
    const QList<int> ms = mainSplitter->sizes();
    const QList<int> ks = kpiSplitter->sizes();
    if (ms.size() == 2)
        layout->set("mainSplitter", pair(ms[0], ms[1]));
    if (ks.size() == 2)
        layout->set("kpiSplitter", pair(ks[0], ks[1]));
    layout->set("currentTab", tabs->currentIndex());
    // KPIs, consoles, variables and custom colours join here with their parts.
    saveVariables(layout->lo);

    layout->setRunning(false);
    layout->dump();
    return true;
}

void hslWindow::menuQuit()
{
    log("Exit request...");
    if (cfgTrue("saveLayout", true)) {
        std::optional<bool> r = dumpLayout();
        if (r && !*r) {
            log("termination aborted....");
            return;
        }
    }
    close();
}

void hslWindow::closeEvent(QCloseEvent* event)
{
    if (cfgTrue("dev"))
        configReportStats();
    log("Exiting...");
    if (cfgTrue("saveLayout", true)) {
        std::optional<bool> r = dumpLayout();
        if (r && !*r) {
            event->ignore();
            return;
        }
    }
    event->accept();
}
