/*
 * Shows the running version in a dialog and, on request, fetches a published version document over
 * HTTP and displays what it says. A click on the button leads to checkForUpdates, which sends the
 * request and hands the finished reply to gotResponse. That method tests transport, certificate
 * chain, HTTP status and document in this order and returns at the first one that ends the check.
 * The outcome goes to the two result labels, and the checked signal follows once they are set.
 */
#include "about.h"

#include "constants.h"
#include "updatesNet.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/settings.h"

using updates::ulog;

About::About(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("About");
    setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* top = new QHBoxLayout;
    top->addWidget(updates::logoLabel(this), 0, Qt::AlignTop);
    top->addSpacing(12);

    auto* right = new QVBoxLayout;
    right->addStretch(1);
    right->addWidget(new QLabel(QString("Tarnwick Charts.\n\nCurrent version: %1, build %2.\n")
                                    .arg(constants::version, constants::build_date)));
    checkButton = new QPushButton("Check for updates");
    // As an auto-default button it could be pressed by Enter in place of OK.
    checkButton->setAutoDefault(false);
    right->addWidget(checkButton, 0, Qt::AlignLeft);
    result = new QLabel;
    result->setWordWrap(true);
    // This label shows text from the server and from network errors, so markup in it must appear
    // literally. The beta label is rich text, which is why its values are escaped before they are
    // inserted.
    result->setTextFormat(Qt::PlainText);
    result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    betaResult = new QLabel;
    betaResult->setTextFormat(Qt::RichText);
    right->addWidget(result);
    right->addWidget(betaResult);
    right->addWidget(new QLabel(""));
    auto* link = new QLabel(updates::siteLink("To report bugs or check for updates please visit ", ""));
    link->setTextFormat(Qt::RichText);
    link->setOpenExternalLinks(true);
    right->addWidget(link);
    right->addStretch(1);
    top->addLayout(right, 1);

    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(ok, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(checkButton, &QPushButton::clicked, this, &About::checkForUpdates);

    auto* box = new QVBoxLayout(this);
    box->addLayout(top, 1);
    box->addWidget(ok);
    setMinimumWidth(480);
}

void About::checkForUpdates()
{
    const QNetworkRequest request = updates::request(true);
    ulog("Requesting " + updates::address(), 4);
    result->setText("requesting...");
    betaResult->clear();
    QNetworkReply* reply = updates::network().get(request);
    // the reply goes with the dialog when the dialog closes first
    reply->setParent(this);
    // The dialog is the context object of the connection, so the lambda is not run once the dialog
    // is destroyed. Emitting here covers each early return of gotResponse.
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        gotResponse(reply);
        emit checked();
    });
}

void About::gotResponse(QNetworkReply* reply)
{
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    const bool failed = updates::networkFailed(reply);
    if (failed) {
        updates::logNetworkError(reply);
        result->setText("Network error: " + reply->errorString());
    }
    // The chain is examined even after a failure, so that a failed handshake can replace the
    // general network message with the individual certificate errors. After a different failure,
    // such as a timeout, the network message stays.
    const QList<QSslError> errors = updates::checkChain(reply);
    if (!errors.isEmpty()) {
        ulog("[W] Aborting due to SSL issues", 2);
        if (!failed || reply->error() == QNetworkReply::SslHandshakeFailedError) {
            QString text = "SSL error, check tarnwick.log file for the details.\n";
            for (const QSslError& e : errors)
                text += e.errorString() + "\n";
            result->setText(text.trimmed());
        }
        return;
    }
    if (failed)
        return;
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    bool ok = false;
    const int status = statusAttr.toInt(&ok);
    if (!statusAttr.isValid() || !ok) {
        ulog("[e] http/yaml error: no HTTP status in the reply", 2);
        result->setText("Error");
        return;
    }
    // Just 200 goes on to the document; a 304, for instance, is shown as "Network error: 304".
    if (status != 200) {
        updates::logHeaders(reply);
        result->setText("Network error: " + QString::number(status));
        return;
    }
    const std::optional<YAML::Node> read = updates::readDocument(reply);
    if (!read) {
        result->setText("error");
        return;
    }
    const YAML::Node& doc = *read;
    if (!doc.IsMap() || doc.size() == 0) {
        result->setText("<network error>");
        return;
    }
    const auto text = [&doc](const char* key) {
        const YAML::Node n = doc[key];
        return n.IsScalar() ? QString::fromStdString(n.Scalar()) : QString();
    };
    // Version and date count as a pair: if either is empty, the "requesting..." text is removed.
    // The beta line was already cleared when the request was sent.
    if (!text("version").isEmpty() && !text("date").isEmpty())
        result->setText(QString("Last published version is %1, build %2.").arg(text("version"), text("date")));
    else
        result->clear();
    if (!text("versionBeta").isEmpty() && !text("dateBeta").isEmpty())
        betaResult->setText(
            QString("Last <i>beta</i> is %1, %2.").arg(text("versionBeta").toHtmlEscaped(), text("dateBeta").toHtmlEscaped()));
}
