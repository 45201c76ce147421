#pragma once
// Pieces the update check and the About dialog share: the address, the request,
// the certificate chain check and the reading of dates.
#include "common/log.h"

#include <QList>
#include <QSslError>
#include <QString>
#include <optional>
#include <yaml-cpp/yaml.h>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QLabel;
class QWidget;

namespace updates {

// Log lines of the update check carry "[UPD] ".
extern const PrefixedLog ulog;

// updatesURL, or the project's update address.
QString address();
// GET request of the address with the User-Agent "Tarnwick <version>/<platform>"
// (the About dialog adds " @"); its TLS trusts the system's certificates and the
// ones of sslCAFile.
QNetworkRequest request(bool about);
// The GUI thread's network access for the check.
QNetworkAccessManager& network();

// True when the reply failed before any HTTP status arrived.
bool networkFailed(QNetworkReply* reply);
// "[E] Network error code: " and "[E] Network error string: " at level 2.
void logNetworkError(QNetworkReply* reply);
// The reply's peer chain verified for the requested host name against the trusted
// certificates; the chain and every error logged. Empty (and nothing logged) with
// ignoreSSLValidation, and when a failed connection brought no certificate.
QList<QSslError> checkChain(QNetworkReply* reply);
// Every response header as "[w] name: value" at level 2.
void logHeaders(QNetworkReply* reply);

// A date node as "%Y-%m-%d"; a node that is not a date gives its text with
// isDate false.
QString dateText(const YAML::Node& node, bool* isDate = nullptr);
// The same, logging "[W] cannot treat %s as date. Maybe check your layout.yaml?".
QString layoutDateText(const YAML::Node& node);
// The own build date's day ("" with a warning when it cannot be read).
QString buildDay(const QString& buildDate);
// The reply's body (UTF-8) as YAML; nullopt after "[e] http/yaml error: %s" in
// the log when it cannot be parsed.
std::optional<YAML::Node> readDocument(QNetworkReply* reply);
// The logo with its tooltip, for both dialogs.
QLabel* logoLabel(QWidget* parent);
// "...visit <a href=page>site name</a>." for the web site's page.
QString siteLink(const QString& lead, const QString& page);
} // namespace updates
