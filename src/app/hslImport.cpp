// File -> "Import nameserver history trace": the chosen trace files are parsed on
// a worker thread while the window stays usable; only a trace that was read
// completely replaces the chart's providers. A failure leaves the chart as it was.
#include "hslImport.h"

#include "connect.h"
#include "hslWindow.h"
#include "workerGuard.h"

#include "chart/chartArea.h"
#include "common/log.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "kpi/dpTrace.h"
#include "kpi/hostLists.h"

#include <QFileDialog>
#include <QLineEdit>
#include <atomic>

namespace {

TraceFileDialog& dialogSlot()
{
    static TraceFileDialog d;
    return d;
}

QStringList chooseFiles(QWidget* parent)
{
    if (dialogSlot())
        return dialogSlot()(parent);
    return QFileDialog::getOpenFileNames(parent, QStringLiteral("Import nameserver_history.trc..."), QString(),
                                         QStringLiteral("Import nameserver history trace (*.trc)"));
}

// The setting import_timezone_offset: whole seconds, unset by default.
std::optional<int64_t> importOffset()
{
    const YAML::Node n = cfgNode("import_timezone_offset");
    if (!n.IsDefined() || n.IsNull())
        return std::nullopt;
    try {
        return n.as<long long>();
    } catch (const YAML::Exception&) {
        log(QStringLiteral("wrong import_timezone_offset setting: %1")
                .arg(n.IsScalar() ? QString::fromStdString(n.Scalar()) : QStringLiteral("(not a number)")),
            2);
        return std::nullopt;
    }
}

// The parsed trace in place of every provider of the chart, showing its last ten hours.
void showTrace(hslWindow& w, dpTrace* dp)
{
    w.chartArea->cleanDPs();
    w.configurations.clear();
    const int idx = w.chartArea->appendDP(dp);
    std::optional<std::map<QString, QStringList>> kpis;
    if (cfgTrue("saveKPIs", true))
        kpis = savedKpis(w.layout.get());
    w.chartArea->initDP(idx, kpis, traceParsingText);
    if (!w.chartLists->hosts.empty() && w.chartLists->hosts.front().to) {
        const QDateTime to = *w.chartLists->hosts.front().to;
        const QString format = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        w.chartArea->toEdit->setText(to.toString(format));
        w.chartArea->fromEdit->setText(to.addSecs(-10 * 3600).toString(format));
    }
    w.updateWindowTitle();
    w.chartArea->reloadChart();
}

// One running import. A child of the window: going away with it, it stops the
// parse and waits for the worker, so that no thread outlives the window.
class TraceImportJob : public QObject {
public:
    TraceImportJob(hslWindow* window, dpTrace* dp) : QObject(window), window_(window), dp_(dp)
    {
        setObjectName(QStringLiteral("traceImportJob"));
        thread_ = QThread::create([this] {
            runGuarded([this] {
                try {
                    dp_->parse([this](int percent) {
                        QMetaObject::invokeMethod(
                            this, [this, percent] { progress(percent); }, Qt::QueuedConnection);
                        return !cancel_.load();
                    });
                } catch (const trace::Error& e) {
                    error_ = QString::fromLocal8Bit(e.what());
                } catch (const std::bad_alloc&) {
                    error_ = QStringLiteral("not enough memory to hold the trace");
                }
            });
        });
        connect(thread_, &QThread::finished, this, [this] { finished(); });
        thread_->start();
    }
    ~TraceImportJob() override
    {
        cancel_ = true;
        thread_->wait();
        delete thread_;
        delete dp_;
    }

private:
    void progress(int percent)
    {
        window_->statusMessage(QStringLiteral("%1 %2%").arg(traceParsingText).arg(percent));
    }

    void finished()
    {
        thread_->wait();
        deleteLater();
        if (!dp_->isParsed()) {
            const QString text = error_.isEmpty() ? QStringLiteral("the trace could not be read") : error_;
            log(QStringLiteral("[!] trace import failed: %1").arg(text), 2);
            window_->statusMessage(QStringLiteral("Trace import failed"));
            msgDialog(QStringLiteral("Trace import error"),
                      QStringLiteral("The trace could not be imported, the chart stays as it was.\n\n") + text,
                      window_);
            return;
        }
        dpTrace* dp = dp_;
        dp_ = nullptr;
        showTrace(*window_, dp);
    }

    hslWindow* window_;
    dpTrace* dp_;
    QThread* thread_ = nullptr;
    std::atomic<bool> cancel_{false};
    QString error_; // written by the worker, read after it ended
};

} // namespace

void setTraceFileDialog(TraceFileDialog dialog)
{
    dialogSlot() = std::move(dialog);
}

void hslWindow::menuImport()
{
    if (findChild<QObject*>(QStringLiteral("traceImportJob"), Qt::FindDirectChildrenOnly)) {
        statusMessage(QStringLiteral("A trace is being imported already"));
        return;
    }
    const QStringList files = chooseFiles(this);
    log(QStringLiteral("trace files to import: %1").arg(files.join(QStringLiteral(", "))));
    if (files.isEmpty())
        return;
    auto* dp = new dpTrace(files, importOffset());
    dp->prepare();
    statusMessage(traceParsingText, true);
    new TraceImportJob(this, dp);
}
