// The update check and the About dialog against a local HTTPS server whose
// certificate a test CA signed (tests/support/tlsServer.h).
#include "appfixture.h"
#include "tlsServer.h"

#include "app/about.h"
#include "app/constants.h"
#include "app/hslWindow.h"
#include "app/layout.h"
#include "app/updates.h"
#include "common/log.h"
#include "common/settings.h"

#include <QDate>
#include <QLabel>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <optional>

namespace {

// Runs the update check, its notification dialog and the About box against a local server that
// serves a made-up /version document. The served date is compared with the program's own build
// day, 2023-09-19, and with a build the user chose to ignore, which decides whether a dialog
// appears. Its answer reaches updatesCB as a status text, and that stores the next check day in
// layout.yaml, where the tests read it back. The dialog is modal and blocks the caller, so a
// DialogAnswer has to exist before check() is called; its timer presses the button from within the
// dialog's own event loop.
QString day(int fromToday)
{
    return QDate::currentDate().addDays(fromToday).toString("yyyy-MM-dd");
}

YAML::Node node(const QString& text)
{
    return YAML::Node(text.toStdString());
}

// Presses a button of the notification dialog when it appears and keeps its texts.
class DialogAnswer {
public:
    // Looks for the dialog every 20 ms, because nothing tells the test that it has opened. The
    // lambda uses this; the timer is a member, so it cannot fire after the object is gone.
    explicit DialogAnswer(QString button) : button_(std::move(button))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* d = qobject_cast<updateInfo*>(QApplication::activeModalWidget());
            if (!d)
                return;
            shown = true;
            title = d->windowTitle();
            for (QLabel* l : d->findChildren<QLabel*>()) {
                texts << l->text();
                if (!l->toolTip().isEmpty())
                    logoTip = l->toolTip();
            }
            for (QPushButton* b : d->findChildren<QPushButton*>())
                if (b->text() == button_)
                    b->click();
            // Still visible means that no button had the wanted text. Rejecting it ends the modal
            // loop, so the check goes on instead of hanging.
            if (d->isVisible())
                d->reject();
        });
        timer_.start();
    }
    bool shown = false;
    QString title, logoTip;
    QStringList texts;

private:
    QString button_;
    QTimer timer_;
};

} // namespace

// Points the settings at the test server and its CA, without which the certificate would not be
// accepted. The log level is process-wide, so the destructor sets it back to 3.
class UpdatesTest : public AppFolder {
protected:
    UpdatesTest()
    {
        setLogLevel(5);
        cfgSet("updatesURL", server.url());
        cfgSet("sslCAFile", server.caFile());
    }
    ~UpdatesTest() override { setLogLevel(3); }

    // Runs a check with the layout's callback; true when a request went out.
    // The callback's status is kept in `status` (nullopt: not called).
    bool check(const YAML::Node& nextCheck = {}, const YAML::Node& versionCheck = {})
    {
        // Cleared first, so a status left by the check before cannot pass for a callback of this
        // one.
        status.reset();
        QNetworkReply* r = checkUpdates(
            nullptr,
            [this](const QString& s, const QString& d) {
                status = s;
                updatesCB(&layout, s, d);
            },
            nextCheck, versionCheck);
        if (!r)
            return false;
        bool done = false;
        // Slots run in the order they were connected, so a handler that checkUpdates put on this
        // signal, with dialog and callback, is through before done turns true. The signal cannot
        // have been missed, since the event loop has not run since the request was made.
        QObject::connect(r, &QNetworkReply::finished, [&done] { done = true; });
        EXPECT_TRUE(QTest::qWaitFor([&done] { return done; }, 30000));
        return true;
    }
    // Reads the file, not the member layout, so it proves that the callback saved. A missing key
    // and a value that is no scalar both give an empty text.
    QString layoutValue(const char* key) const
    {
        const YAML::Node n = Layout(true)[key];
        return n.IsScalar() ? QString::fromStdString(n.Scalar()) : QString();
    }
    void serveVersion(const QString& date, const std::string& extra = {})
    {
        server.serve("/version",
                     "version: '0.96'\ndate: " + date.toStdString() + "\nmessage: Faster charts.\n" + extra);
    }

    TlsServer server;
    Layout layout{false};
    // An empty text means that the callback ran without a choice made; nullopt means that it did
    // not run.
    std::optional<QString> status;
};

TEST_F(UpdatesTest, NextCheckDateDecidesWhetherToAsk)
{
    serveVersion("2023-09-19");
    // Only a day in the past is due: today and three days ahead send no request, yesterday does.
    EXPECT_FALSE(check(node(day(0))));
    EXPECT_FALSE(check(node(day(3))));
    EXPECT_EQ(server.requests(), "");
    EXPECT_TRUE(check(node(day(-1))));
    EXPECT_EQ(server.requests(), "/version Tarnwick 0.95/" + std::string(constants::platform) + "\n");
    EXPECT_NE(logText().find("[UPD] Okay, we need a version check due to nextCheck value (" + day(-1).toStdString()),
              std::string::npos);
    // a value that is no date is compared as text, with a warning
    EXPECT_TRUE(check(node("soon")) == false);
    // Letters sort after digits, so "soon" is greater than today's date, counts as a later day and
    // sends no request.
    EXPECT_NE(logText().find("[UPD] [W] cannot treat soon as date. Maybe check your layout.yaml?"), std::string::npos);
}

TEST_F(UpdatesTest, OwnBuildDayShowsNoDialogAndSetsTheNextCheck)
{
    cfgSet("updatesCheckInterval", 5);
    serveVersion("2023-09-19");
    DialogAnswer answer("Remind me next week");
    ASSERT_TRUE(check());
    EXPECT_FALSE(answer.shown);
    EXPECT_EQ(status, QString(""));
    EXPECT_EQ(layoutValue("updateNextCheck"), day(5));
    EXPECT_EQ(layoutValue("updateVersionCheck"), "");
    EXPECT_NE(logText().find("There is no new version, current build 2023-09-19, last published 2023-09-19"),
              std::string::npos);
}

TEST_F(UpdatesTest, NewerBuildIsOfferedAndTheAnswerIsStored)
{
    const struct {
        const char* button;
        const char* status;
        int days;
    } rows[] = {{"Remind me next week", "ignoreWeek", 7},
                {"Ignore updates for 1 year", "ignoreYear", 365},
                {"Ignore this update", "ignoreVersion", 7}};
    serveVersion("2024-01-05");
    // check() passes neither date, so the answer stored by one row does not silence the dialog in
    // the next.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.button);
        DialogAnswer answer(r.button);
        ASSERT_TRUE(check());
        ASSERT_TRUE(answer.shown);
        EXPECT_EQ(answer.title, "Version update notification");
        EXPECT_EQ(answer.logoTip, "You are more than the sum of what you consume.");
        EXPECT_TRUE(answer.texts.contains("Installed version: 0.95, 2023-09-19<br/>Last avaible version: 0.96, 2024-01-05."))
            << answer.texts.join('|').toStdString();
        EXPECT_TRUE(answer.texts.contains("Faster charts."));
        EXPECT_TRUE(answer.texts.contains(QString("To download this version and review last changes please visit "
                                                  "<a href=\"%1\">%2</a>.")
                                              .arg(constants::webSite, constants::webSiteName)));
        EXPECT_EQ(status, QString(r.status));
        EXPECT_EQ(layoutValue("updateNextCheck"), day(r.days));
    }
    EXPECT_EQ(layoutValue("updateVersionCheck"), "2024-01-05");
    // closed without a button: the regular interval
    DialogAnswer closer("");
    ASSERT_TRUE(check());
    EXPECT_TRUE(closer.shown);
    EXPECT_EQ(status, QString(""));
}

TEST_F(UpdatesTest, NotificationAnswersTheKeyboard)
{
    const struct {
        Qt::Key key;
        const char* status;
    } rows[] = {{Qt::Key_Return, "ignoreWeek"}, {Qt::Key_Enter, "ignoreWeek"}, {Qt::Key_Escape, ""}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        updateInfo d(nullptr, "0.96", "2024-01-05", "Faster <a href=\"https://example.org\">charts</a>.",
                     "Visit <a href=\"https://example.org\">us</a>.");
        // Fires once exec() runs its loop. The key goes to the widget with the focus, as a real
        // one would, so the test also covers which button answers by default.
        QTimer::singleShot(0, &d, [&d, &r] {
            QApplication::setActiveWindow(&d);
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus ? focus : &d, r.key);
            QTimer::singleShot(2000, &d, [&d] { d.done(-1); }); // a key without effect fails, not hangs
        });
        // exec() gives 1 or 0 for accepted and rejected, so -1 can only come from the timer above.
        EXPECT_NE(d.exec(), -1);
        EXPECT_EQ(d.status, QString(r.status));
    }
}

TEST_F(UpdatesTest, IgnoredBuildIsNotOfferedAgainButALaterOneIs)
{
    serveVersion("2024-01-05");
    {
        DialogAnswer answer("Remind me next week");
        // Equal dates are skipped and only a later one is offered: 2024-01-05 is not after
        // 2024-01-05, while 2024-02-01 below is.
        ASSERT_TRUE(check({}, node("2024-01-05")));
        EXPECT_FALSE(answer.shown);
        EXPECT_EQ(status, QString(""));
        EXPECT_NE(logText().find("Skipping update dialog due to versionCheck value: 2024-01-05, last build: 2024-01-05"),
                  std::string::npos);
    }
    serveVersion("2024-02-01");
    DialogAnswer answer("Remind me next week");
    ASSERT_TRUE(check({}, node("2024-01-05")));
    EXPECT_TRUE(answer.shown);
    EXPECT_EQ(status, QString("ignoreWeek"));
    EXPECT_NE(logText().find("Okay, there is a published build later than versionCheck: 2024-02-01 > 2024-01-05"),
              std::string::npos);
}

TEST_F(UpdatesTest, BetaIsOfferedOnlyWhenWanted)
{
    serveVersion("2023-09-19", "versionBeta: 0.97b\ndateBeta: 2024-03-03\nmessageBeta: Try the beta.\n");
    {
        DialogAnswer answer("Ignore this update");
        ASSERT_TRUE(check());
        EXPECT_FALSE(answer.shown); // the release is our own build
    }
    // The release still equals the own build, so only the beta can bring up the dialog from here
    // on.
    cfgSet("updatesCheckBeta", true);
    DialogAnswer answer("Ignore this update");
    ASSERT_TRUE(check());
    ASSERT_TRUE(answer.shown);
    EXPECT_TRUE(answer.texts.contains("Installed version: 0.95, 2023-09-19<br/>Last avaible version: 0.97b, 2024-03-03."));
    EXPECT_TRUE(answer.texts.contains("Try the beta."));
    EXPECT_TRUE(answer.texts.contains(QString("To download last BETA version and review last changes visit "
                                              "<a href=\"%1/changelog\">%2</a>.")
                                          .arg(constants::webSite, constants::webSiteName)));
    EXPECT_EQ(layoutValue("updateVersionCheck"), "2024-03-03");
    EXPECT_NE(logText().find("There is a beta version available..."), std::string::npos);
}

TEST_F(UpdatesTest, FailuresEndInTheLogAndTheCallbackRule)
{
    // Only the missing document reaches the callback, which then sets the regular next check. The
    // three bad bodies leave it uncalled, so it stores no new day.
    const struct {
        const char* name;
        const char* body; // nullptr: no document (404)
        const char* logLine;
        bool callback;
    } rows[] = {
        {"not found", nullptr, "[UPD] [E] Response, status is not 200, aborting", true},
        {"broken yaml", "version: [0.96\n", "[UPD] [e] http/yaml error: ", false},
        {"empty document", "", "[UPD] Some kind of version check error", false},
        {"not a mapping", "- 0.96\n", "[UPD] Some kind of version check error", false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        server.serve("/version", r.body ? r.body : "");
        // The path /missing is never served, so it gives the 404 of the first row.
        cfgSet("updatesURL", server.url(r.body ? "/version" : "/missing"));
        DialogAnswer answer("Remind me next week");
        ASSERT_TRUE(check());
        EXPECT_FALSE(answer.shown);
        EXPECT_EQ(status.has_value(), r.callback);
        EXPECT_NE(logText().find(r.logLine), std::string::npos) << logText();
    }
    EXPECT_NE(logText().find("[UPD] [w] Content-Type: "), std::string::npos);
    // nobody listens: a network error, the regular interval applies
    cfgSet("updatesURL", "https://localhost:1/version");
    // The request goes out and fails, yet the callback still runs. With no interval set in this
    // test, the next check is 7 days away.
    ASSERT_TRUE(check());
    EXPECT_EQ(status, QString(""));
    EXPECT_NE(logText().find("[UPD] [E] Network error code: "), std::string::npos);
    EXPECT_EQ(layoutValue("updateNextCheck"), day(7));
}

TEST_F(UpdatesTest, CertificateForAnotherHostStopsTheCheck)
{
    TlsServer other("otherhost.test");
    other.serve("/version", "version: '0.96'\ndate: 2024-01-05\n");
    cfgSet("updatesURL", other.url());
    // The second server's CA is accepted, which leaves the host name as the only thing wrong with
    // the certificate.
    cfgSet("sslCAFile", other.caFile());
    setLogLevel(1); // the chain is logged at level 1
    DialogAnswer answer("Remind me next week");
    ASSERT_TRUE(check());
    EXPECT_FALSE(answer.shown);
    // Unlike after a network error, the callback is not run, so no next check day is stored and
    // the check is not put off.
    EXPECT_FALSE(status.has_value());
    EXPECT_FALSE(Layout(true).has("updateNextCheck"));
    const std::string log = logText();
    EXPECT_NE(log.find("[UPD] -\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[UPD]     Issuer O: Tarnwick Test, OU: Test CA, DisplayName: Tarnwick Test CA"),
              std::string::npos);
    EXPECT_NE(log.find("[UPD]     Subject otherhost.test (Tarnwick Test Server), SN: "), std::string::npos);
    EXPECT_NE(log.find("[UPD]     Validity "), std::string::npos);
    EXPECT_NE(log.find("[UPD] [E]: "), std::string::npos);

    setLogLevel(5);
    About about;
    about.checkForUpdates();
    EXPECT_EQ(about.result->text(), "requesting...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return about.result->text() != "requesting..."; }, 30000));
    EXPECT_TRUE(about.result->text().startsWith("SSL error, check tarnwick.log file for the details.\n"))
        << about.result->text().toStdString();
    EXPECT_TRUE(about.result->text().contains("host name did not match")) << about.result->text().toStdString();
    EXPECT_NE(logText().find("[UPD] [W] Aborting due to SSL issues"), std::string::npos);
}

TEST_F(UpdatesTest, AboutShowsPublishedVersionsAndNeverTouchesTheLayout)
{
    serveVersion("2024-01-05", "versionBeta: 0.97b\ndateBeta: 2024-03-03\n");
    About about;
    EXPECT_EQ(about.windowTitle(), "About");
    about.checkForUpdates();
    ASSERT_TRUE(QTest::qWaitFor([&] { return about.result->text() != "requesting..."; }, 30000));
    EXPECT_EQ(about.result->text(), "Last published version is 0.96, build 2024-01-05.");
    EXPECT_EQ(about.betaResult->text(), "Last <i>beta</i> is 0.97b, 2024-03-03.");
    // The trailing @ sets a request from the About box apart from one of the automatic check,
    // which ends after the platform.
    EXPECT_EQ(server.requests(), "/version Tarnwick 0.95/" + std::string(constants::platform) + " @\n");
    // A check by hand must not move the day of the automatic one.
    EXPECT_FALSE(Layout(true).has("updateNextCheck"));

    server.serve("/version", "");
    about.checkForUpdates();
    // Looked at before the event loop runs: the old beta line is cleared when the request starts,
    // not when the answer comes.
    EXPECT_EQ(about.betaResult->text(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return about.result->text() != "requesting..."; }, 30000));
    EXPECT_EQ(about.result->text(), "<network error>");
}

TEST_F(UpdatesTest, WindowChecksOnlyWithAnInterval)
{
    // A value of 0 turns the check off. Text that is no number, such as x, leaves it on, and so
    // does a missing setting.
    const struct {
        const char* interval; // nullptr: not set
        bool wanted;
    } rows[] = {{nullptr, true}, {"7", true}, {"0", false}, {"", false}, {"x", true}};
    for (const auto& r : rows) {
        cfgReplace({});
        if (r.interval)
            cfgSet("updatesCheckInterval", std::string(r.interval));
        EXPECT_EQ(updatesWanted(), r.wanted) << (r.interval ? r.interval : "unset");
    }
    // The loop emptied all settings with cfgReplace, the address and CA from the constructor too,
    // so they are set again.
    cfgSet("updatesURL", server.url());
    cfgSet("sslCAFile", server.caFile());
    serveVersion("2023-09-19");
    cfgSet("updatesCheckInterval", 0);
    {
        hslWindow w;
        EXPECT_EQ(startUpdateCheck(w), nullptr);
        w.close();
    }
    EXPECT_EQ(server.requests(), "");
    cfgSet("updatesCheckInterval", 3);
    hslWindow w;
    QNetworkReply* r = startUpdateCheck(w);
    ASSERT_NE(r, nullptr);
    // The window brings its own callback, so status stays unset here and the key in the file is
    // the sign that the check is done. Interval 3 gives today plus 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Layout(true).has("updateNextCheck"); }, 30000));
    EXPECT_EQ(layoutValue("updateNextCheck"), day(3));
    w.close();
}
