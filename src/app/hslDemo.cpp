// File > "Open demo": a fresh day of demo load history written into the user's
// folder and connected at once, with CPU, memory and the example jobs chosen when
// the layout has nothing chosen for the demo hosts yet.
#include "connect.h"
#include "hslWindow.h"
#include "layout.h"

#include "common/log.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"
#include "demodata.h"

#include <QFile>
#include <QStatusBar>

namespace {

// Writes the demo file aside and puts it in place, so a connection still open on
// the previous demo keeps reading its own file.
bool writeDemoFile(const QString& path, std::string& error)
{
    const QString temp = path + ".new";
    QFile::remove(temp);
    try {
        demodata::writeFile(temp.toStdString());
    } catch (const std::exception& e) {
        error = e.what();
        QFile::remove(temp);
        return false;
    }
    QFile::remove(path);
    if (!QFile::rename(temp, path)) {
        error = "cannot rename " + temp.toStdString() + " to " + path.toStdString();
        return false;
    }
    return true;
}

// The demo's KPIs for each demo host the layout has no choice for.
void chooseDemoKpis(Layout& layout)
{
    YAML::Node kpis = layout["kpis"];
    if (!kpis.IsMap())
        kpis = YAML::Node(YAML::NodeType::Map);
    for (const std::string& host : demodata::hosts()) {
        const std::string key = host + ":";
        if (kpis[key].IsDefined())
            continue;
        YAML::Node list(YAML::NodeType::Sequence);
        for (const char* k : {"cpu", "memory_used", "cs-jobs"})
            list.push_back(k);
        list.SetStyle(YAML::EmitterStyle::Flow);
        kpis[key] = list;
    }
    layout.set("kpis", kpis);
}

} // namespace

void hslWindow::menuOpenDemo()
{
    const QString path = QString::fromStdString(programFolder() + "/demo.sqlite");
    statusMessage("Writing the demo data to " + path + "...", true);
    std::string error;
    if (!writeDemoFile(path, error)) {
        log("[!] demo data not written: " + error, 2);
        msgDialog("Open demo", QString::fromStdString("The demo data cannot be written: " + error), this);
        statusbar->clearMessage();
        return;
    }
    log("demo data written to " + path.toStdString());
    connConfig conf;
    conf.dbi = "SLT";
    conf.host = path.toStdString();
    conf.readonly = true;
    if (layout && cfgTrue("saveKPIs", true))
        chooseDemoKpis(*layout);
    primaryConf = conf;
    connectTo(conf, false);
}
