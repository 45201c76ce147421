#pragma once
// The time zone dialog: per data provider the time zone delta (how far its clock
// is from the local one) and the timestamp shift (seconds added to its
// timestamps), read and written in the providers' dbProperties.
#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

class dataProvider;
class QTableWidget;

class tzDialog : public QDialog {
    Q_OBJECT
public:
    // helpSite: the project's web site; the help link leads to its "/timezones.html".
    tzDialog(QWidget* parent, std::vector<dataProvider*>& providers, const QString& helpSite = QString());

    QTableWidget* table = nullptr;

    // A cell's text as seconds: blank -> 0, a whole number, or [-]h:mm:ss found
    // in the text; nullopt when it is none of these.
    static std::optional<long long> parseSeconds(const QString& text);

    // Writes the table back into the providers (what OK does before closing).
    void apply();

    // Modal run; true when accepted (the properties are then written).
    static bool run(QWidget* parent, std::vector<dataProvider*>& providers, const QString& helpSite = QString());

public slots:
    void accept() override;

private:
    std::vector<dataProvider*>& providers;
};
