#pragma once
// The update check: once per start, and not more often than updatesCheckInterval
// days, the update server's YAML version document is fetched over HTTPS on the
// GUI thread's event loop; a newer build is offered in a notification dialog
// whose answer decides the next check. The dates live in layout.yaml.
#include <QDialog>
#include <QString>
#include <functional>
#include <yaml-cpp/yaml.h>

class Layout;
class QNetworkReply;
class QWidget;

// status: "" (check again after the regular interval), "ignoreWeek",
// "ignoreVersion" or "ignoreYear"; buildDate: the offered date as the document
// gave it.
using UpdatesCallback = std::function<void(const QString& status, const QString& buildDate)>;

// Decides from the next-check date and the ignored build date (null nodes when
// absent) whether to ask the server, and sends the request. The reply when a
// request went out (null otherwise); its handler runs on the event loop when it
// finishes and calls the callback, or not (see gotResponse).
QNetworkReply* checkUpdates(QWidget* parent, UpdatesCallback callback, const YAML::Node& nextCheck,
                  const YAML::Node& versionCheck);

// The handler of the check's reply.
void gotResponse(QNetworkReply* reply);

// The callback of the main window: stores the next-check date (and the ignored
// build for "ignoreVersion") in the layout and writes it at once.
void updatesCB(Layout* layout, const QString& status, const QString& buildDate = QString());

// Whether updatesCheckInterval asks for checks at all (not empty, not 0).
bool updatesWanted();
// The check of a started main window: runs checkUpdates with the layout's dates
// when updatesWanted() and there is a layout.
class hslWindow;
QNetworkReply* startUpdateCheck(hslWindow& window);

// The notification dialog; status tells which button closed it ("" otherwise).
class updateInfo : public QDialog {
    Q_OBJECT
public:
    updateInfo(QWidget* parent, const QString& version, const QString& buildDate, const QString& message,
               const QString& linkText);
    QString status;
};
