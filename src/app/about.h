#pragma once
// The About dialog: version and build, and a check of the published versions
// that only shows them (it never changes the layout).
#include <QDialog>

class QLabel;
class QNetworkReply;
class QPushButton;

class About : public QDialog {
    Q_OBJECT
public:
    explicit About(QWidget* parent = nullptr);

    QPushButton* checkButton = nullptr;
    QLabel* result = nullptr;     // the release, or what went wrong
    QLabel* betaResult = nullptr; // the beta, when one is published

public slots:
    // "Check for updates": sends the request; the answer fills the result lines.
    void checkForUpdates();

signals:
    // The reply was handled (the result lines are final).
    void checked();

private:
    void gotResponse(QNetworkReply* reply);
};
