/*
 * Lets the user load or paste CSV text, shows a preview with an editable create statement, and
 * hands the parsed data to runImport. doParse fills data_ and doImport refuses to run without it;
 * the import works on that parsed copy, not on the text in the editor. createEditedLast_ tells
 * whether the create statement was edited after the target name, and settingCreate_ hides the
 * dialog's own writes from that tracking. Both doParse and doImport first take the name over from
 * the create statement if that was edited last.
 */
#include "csvImportDialog.h"

#include "QPlainTextEditLN.h"
#include "QResultSet.h"

#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"
#include "db/dbi_sqlite.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTextEdit>
#include <QTextStream>
#include <QVBoxLayout>

QString csvImportDialog::lastFolder;
QSize csvImportDialog::lastSize;

namespace {

// The new widget has no parent here; the splitter it is added to takes ownership, and the layout
// passed as top goes to the widget's own layout. The stretch of 1 gives the body the spare height.
QWidget* pane(QLayout* top, QWidget* body)
{
    auto* w = new QWidget;
    auto* box = new QVBoxLayout(w);
    box->setContentsMargins(0, 0, 0, 0);
    box->addLayout(top);
    box->addWidget(body, 1);
    return w;
}

} // namespace

csvImportDialog::csvImportDialog(QWidget* parent, std::vector<csvTarget> targets)
    : QDialog(parent), targets_(std::move(targets))
{
    setWindowTitle(QStringLiteral("CSV Import"));
    QFont mono(QStringLiteral("Consolas"), cfg<int>("console-fontSize", 10));
    mono.setStyleHint(QFont::Monospace);

    fileName = new QLineEdit(this);
    QAction* open = fileName->addAction(style()->standardIcon(QStyle::SP_DirOpenIcon), QLineEdit::TrailingPosition);
    open->setToolTip(QStringLiteral("Open the csv from disk"));
    connect(open, &QAction::triggered, this, [this] {
        const QString f =
            QFileDialog::getOpenFileName(this, QStringLiteral("Open file"), lastFolder, QStringLiteral("*.csv"));
        if (!f.isEmpty())
            loadFile(f);
    });
    auto* reload = new QPushButton(QStringLiteral("Reload"), this);
    // Loads the path that stands in the field, so a typed path works too. As with the open button,
    // the target name is then set anew from the file.
    connect(reload, &QPushButton::clicked, this, [this] { loadFile(fileName->text()); });
    auto* row1 = new QHBoxLayout;
    row1->addWidget(new QLabel(QStringLiteral("File:")));
    row1->addWidget(fileName, 1);
    row1->addWidget(reload);
    csvText = new QPlainTextEditLN(this);
    csvText->setEditorFont(mono);
    csvText->setLineWrapMode(QPlainTextEdit::NoWrap);

    targetName = new QLineEdit(QStringLiteral("<TargetObject>"), this);
    // textEdited fires for typing but not for setText, so names set by loadFile or
    // takeNameFromCreate do not pass through here.
    connect(targetName, &QLineEdit::textEdited, this, [this] { createEditedLast_ = false; });
    auto* prepare = new QPushButton(QStringLiteral("Prepare Import"), this);
    connect(prepare, &QPushButton::clicked, this, &csvImportDialog::doParse);
    auto* row2 = new QHBoxLayout;
    row2->addWidget(targetName, 1);
    row2->addWidget(prepare);
    row2->addWidget(new QLabel(QStringLiteral("Parse the CSV input and prepare the import.")));
    createText = new QPlainTextEdit(QStringLiteral("-- Generated create table statement"), this);
    createText->setFont(mono);
    createText->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Unlike textEdited above, textChanged also fires when the program sets the text. Code that
    // calls setPlainText on this editor must therefore raise settingCreate_ around the call.
    connect(createText, &QPlainTextEdit::textChanged, this, [this] {
        if (!settingCreate_)
            createEditedLast_ = true;
    });

    auto types = std::shared_ptr<dbDriver>(new sqliteDriver); // "int", "decimal", "varchar", "timestamp"
    preview = new QResultSet(types, nullptr, QString(), this);
    auto* row3 = new QHBoxLayout;
    row3->addWidget(new QLabel(QStringLiteral("Preview:")));
    row3->addStretch(1);

    logText = new QTextEdit(this);
    logText->setReadOnly(true);

    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(pane(row1, csvText));
    split->addWidget(pane(row2, createText));
    split->addWidget(pane(row3, preview));
    split->addWidget(logText);
    split->setSizes({300, 300, 300, 10});

    // doImport uses the index in this box directly as an index into targets_, so the entries must
    // keep the order of that vector.
    targetBox = new QComboBox(this);
    for (const csvTarget& t : targets_)
        targetBox->addItem(t.label);
    auto* import = new QPushButton(QStringLiteral("Import"), this);
    connect(import, &QPushButton::clicked, this, &csvImportDialog::doImport);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(new QLabel(QStringLiteral("Target DB:")));
    bottom->addWidget(targetBox);
    bottom->addStretch(1);
    bottom->addWidget(import);
    bottom->addWidget(close);

    auto* box = new QVBoxLayout(this);
    box->addWidget(split, 1);
    box->addLayout(bottom);
    // lastSize is invalid until a dialog has been closed or a size was assigned from outside;
    // until then 900 by 600 is used.
    resize(lastSize.isValid() ? lastSize : QSize(900, 600));
}

// Closing through accept, reject or the window's close button ends here, which makes it the one
// place to remember the size.
void csvImportDialog::done(int r)
{
    lastSize = size();
    QDialog::done(r);
}

void csvImportDialog::say(const QString& text, importLine kind)
{
    if (kind == importLine::plain) {
        logText->append(text.toHtmlEscaped());
        log("(log) " + text, 2);
    } else {
        const char* color = kind == importLine::error ? "red" : "blue";
        // Both values go in with a single arg call, so a "%1" or "%2" inside the message is not
        // mistaken for a placeholder.
        logText->append(QStringLiteral("<font color=\"%1\">%2</font>").arg(color, text.toHtmlEscaped()));
        log((kind == importLine::error ? "(log) [w] " : "(log) ") + text, 2);
    }
    // The import runs on this thread without returning to the event loop. Painting at once shows
    // each progress line as it comes; a normal update would wait until the import has ended.
    logText->repaint();
}

bool csvImportDialog::loadFile(const QString& path)
{
    QFile f(path);
    if (!f.exists()) {
        say("File not found: '" + path + "'", importLine::error);
        return false;
    }
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        say(f.errorString(), importLine::error);
        return false;
    }
    // The fields change only after the file is open, so a failed load leaves the previous input as
    // it was.
    fileName->setText(path);
    csvText->setPlainText(QTextStream(&f).readAll());
    lastFolder = QFileInfo(path).absolutePath();
    // Only the last extension is cut off: "trades.eu.csv" gives "trades.eu", which checkName
    // accepts as a two-part name.
    targetName->setText(QFileInfo(path).completeBaseName());
    // setText did not clear the flag. Left set, it would let the name in the old create statement
    // replace the file's name at the next step.
    createEditedLast_ = false;
    return true;
}

bool csvImportDialog::checkName()
{
    const QString name = targetName->text();
    if (isValidName(name)) {
        targetName->setStyleSheet(QString());
        return true;
    }
    targetName->setStyleSheet(QStringLiteral("color: red"));
    say("Invalid target object name: " + name, importLine::error);
    // The placeholder is not a user edit, so the flag keeps it from marking the create statement
    // as edited last.
    settingCreate_ = true;
    createText->setPlainText(QStringLiteral("-- object name is not valid"));
    settingCreate_ = false;
    return false;
}

// When the statement yields no name, the target name stays as it is. The edit flag is not cleared
// here; typing a name, loading a file or generating a statement does that.
void csvImportDialog::takeNameFromCreate()
{
    if (!createEditedLast_)
        return;
    if (const std::optional<QString> n = nameFromCreate(createText->toPlainText()))
        targetName->setText(*n);
}

void csvImportDialog::doParse()
{
    takeNameFromCreate();
    // An invalid name does not stop the parsing: the preview still appears and only the generated
    // create statement is left out.
    const bool nameOk = checkName();
    try {
        data_ = parseCSV(csvText->toPlainText().toStdString(), ';');
    } catch (const std::exception& e) {
        // Drops the result of an earlier parse, so that doImport cannot insert rows that no longer
        // match the text just rejected.
        data_.reset();
        say(QStringLiteral("CSV parsing error: ") + e.what(), importLine::error);
        return;
    }
    if (nameOk) {
        settingCreate_ = true;
        createText->setPlainText(generateCreate(data_->columns, targetName->text()));
        settingCreate_ = false;
        createEditedLast_ = false;
    }
    dbDescription cols;
    for (const csvColumn& c : data_->columns)
        cols.push_back(dbColumn{c.name, c.type, ""});
    dbResultSet rows;
    // Only the preview is limited: for a CSV of 5000 rows the grid gets the first 1000, while
    // data_ keeps all 5000 for the import.
    const size_t shown = std::min<size_t>(data_->rows.size(), 1000);
    for (size_t i = 0; i < shown; ++i)
        rows.push_back(csvRowParams(data_->rows[i]));
    preview->populate(std::move(rows), std::move(cols));
    say("Import prepared, target object: " + targetName->text());
    say(QString::number(data_->rows.size()) + " rows, " + QString::number(data_->columns.size()) + " columns.");
}

void csvImportDialog::doImport()
{
    PROFILE_FUNCTION("csvImportDialog.doImport");
    // The create statement may have been edited since the data was prepared, and the import has to
    // fill the table which that statement now names.
    takeNameFromCreate();
    if (!data_) {
        say(QStringLiteral("The data is not prepared. Load or paste csv and press the \"Prepare Import\" button."),
            importLine::error);
        return;
    }
    // The index is -1 when the box has no entries, so it is tested before the cast to an unsigned
    // type.
    const int i = targetBox->currentIndex();
    if (i < 0 || size_t(i) >= targets_.size()) {
        say(QStringLiteral("No dataproviders?"));
        return;
    }
    const csvTarget& t = targets_[size_t(i)];
    if (!t.server || !t.dbi) {
        say(QStringLiteral("DB configuration is not valid, please report this issue."), importLine::error);
        return;
    }
    if (!checkName())
        return;
    // runImport blocks until it is done, hence the wait cursor. Its outcome reaches the log pane
    // through say, so the returned flag is not used.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    runImport(*t.dbi, *t.server, targetName->text(), createText->toPlainText(), *data_,
              [this](const QString& s, importLine k) { say(s, k); });
    QApplication::restoreOverrideCursor();
}
