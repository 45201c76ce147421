/*
 * Fills the connection dialog's fields from a stored entry or from the caller's configuration, and
 * turns them back into an entry to store or a configuration to connect with. Stored values travel
 * from the store through confChange to setConf; confSave and connectionConfig read the widgets in
 * the other direction. Passwords are held encoded outside the dialog, so they are decoded on the
 * way into the field and encoded on the way out. Widget signals drive most of this, so code that
 * changes widgets itself either sets filling_ or blocks the combo box's signals. Many steps share
 * the one status line, and the order of calls decides which message stays.
 */
#include "app/configDialog.h"

#include "common/fernet.h"
#include "common/log.h"
#include "common/settings.h"
#include "db/dbi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// A host text that does not give host and port.
struct hostPortError {
    // Short label such as "Invalid port"; connectionConfig logs it and puts it on the first line
    // of the error.
    QString kind;
    // The explanation, with the rejected input quoted in it.
    QString text;
};

// "host:port" -> host and port; throws hostPortError.
std::pair<QString, int> splitHostPort(const QString& text)
{
    // "db1:30015" gives {"db1", 30015}. "db1" has one part and "a:b:c" has three, so both are
    // refused, as is an IPv6 address written with its colons.
    const QStringList parts = text.split(':');
    if (parts.size() != 2)
        throw hostPortError{"Invalid hostname:port",
                            QString("expected the host name and the port separated by one ':', got '%1'").arg(text)};
    bool ok = false;
    const int port = parts[1].trimmed().toInt(&ok);
    // toInt reports failure through ok for empty or non-numeric text, so "db1:" ends here and not
    // as port 0; "db1:70000" is a number but out of range.
    if (!ok || port < 0 || port > 65535)
        throw hostPortError{"Invalid port", QString("the port must be a number from 0 to 65535, got '%1'").arg(parts[1])};
    return {parts[0].trimmed(), port};
}

// A SQLite file name as the dialog shows it: absolute (from the working directory);
// URIs and ":memory:" as they are.
QString absoluteDbFile(const QString& text)
{
    const QString t = text.trimmed();
    // These forms are not plain paths: made absolute, ":memory:" would turn into a file name in
    // the working directory.
    if (t.isEmpty() || t.startsWith(QLatin1String("file:")) || t == QLatin1String(":memory:"))
        return text;
    // With /data as working directory, "old/../kpi.db" becomes "/data/kpi.db".
    return QDir::cleanPath(QFileInfo(t).absoluteFilePath());
}

// An empty setting counts as not set, so the store gets nullopt and not an empty path.
std::optional<std::string> optText(const std::string& s)
{
    return s.empty() ? std::nullopt : std::optional<std::string>(s);
}
} // namespace

// Keeps a reference to input, which therefore has to outlive the dialog; confChange reads it again
// whenever the empty name is chosen.
Config::Config(connConfig& input, QWidget* parent)
    : QDialog(parent), store_(optText(cfg("connectionsFile", ""))), input_(input)
{
    buildLayout(cfgTrue("experimental"));

    QStringList names;
    for (const auto& n : store_.names())
        names << QString::fromStdString(n);
    names.sort();
    // Index 0 is the empty name, meaning no stored entry: confChange answers it with the caller's
    // configuration, and confDel never removes it.
    confCombo->addItem(QString());
    confCombo->addItems(names);

    // Connected only after the names are in: the first item added to an empty combo box becomes
    // current and would already run confChange.
    connect(confCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Config::confChange);
    connect(saveButton, &QPushButton::clicked, this, &Config::confSave);
    connect(deleteButton, &QPushButton::clicked, this, &Config::confDel);
    connect(driverCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Config::driverChanged);
    connect(showButton, &QPushButton::clicked, this, &Config::pwdShowHide);
    connect(browseButton, &QPushButton::clicked, this, &Config::browseDbFile);
    connect(connectButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // Edits in these fields are checked against the stored entry. noReloadBox is left out because
    // confSave does not store it.
    for (QLineEdit* e : {hostEdit, userEdit, pwdEdit})
        connect(e, &QLineEdit::textChanged, this, &Config::configurationChanged);
    for (QCheckBox* b : {sslBox, readOnlyBox})
        connect(b, &QCheckBox::toggled, this, &Config::configurationChanged);

    // No signal has reported the initial driver, so the label and the enabled state of the fields
    // are set by hand here.
    driverChanged(driverCombo->currentIndex());
    connectButton->setFocus();

    // setToName wins over name. With setToName "B" and name "A", entry B is selected and its
    // stored values stay; with name "A" alone, entry A is selected and then overlaid with the
    // values in input_.
    const std::string name = input_.setToName ? *input_.setToName : input_.name;
    if (!name.empty()) {
        setConfName(QString::fromStdString(name));
        input_.name = name;
        if (!input_.setToName)
            setConf(input_);
    } else {
        setConf(input_);
    }
    // What is wrong with the connections file is said at once, not only in the log.
    if (!store_.problems().empty()) {
        QStringList lines;
        for (const auto& p : store_.problems())
            lines << QString::fromStdString(p);
        // Has to follow the calls above, because setConf and driverChanged both clear the status
        // line.
        setStatus(lines.join('\n'), true);
    }
}

// Only creates and arranges the widgets. The constructor connects the signals afterwards, so
// nothing set here reaches a slot.
void Config::buildLayout(bool experimental)
{
    setWindowTitle("Connection details");
    setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto* top = new QVBoxLayout(this);

    auto* group = new QGroupBox("Configuration", this);
    auto* groupRow = new QHBoxLayout(group);
    confCombo = new QComboBox(group);
    // Editable so that a new name can be typed for Save. NoInsert keeps Enter from adding that
    // name to the list before it is stored.
    confCombo->setEditable(true);
    confCombo->setInsertPolicy(QComboBox::NoInsert);
    saveButton = new QPushButton("Save", group);
    deleteButton = new QPushButton("Delete", group);
    // Buttons in a QDialog are auto-default, so Enter could press one that has the focus nearby;
    // with this off on the others, Enter belongs to Connect.
    saveButton->setAutoDefault(false);
    deleteButton->setAutoDefault(false);
    groupRow->addWidget(confCombo, 2);
    groupRow->addWidget(saveButton, 1);
    groupRow->addWidget(deleteButton, 1);
    top->addWidget(group);

    auto* driverRow = new QHBoxLayout();
    driverLabel = new QLabel("Connection type:", this);
    driverCombo = new QComboBox(this);
    for (const auto& [display, code] : dbidict())
        driverCombo->addItem(QString::fromStdString(display), QString::fromStdString(code));
    driverRow->addWidget(driverLabel);
    driverRow->addWidget(driverCombo, 1);
    top->addLayout(driverRow);
    // The proxy is offered only through this row: it shows when the proxy is on.
    const bool chooseDriver = experimental || optionalDriverOffered();
    driverLabel->setVisible(chooseDriver);
    driverCombo->setVisible(chooseDriver);

    auto* grid = new QGridLayout();
    hostLabel = new QLabel("hostname:port", this);
    hostEdit = new QLineEdit(this);
    sslBox = new QCheckBox("SSL", this);
    userEdit = new QLineEdit(this);
    pwdEdit = new QLineEdit(this);
    pwdEdit->setEchoMode(QLineEdit::Password);
    showButton = new QPushButton("show", this);
    showButton->setAutoDefault(false);
    grid->addWidget(hostLabel, 0, 0);
    grid->addWidget(hostEdit, 0, 1);
    browseButton = new QPushButton(QString::fromUtf8("Browse\u2026"), this);
    browseButton->setAutoDefault(false);
    auto* hostButtons = new QHBoxLayout();
    hostButtons->addWidget(sslBox);
    hostButtons->addWidget(browseButton);
    grid->addLayout(hostButtons, 0, 2);
    grid->addWidget(new QLabel("user", this), 1, 0);
    grid->addWidget(userEdit, 1, 1);
    grid->addWidget(new QLabel("pwd", this), 2, 0);
    grid->addWidget(pwdEdit, 2, 1);
    grid->addWidget(showButton, 2, 2);
    top->addLayout(grid);

    noReloadBox = new QCheckBox("Skip initial KPIs load", this);
    top->addWidget(noReloadBox);
    readOnlyBox = new QCheckBox("Read-only connection (SQLite only)", this);
    // Visibility depends on the experimental setting, while driverChanged enables the box by what
    // the driver can do; it is usable only when both agree.
    readOnlyBox->setVisible(experimental);
    top->addWidget(readOnlyBox);

    auto* buttons = new QHBoxLayout();
    connectButton = new QPushButton("Connect", this);
    cancelButton = new QPushButton("Cancel", this);
    connectButton->setDefault(true);
    cancelButton->setAutoDefault(false);
    buttons->addStretch(1);
    buttons->addWidget(connectButton);
    buttons->addWidget(cancelButton);
    top->addLayout(buttons);

    statusLine = new QLabel(this);
    top->addWidget(statusLine);

    resize(450, sizeHint().height());
}

QString Config::driverCode() const
{
    return driverCombo->currentData().toString();
}

void Config::setHostRed(bool red)
{
    QPalette p = hostEdit->palette();
    // The normal colour comes from the dialog's palette, since the field's own palette may still
    // hold the red of an earlier call.
    p.setColor(QPalette::Text, red ? QColor(Qt::red) : palette().color(QPalette::Text));
    hostEdit->setPalette(p);
}

void Config::setStatus(const QString& text, bool error)
{
    QPalette p = statusLine->palette();
    p.setColor(QPalette::WindowText, error ? QColor(Qt::red) : palette().color(QPalette::WindowText));
    statusLine->setPalette(p);
    statusLine->setText(text);
}

void Config::setConfName(const QString& name)
{
    // An unknown name leaves the selection alone. A known one fills the fields through confChange,
    // but only if the index really changes.
    const int i = confCombo->findText(name, Qt::MatchExactly);
    if (i >= 0)
        confCombo->setCurrentIndex(i);
}

// Rebuilds a connConfig from the stored entry and hands it to setConf. An index without text, such
// as -1, counts as the empty name.
void Config::confChange(int index)
{
    setStatus(QString());
    const std::string name = confCombo->itemText(index).toStdString();
    if (!name.empty()) {
        if (auto e = store_.entry(name)) {
            connConfig c;
            c.name = name;
            c.dbi = e->dbi;
            // For a file driver hostport is a path, which may contain a ':' of its own, so it is
            // not split.
            if (driverCapabilities(e->dbi).usesFile) {
                c.host = e->hostport;
                setHostRed(false);
            } else {
                try {
                    auto [host, port] = splitHostPort(QString::fromStdString(e->hostport));
                    c.host = host.toStdString();
                    c.port = port;
                    setHostRed(false);
                } catch (const hostPortError&) {
                    // The port stays unset, which makes setConf show the stored text unchanged,
                    // ready to be corrected.
                    c.host = e->hostport;
                    setHostRed(true);
                }
            }
            c.ssl = e->ssl;
            if (e->readonly.value_or(false))
                c.readonly = true;
            c.user = e->user;
            c.password = e->pwd;
            setConf(c);
            // Must come after setConf, which clears the status line and writes the password field.
            if (!e->pwdProblem.empty())
                passwordNotLoaded(e->pwdProblem);
        }
    } else {
        setConf(input_);
    }
}

void Config::passwordNotLoaded(const std::string& why)
{
    // Whatever the field held belongs to another entry: it must not go to this host.
    const bool wasFilling = filling_;
    // Clearing the field would otherwise run configurationChanged, whose own message is not wanted
    // here. The previous value is put back so that a call during a fill does not end that fill
    // early.
    filling_ = true;
    pwdEdit->clear();
    filling_ = wasFilling;
    log("[!] setConf exception: " + why, 2);
    setStatus(QString("The saved password cannot be used (%1); please enter it.").arg(QString::fromStdString(why)),
              true);
}

void Config::setConf(const connConfig& conf)
{
    // An empty configuration does not clear the fields: they keep what they show and only the
    // focus moves.
    if (conf.isEmpty()) {
        hostEdit->setFocus();
        return;
    }
    setStatus(QString());
    // Each setter below can fire configurationChanged while the fields are half old and half new.
    // An early return before the flag is reset would switch the unsaved-changes check off for
    // good.
    filling_ = true;
    if (driverCapabilities(conf.dbi).usesFile)
        hostEdit->setText(absoluteDbFile(QString::fromStdString(conf.host)));
    else if (!conf.port)
        hostEdit->setText(QString::fromStdString(conf.host));
    else
        hostEdit->setText(QString::fromStdString(conf.host) + ":" + QString::number(*conf.port));
    userEdit->setText(QString::fromStdString(conf.user));
    // A password that does not decrypt leaves the field empty and says why; the
    // other fields are still filled, so nothing of the previous entry stays.
    std::string problem;
    try {
        std::string pwd = cfgManager::decode(conf.password).value_or("");
        pwdEdit->setText(QString::fromStdString(pwd));
        std::fill(pwd.begin(), pwd.end(), '\0');
    } catch (const std::exception& e) {
        problem = e.what();
    }
    sslBox->setChecked(conf.ssl);
    const int d = driverCombo->findData(QString::fromStdString(conf.dbi));
    // A change of driver runs driverChanged, which adapts the label and the enabled fields; its
    // closing check does nothing while filling_ is set. An unknown code keeps the current driver.
    if (d >= 0)
        driverCombo->setCurrentIndex(d);
    readOnlyBox->setChecked(conf.readonly.value_or(false));
    filling_ = false;
    // Reported last, since the status line was cleared at the start of the fill.
    if (!problem.empty())
        passwordNotLoaded(problem);
}

void Config::confSave()
{
    const QString name = confCombo->currentText().trimmed();
    if (name.isEmpty()) {
        setStatus("Please fill in the configuration name before saving.");
        return;
    }
    connEntry e;
    e.name = name.toStdString();
    e.dbi = driverCode().toStdString();
    e.user = userEdit->text().toStdString();
    try {
        // Encoding comes before the store is touched, so a failure here leaves the stored entry as
        // it was.
        e.pwd = cfgManager::encode(pwdEdit->text().toStdString());
    } catch (const std::exception& ex) {
        log(std::string("[!] cannot encrypt the password: ") + ex.what(), 2);
        setStatus(QString("Cannot save: the password cannot be encrypted (%1)").arg(ex.what()), true);
        return;
    }
    // Stored as typed, without parsing; confChange copes with a text that has no valid port.
    e.hostport = hostEdit->text().toStdString();
    e.ssl = sslBox->isChecked();
    if (driverCapabilities(e.dbi).readOnly)
        e.readonly = readOnlyBox->isChecked();
    if (!store_.updateConf(e)) {
        // Nothing was written: the store goes back to what the file holds.
        const std::string why = store_.lastError();
        store_.reload();
        setStatus("Configuration not saved: " + QString::fromStdString(why), true);
        return;
    }

    int i = confCombo->findText(name, Qt::MatchExactly);
    if (i < 0) {
        // Blocked because selecting the new item would run confChange and fill the fields again.
        confCombo->blockSignals(true);
        confCombo->addItem(name);
        confCombo->setCurrentIndex(confCombo->count() - 1);
        confCombo->blockSignals(false);
        setStatus("Configuration added.");
    } else {
        // Typing an existing name can leave the index on the entry chosen before; this brings
        // index and text back together without refilling the fields.
        if (confCombo->currentIndex() != i || confCombo->currentText() != name) {
            confCombo->blockSignals(true);
            confCombo->setCurrentIndex(i);
            confCombo->blockSignals(false);
        }
        setStatus("Configuration updated.");
    }
}

void Config::confDel()
{
    const QString name = confCombo->currentText();
    if (name.isEmpty())
        return;
    if (!store_.removeConf(name.toStdString())) {
        // The file still has it: so has the store and the combo box.
        const std::string why = store_.lastError();
        store_.reload();
        setStatus("Configuration not removed: " + QString::fromStdString(why), true);
        return;
    }
    const int i = confCombo->findText(name, Qt::MatchExactly);
    // -1 means a name that is not in the list, and 0 is the empty item, which stays.
    if (i > 0) {
        // Removing the current item moves the selection; confChange is called explicitly below
        // instead of through the signal.
        confCombo->blockSignals(true);
        confCombo->removeItem(i);
        confCombo->blockSignals(false);
    }
    const QString current = confCombo->currentText();
    if (!current.isEmpty()) {
        // Fill in the entry that is now current; the removal is what to report.
        confChange(confCombo->currentIndex());
    }
    // confChange starts by clearing the line, so a text it leaves concerns the entry now shown,
    // for example an unusable password, and matters more than this message.
    if (statusLine->text().isEmpty())
        setStatus("Configuration removed.");
}

void Config::driverChanged(int index)
{
    const dbCapabilities& can = driverCapabilities(driverCombo->itemData(index).toString().toStdString());
    // Disabling a field does not empty it, so its value is back when a driver that uses it is
    // chosen again.
    userEdit->setEnabled(can.credentials);
    pwdEdit->setEnabled(can.credentials);
    sslBox->setEnabled(can.tls);
    readOnlyBox->setEnabled(can.readOnly);
    hostLabel->setText(can.usesFile ? "DB File:" : "hostname:port");
    browseButton->setVisible(can.usesFile);
    // Another driver is itself a difference from the stored entry.
    configurationChanged();
}

// Looks up the entry by the text in the combo box, so a typed name that is not stored has nothing
// to differ from. Either way the previous message goes: "Configuration updated." lasts until the
// next edit.
void Config::configurationChanged()
{
    if (filling_)
        return;
    bool differs = false;
    if (auto e = store_.entry(confCombo->currentText().toStdString())) {
        std::string pwd;
        try {
            pwd = cfgManager::decode(e->pwd).value_or("");
        } catch (const std::exception&) {
            differs = true; // the stored password cannot be read: the field holds something else
        }
        const QString saved = QString::fromStdString(e->hostport);
        // setConf shows file names as absolute paths, so both sides are made absolute: a stored
        // "kpi.db" shown as "/data/kpi.db" is no change when /data is the working directory.
        const bool sameHost = driverCapabilities(e->dbi).usesFile ? absoluteDbFile(saved) == absoluteDbFile(hostEdit->text())
                                              : saved == hostEdit->text();
        differs = differs || !sameHost || e->user != userEdit->text().toStdString() ||
                  pwd != pwdEdit->text().toStdString() || e->dbi != driverCode().toStdString() ||
                  e->ssl != sslBox->isChecked();
        std::fill(pwd.begin(), pwd.end(), '\0');
    }
    if (differs)
        setStatus("Note: there are unsaved configuration changes");
    else
        setStatus(QString());
}

void Config::browseDbFile()
{
    const QString current = hostEdit->text().trimmed();
    // Starts in the directory of the file now named, or in the working directory when the field is
    // empty.
    const QString start = current.isEmpty() ? QDir::currentPath() : QFileInfo(absoluteDbFile(current)).absolutePath();
    const QString file = QFileDialog::getOpenFileName(this, "SQLite database file", start,
                                                      "SQLite databases (*.sqlite *.db *.sqlite3);;All files (*)");
    // An empty result means the file dialog was cancelled; the field then keeps its text.
    if (!file.isEmpty())
        hostEdit->setText(QFileInfo(file).absoluteFilePath());
}

void Config::pwdShowHide()
{
    // The echo mode is the only state kept; the button names what the next press will do.
    if (pwdEdit->echoMode() == QLineEdit::Password) {
        pwdEdit->setEchoMode(QLineEdit::Normal);
        showButton->setText("hide");
    } else {
        pwdEdit->setEchoMode(QLineEdit::Password);
        showButton->setText("show");
    }
}

// Does not let bad input escape as an exception: ok becomes false and error holds the text. The
// password is returned encoded, the form setConf decodes when this configuration is passed in
// again.
connConfig Config::connectionConfig()
{
    connConfig r;
    r.dbi = driverCode().toStdString();
    const QString hostText = hostEdit->text();
    if (driverCapabilities(r.dbi).usesFile) {
        r.ok = true;
        r.host = absoluteDbFile(hostText).toStdString();
    } else {
        try {
            auto [host, port] = splitHostPort(hostText);
            r.ok = true;
            r.host = host.toStdString();
            r.port = port;
        } catch (const hostPortError& e) {
            log("getConfig exception " + e.kind, 2);
            log(e.text, 2);
            setHostRed(true);
            r.ok = false;
            // The raw text without a port, so that a dialog opened with this configuration shows
            // what was typed.
            r.host = hostText.toStdString();
            r.error = ("Connection exception: " + e.kind + "\n" + e.text).toStdString();
        }
    }
    r.name = confCombo->currentText().toStdString();
    r.user = userEdit->text().toStdString();
    try {
        r.password = cfgManager::encode(pwdEdit->text().trimmed().toStdString());
    } catch (const std::exception& e) {
        log(std::string("getConfig exception: the password cannot be encrypted: ") + e.what(), 2);
        r.ok = false;
        // Replaces a host error set above, so only the password failure is reported when both
        // occur; the log has both.
        r.error = std::string("Connection exception: the password cannot be encrypted\n") + e.what();
    }
    r.noreload = noReloadBox->isChecked();
    r.ssl = sslBox->isChecked();
    // The box keeps its tick while disabled, so it is read only for drivers that support it; for
    // the others readonly stays unset.
    if (driverCapabilities(r.dbi).readOnly)
        r.readonly = readOnlyBox->isChecked();
    return r;
}

std::pair<connConfig, bool> Config::getConfig(connConfig& input, QWidget* parent)
{
    Config dlg(input, parent);
    // exec() only hides the dialog; the widgets live until dlg goes out of scope, so the fields
    // can be read after either outcome. The name in input may have changed even after Cancel, as
    // the constructor sets it.
    const bool accepted = dlg.exec() == QDialog::Accepted;
    return {dlg.connectionConfig(), accepted};
}
