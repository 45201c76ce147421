#pragma once
// "Connection details": pick or type a connection, save or delete named
// connections, and confirm with Connect. getConfig turns the fields into a
// connection configuration.
#include "common/cfgManager.h"
#include "db/connConfig.h"

#include <QDialog>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Config : public QDialog {
    Q_OBJECT
public:
    // input: the configuration of an earlier connect, the `server` setting or empty;
    // may carry setToName. The chosen name is written back into its `name`.
    explicit Config(connConfig& input, QWidget* parent = nullptr);

    // Shows the dialog modally; returns the configuration built from the fields
    // (also when cancelled) and whether Connect was pressed.
    static std::pair<connConfig, bool> getConfig(connConfig& input, QWidget* parent = nullptr);

    // The configuration the fields describe now (what getConfig returns). Marks the
    // host field red when it cannot be parsed.
    connConfig connectionConfig();

    // The driver code of the selected connection type.
    QString driverCode() const;

    // Widgets (tests and the main window's shortcuts reach them by name too).
    QComboBox* confCombo = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QLabel* driverLabel = nullptr;
    QComboBox* driverCombo = nullptr;
    QLabel* hostLabel = nullptr;
    QLineEdit* hostEdit = nullptr;
    QCheckBox* sslBox = nullptr;
    QPushButton* browseButton = nullptr; // "Browse…" for the SQLite file
    QLineEdit* userEdit = nullptr;
    QLineEdit* pwdEdit = nullptr;
    QPushButton* showButton = nullptr;
    QCheckBox* noReloadBox = nullptr;
    QCheckBox* readOnlyBox = nullptr;
    QPushButton* connectButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* statusLine = nullptr;

public slots:
    void confChange(int index);
    void confSave();
    void confDel();
    void driverChanged(int index);
    void configurationChanged();
    void pwdShowHide();
    void setConf(const connConfig& conf);
    void setConfName(const QString& name);
    // A file dialog for the SQLite database file; the choice goes into the host field.
    void browseDbFile();

private:
    void buildLayout(bool experimental);
    void setHostRed(bool red);
    // The status line's text; in red for a failure.
    void setStatus(const QString& text, bool error = false);
    // The password of the chosen entry cannot be used: empties the field, says why.
    void passwordNotLoaded(const std::string& why);

    cfgManager store_;
    connConfig& input_;
    bool filling_ = false; // fields are being filled: no unsaved-changes check
};
