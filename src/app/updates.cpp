// The update check of the start: decision, request, reply and the notification
// dialog; the callback of the main window that stores the result.
#include "updates.h"

#include "constants.h"
#include "hslWindow.h"
#include "layout.h"
#include "updatesNet.h"

#include "common/settings.h"

#include <QDate>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <optional>

using updates::ulog;

namespace {

// The one pending check of the process.
struct CheckState {
    // The window can be destroyed while the request is still running; the pointer then reads null
    // and the dialog opens without a parent.
    QPointer<QWidget> parent;
    UpdatesCallback callback;
    // Empty when the layout ignores no build; otherwise the date text that an offer must exceed to
    // be shown.
    std::optional<QString> versionCheck;
    QString address;
};

CheckState& state()
{
    // checkUpdates fills this and gotResponse reads it later from the event loop, so the values
    // have to outlive both calls.
    static CheckState s;
    return s;
}

void callBack(const QString& status, const QString& buildDate = QString())
{
    if (state().callback)
        state().callback(status, buildDate);
}

QString scalarText(const YAML::Node& n)
{
    // Looking up a missing key in the document gives an undefined node, so callers can pass
    // lookups straight in and get an empty string.
    if (!n.IsDefined() || n.IsNull())
        return {};
    if (n.IsScalar())
        return QString::fromStdString(n.Scalar());
    // A map or sequence has no scalar text, so it is written back as YAML. The log of the whole
    // document needs this for nested values.
    YAML::Emitter e;
    e.SetMapFormat(YAML::Flow);
    e.SetSeqFormat(YAML::Flow);
    e << n;
    return QString::fromUtf8(e.c_str());
}

// What the document offers: the release, or the beta when beta updates are wanted.
struct Offer {
    QString version;
    // This raw text goes back to the callback; dateText is the one that is compared and displayed.
    QString date;     // as in the document
    QString dateText; // "%Y-%m-%d", or the version when the date is none
    QString message;
    QString linkText;
};

Offer offerOf(const YAML::Node& doc)
{
    // Both conditions are needed: a user who wants betas still gets the release when the document
    // names no versionBeta. Without the setting, constants::isbeta decides.
    const bool beta =
        cfgTrue("updatesCheckBeta", constants::isbeta) && !scalarText(doc["versionBeta"]).isEmpty();
    Offer o;
    if (beta) {
        ulog("There is a beta version available...");
        o.version = scalarText(doc["versionBeta"]);
        o.date = scalarText(doc["dateBeta"]);
        o.message = scalarText(doc["messageBeta"]);
        o.linkText = updates::siteLink("To download last BETA version and review last changes visit ", "/changelog");
    } else {
        o.version = scalarText(doc["version"]);
        o.date = scalarText(doc["date"]);
        o.message = scalarText(doc["message"]);
        o.linkText = updates::siteLink("To download this version and review last changes please visit ", "");
    }
    bool isDate = false;
    // The text is wrapped in a new node because dateText reads nodes. With the date "soon" and the
    // version "0.96", dateText ends up as "0.96".
    o.dateText = updates::dateText(YAML::Node(o.date.toStdString()), &isDate);
    if (!isDate)
        o.dateText = o.version;
    return o;
}

// Whether the offer deserves the dialog (logs the reason either way).
bool worthShowing(const Offer& o, const QString& ownDay)
{
    // An ignored build replaces the own build's day as the threshold; ownDay is not looked at in
    // this branch.
    const std::optional<QString>& ignored = state().versionCheck;
    if (ignored) {
        // Texts of the form yyyy-MM-dd sort in calendar order, so comparing strings is enough:
        // "2024-05-01" < "2024-05-10". An equal text is the ignored build itself and stays hidden.
        if (*ignored < o.dateText) {
            ulog("Okay, there is a published build later than versionCheck: " + o.dateText + " > " + *ignored, 2);
            return true;
        }
        ulog("Skipping update dialog due to versionCheck value: " + *ignored + ", last build: " + o.dateText, 4);
        return false;
    }
    // Strictly later: a build published on the same day as the own one is not offered.
    if (!(o.dateText > ownDay)) {
        ulog("There is no new version, current build " + ownDay + ", last published " + o.dateText, 4);
        return false;
    }
    ulog("There is a build newer than current one: " + o.dateText + " > " + ownDay, 4);
    return true;
}

} // namespace

QNetworkReply* checkUpdates(QWidget* parent, UpdatesCallback callback, const YAML::Node& nextCheck,
                  const YAML::Node& versionCheck)
{
    const auto shown = [](const YAML::Node& n) { return n.IsDefined() && !n.IsNull() ? scalarText(n) : "None"; };
    ulog("checkUpdates, nextCheck: " + shown(nextCheck) + ", versionCheckIn: " + shown(versionCheck), 5);
    // Without a stored date the request goes out at once. A skipped check returns before the
    // shared state is touched.
    if (nextCheck.IsDefined() && !nextCheck.IsNull()) {
        const QString next = updates::layoutDateText(nextCheck);
        // The stored day itself still skips: with 2024-05-08 the first request goes out on
        // 2024-05-09.
        if (next < QDate::currentDate().toString("yyyy-MM-dd")) {
            ulog("Okay, we need a version check due to nextCheck value (" + next + "), triggering the request...", 2);
        } else {
            ulog("Skipping update check due to nextCheck value: " + next, 4);
            return nullptr;
        }
    }
    CheckState& s = state();
    s.parent = parent;
    s.callback = std::move(callback);
    // A date left from an earlier check must not decide this one when the layout no longer has
    // any.
    s.versionCheck.reset();
    if (versionCheck.IsDefined() && !versionCheck.IsNull())
        s.versionCheck = updates::layoutDateText(versionCheck);
    s.address = updates::address();
    QNetworkReply* reply = updates::network().get(updates::request(false));
    // The reply is also the context object, so the handler goes away with it. Connecting after
    // get() loses nothing, because finished arrives through the event loop.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply] { gotResponse(reply); });
    ulog("Update check request sent (" + s.address + ")...", 4);
    return reply;
}

void gotResponse(QNetworkReply* reply)
{
    // Deletion is deferred, so the reply stays readable below and the early returns need no
    // clean-up of their own.
    reply->deleteLater();
    const bool failed = updates::networkFailed(reply);
    if (failed)
        updates::logNetworkError(reply);
    // This comes before the test of failed: a rejected certificate can also make the request fail,
    // and that path would call back and postpone the next check.
    if (!updates::checkChain(reply).isEmpty()) {
        ulog("[E] Aborting due to SSL issues", 2);
        return; // no callback: the next start checks again
    }
    if (failed) {
        // With updatesCB as the callback, an unreachable server counts as a finished check: the
        // next one is due after the regular interval, not at the next start.
        callBack("");
        return;
    }
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    ulog("Got update response, status: " + (statusAttr.isValid() ? statusAttr.toString() : QString("None")), 2);
    bool ok = false;
    const int status = statusAttr.toInt(&ok);
    if (!statusAttr.isValid() || !ok) {
        ulog("[E] http/yaml error: no HTTP status in the reply", 2);
        callBack("");
        return;
    }
    if (status != 200) {
        updates::logHeaders(reply);
        callBack("");
        ulog("[E] Response, status is not 200, aborting", 2);
        return;
    }
    // A document that cannot be parsed ends the check without a callback, so the stored next-check
    // date stays as it was.
    const std::optional<YAML::Node> read = updates::readDocument(reply);
    if (!read)
        return;
    const YAML::Node& doc = *read;
    // The lookups by key in offerOf need a map; yaml-cpp throws on a scalar root.
    if (!doc.IsMap() || doc.size() == 0) {
        ulog("Some kind of version check error", 2);
        return;
    }
    const QString ownDay = updates::buildDay(constants::build_date);
    for (auto it = doc.begin(); it != doc.end(); ++it)
        ulog("ver: " + scalarText(it->first) + " = " + scalarText(it->second), 5);
    const Offer o = offerOf(doc);
    if (!worthShowing(o, ownDay)) {
        callBack("");
        return;
    }
    // The dialog is modal and runs its own event loop; exec returns once it is closed.
    updateInfo dialog(state().parent, o.version, o.dateText, o.message, o.linkText);
    dialog.exec();
    // The status is still empty when no button was used, for example after Escape, which leads to
    // the regular interval.
    callBack(dialog.status, o.date);
}

updateInfo::updateInfo(QWidget* parent, const QString& version, const QString& buildDate, const QString& message,
                       const QString& linkText)
    : QDialog(parent)
{
    setWindowTitle("Version update notification");
    setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));
    // Removes the "?" button that Qt 5 puts into dialog title bars on Windows.
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ulog(linkText, 2);

    auto* top = new QHBoxLayout;
    top->addWidget(updates::logoLabel(this), 0, Qt::AlignTop);
    top->addSpacing(12);

    auto* right = new QVBoxLayout;
    auto* versions = new QLabel(QString("Installed version: %1, %2<br/>Last avaible version: %3, %4.")
                                    .arg(constants::version, updates::buildDay(constants::build_date), version,
                                         buildDate));
    versions->setTextFormat(Qt::RichText);
    auto* msg = new QLabel(message);
    msg->setWordWrap(true);
    msg->setTextFormat(Qt::AutoText);
    msg->setOpenExternalLinks(true);
    auto* link = new QLabel(linkText);
    link->setTextFormat(Qt::RichText);
    link->setWordWrap(true);
    link->setOpenExternalLinks(true);
    right->addWidget(versions);
    right->addSpacing(8);
    right->addWidget(msg);
    right->addStretch(2);
    right->addWidget(link);
    right->addStretch(1);
    top->addLayout(right, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The status texts must match the ones updatesCB compares with; an unknown one would get the
    // regular interval.
    const struct {
        const char* label;
        const char* status;
    } choices[] = {{"Remind me next week", "ignoreWeek"},
                   {"Ignore this update", "ignoreVersion"},
                   {"Ignore updates for 1 year", "ignoreYear"}};
    for (const auto& c : choices) {
        auto* b = new QPushButton(c.label);
        // Push buttons in a dialog are auto-default, so the focused one would take over Enter from
        // the default button.
        b->setAutoDefault(false);
        // Compares addresses, not characters: true for the first entry of the table.
        if (c.status == choices[0].status) {
            // Enter postpones by a week, whatever else holds the focus
            b->setDefault(true);
            b->setFocus();
        }
        const QString st = c.status;
        connect(b, &QPushButton::clicked, this, [this, st] {
            status = st;
            accept();
        });
        buttons->addWidget(b);
    }

    auto* box = new QVBoxLayout(this);
    box->addLayout(top, 1);
    box->addLayout(buttons);
    setMinimumWidth(560);
}

void updatesCB(Layout* layout, const QString& status, const QString& buildDate)
{
    // Stays in force when the setting is missing, empty, negative or not a number: "14" gives 14
    // days, "-3" logs a warning and gives 7.
    int interval = 7;
    const YAML::Node n = cfgNode("updatesCheckInterval");
    const QString text = n.IsDefined() ? scalarText(n).trimmed() : QString("7");
    if (!text.isEmpty()) {
        bool ok = false;
        const int v = text.toInt(&ok);
        if (ok && v >= 0)
            interval = v;
        else
            ulog("[!] unexpected updateCheckInterval: " + text, 2);
    }
    ulog("Updates callback, status: [" + status + "]", 4);
    if (!layout)
        return;
    const QDate today = QDate::currentDate();
    // An empty status and "ignoreVersion" keep the regular interval. "ignoreYear" on 2024-05-01
    // stores 2025-05-01.
    int days = interval;
    if (status == "ignoreWeek")
        days = 7;
    else if (status == "ignoreYear")
        days = 365;
    layout->remove("updateNextCheck");
    layout->set("updateNextCheck", today.addDays(days).toString("yyyy-MM-dd").toStdString());
    // The other answers leave this value alone, so a build ignored earlier remains the threshold
    // of later checks.
    if (status == "ignoreVersion")
        layout->set("updateVersionCheck", buildDate.toStdString());
    // With saveLayout off the new dates stay in the layout object and are not written here.
    if (cfgTrue("saveLayout", true))
        layout->dump();
}

bool updatesWanted()
{
    const YAML::Node n = cfgNode("updatesCheckInterval");
    const QString interval = n.IsDefined() ? scalarText(n).trimmed() : QString("7");
    bool isNumber = false;
    // toInt also returns 0 for text that is no number, so isNumber tells the two apart: "0"
    // switches checks off, while "abc" keeps them on and updatesCB falls back to 7 days.
    return !interval.isEmpty() && !(interval.toInt(&isNumber) == 0 && isNumber);
}

QNetworkReply* startUpdateCheck(hslWindow& window)
{
    if (!updatesWanted() || !window.layout)
        return nullptr;
    // The reply can arrive after the window is gone; the callback then drops the result instead of
    // reaching for its layout.
    QPointer<hslWindow> w(&window);
    return checkUpdates(
        &window,
        [w](const QString& status, const QString& buildDate) {
            if (w)
                updatesCB(w->layout.get(), status, buildDate);
        },
        (*window.layout)["updateNextCheck"], (*window.layout)["updateVersionCheck"]);
}
