// The request, the certificate chain check and the date texts of the update
// check and the About dialog.
#include "updatesNet.h"

#include "constants.h"

#include "common/settings.h"

#include <QDate>
#include <QDateTime>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPixmap>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

namespace updates {

const PrefixedLog ulog("UPD");

QString address()
{
    // An updatesURL that is set but empty also falls back to the built-in address.
    const std::string url = cfg("updatesURL", "");
    return url.empty() ? QString(constants::updatesURL) : QString::fromStdString(url);
}

namespace {

// The system's trusted certificates plus those of sslCAFile. The chain check
// (QSslCertificate::verify) reads the default configuration's authorities, so
// the set is made the default for the process's Qt network use, which is this
// check only.
QSslConfiguration trustedConfiguration()
{
    // Starts from the system's list on every call, not from the default configuration, so repeated
    // calls do not pile up the certificates of sslCAFile.
    QList<QSslCertificate> cas = QSslConfiguration::systemCaCertificates();
    const std::string caFile = cfg("sslCAFile", "");
    if (!caFile.empty()) {
        const QList<QSslCertificate> extra = QSslCertificate::fromPath(QString::fromStdString(caFile), QSsl::Pem);
        // An unreadable file is only a warning: the check goes on with the system's certificates
        // alone.
        if (extra.isEmpty())
            ulog("[W] no certificate could be read from sslCAFile: " + caFile, 2);
        cas += extra;
    }
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setCaCertificates(cas);
    // QSslCertificate::verify takes no configuration argument, so request() has to run before
    // checkChain() for the certificates of sslCAFile to count there.
    QSslConfiguration::setDefaultConfiguration(conf);
    return conf;
}

QString joined(const QStringList& parts)
{
    return parts.join(", ");
}

// Walks the chain backwards: Qt lists the server's own certificate first, so the log starts at the
// issuing end and finishes with the server.
void logChain(const QList<QSslCertificate>& chain, int level)
{
    for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
        const QSslCertificate& c = *it;
        ulog("-", level);
        ulog("    Issuer O: " + joined(c.issuerInfo(QSslCertificate::Organization)) +
                 ", OU: " + joined(c.issuerInfo(QSslCertificate::OrganizationalUnitName)) +
                 ", DisplayName: " + c.issuerDisplayName(),
             level);
        ulog("    Subject " + joined(c.subjectInfo(QSslCertificate::CommonName)) + " (" +
                 joined(c.subjectInfo(QSslCertificate::Organization)) + "), SN: " + QString(c.serialNumber()),
             level);
        ulog("    Validity " + c.effectiveDate().toString("yyyy-MM-dd HH:mm:ss") + " - " +
                 c.expiryDate().toString("yyyy-MM-dd HH:mm:ss"),
             level);
    }
}

} // namespace

QNetworkRequest request(bool about)
{
    QNetworkRequest r{QUrl(address())};
    QString agent = QString("Tarnwick %1/%2").arg(constants::version, constants::platform);
    if (about)
        agent += " @";
    r.setRawHeader("User-Agent", agent.toUtf8());
    r.setSslConfiguration(trustedConfiguration());
    return r;
}

QNetworkAccessManager& network()
{
    // Created on the first call and kept until the process ends, so no destructor runs at exit,
    // when the application object may already be gone. The first call also fixes the thread the
    // manager belongs to.
    static QNetworkAccessManager* manager = new QNetworkAccessManager();
    return *manager;
}

// Qt reports HTTP failures as errors too, but those carry a status code: a 404 sets the error and
// has a valid attribute, so this gives false. A refused connection has no status and gives true.
bool networkFailed(QNetworkReply* reply)
{
    return reply->error() != QNetworkReply::NoError &&
           !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

void logNetworkError(QNetworkReply* reply)
{
    ulog("[E] Network error code: " + std::to_string(int(reply->error())), 2);
    ulog("[E] Network error string: " + reply->errorString(), 2);
}

// Only reports: the reply is not aborted here, the caller has to act on the returned list.
QList<QSslError> checkChain(QNetworkReply* reply)
{
    if (cfgTrue("ignoreSSLValidation"))
        return {};
    const QList<QSslCertificate> chain = reply->sslConfiguration().peerCertificateChain();
    if (chain.isEmpty() && networkFailed(reply))
        return {}; // the connection failed before any certificate came
    const QString host = reply->request().url().host();
    QList<QSslError> errors;
    // A reply that did not fail on the network but brought no certificate, as with a plain http
    // address, counts as an error and not as a pass.
    if (chain.isEmpty())
        errors << QSslError(QSslError::NoPeerCertificate);
    else
        errors = QSslCertificate::verify(chain, host);
    // A rejected chain is logged at level 1, an accepted one only from loglevel 4 on, so the
    // default of 3 leaves it out.
    if (!errors.isEmpty())
        logChain(chain, 1);
    else if (cfg<int>("loglevel", 3) >= 4)
        logChain(chain, 4);
    for (const QSslError& e : errors)
        ulog("[E]: " + QString::number(int(e.error())) + ": " + e.errorString(), 1);
    if (errors.isEmpty())
        ulog("No SSL errors detected.", 4);
    return errors;
}

void logHeaders(QNetworkReply* reply)
{
    for (const auto& h : reply->rawHeaderPairs())
        ulog("[w] " + QString::fromUtf8(h.first) + ": " + QString::fromUtf8(h.second), 2);
}

// Decides by length first: ten characters must be the day alone, and a longer text needs T, t or a
// space as its eleventh character. A day followed by T10:20:30 thus gives the day, while a day
// with one more digit comes back unchanged, as does a ten-letter word that fromString rejects.
QString dateText(const YAML::Node& node, bool* isDate)
{
    // A map, a list or a null node has no scalar text and ends as an empty text that is not a
    // date.
    const QString text = node.IsScalar() ? QString::fromStdString(node.Scalar()) : QString();
    // a YAML date, or a timestamp whose day comes first
    const bool dayFirst = text.size() == 10 || (text.size() > 10 && QString("Tt ").contains(text[10]));
    const QDate d = dayFirst ? QDate::fromString(text.left(10), "yyyy-MM-dd") : QDate();
    if (isDate)
        *isDate = d.isValid();
    return d.isValid() ? d.toString("yyyy-MM-dd") : text;
}

QString layoutDateText(const YAML::Node& node)
{
    bool isDate = false;
    const QString text = dateText(node, &isDate);
    if (!isDate)
        ulog("[W] cannot treat " + text + " as date. Maybe check your layout.yaml?", 2);
    return text;
}

QString buildDay(const QString& buildDate)
{
    // The whole pattern must match, time included: a day alone is rejected and gives the empty
    // result.
    const QDateTime t = QDateTime::fromString(buildDate, "yyyy-MM-dd HH:mm:ss");
    if (!t.isValid()) {
        ulog("[W] Cannot convert build_date to datetime: " + buildDate, 2);
        return {};
    }
    return t.date().toString("yyyy-MM-dd");
}

std::optional<YAML::Node> readDocument(QNetworkReply* reply)
{
    try {
        // readAll() empties the reply, so the body can be taken from it once; a second call would
        // parse an empty text.
        return YAML::Load(QString::fromUtf8(reply->readAll()).toStdString());
    } catch (const YAML::Exception& e) {
        ulog(std::string("[e] http/yaml error: ") + e.what(), 2);
        return std::nullopt;
    }
}

QLabel* logoLabel(QWidget* parent)
{
    auto* logo = new QLabel(parent);
    const QPixmap pm(resourcePathQ("ico", "logo.png"));
    // The picture is fitted into the square, not stretched: 256 x 128 becomes 128 x 64.
    logo->setPixmap(pm.scaled(128, 128, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    logo->setToolTip("You are more than the sum of what you consume.");
    logo->setAlignment(Qt::AlignTop);
    return logo;
}

QString siteLink(const QString& lead, const QString& page)
{
    // The page is joined to webSite without a separator, so a slash needed between them has to
    // come with one of the two.
    return lead + "<a href=\"" + QString(constants::webSite) + page + "\">" + constants::webSiteName + "</a>.";
}

} // namespace updates
