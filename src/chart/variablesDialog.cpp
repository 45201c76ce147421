// The Variables dialog.
#include "chart/variablesDialog.h"

#include "common/exceptions.h"
#include "common/log.h"
#include "kpi/variables.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

// Shared by all instances and set only in applyVariables, so a cancelled dialog leaves the
// remembered geometry as it was.
std::optional<QSize> Variables::lastSize;
std::optional<QPoint> Variables::lastPos;

Variables::Variables(QWidget* parent, const std::optional<QString>& file) : QDialog(parent), file_(file)
{
    setWindowTitle(QStringLiteral("Variables"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(500, 300);
    if (lastSize)
        resize(*lastSize);
    if (lastPos)
        move(*lastPos);

    table = new QTableWidget(0, 3, this);
    table->setHorizontalHeaderLabels({QStringLiteral("KPI file"), QStringLiteral("Variable"), QStringLiteral("Value")});
    okButton = new QPushButton(QStringLiteral("Ok"), this);
    resetButton = new QPushButton(QStringLiteral("Reset all to defaults"), this);
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    // With no defaults, a reset would only empty the table.
    resetButton->setEnabled(!vrsStrDef().empty());
    okButton->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(resetButton);
    buttons->addWidget(cancelButton);
    auto* vbox = new QVBoxLayout(this);
    vbox->addWidget(table);
    vbox->addLayout(buttons);

    connect(okButton, &QPushButton::clicked, this, &Variables::applyVariables);
    connect(resetButton, &QPushButton::clicked, this, &Variables::resetDefaults);
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // Set before the dialog can be used, since calling an empty std::function throws.
    messageBox = [this](const QString& title, const QString& text) { QMessageBox::warning(this, title, text); };
    fill(false);
}

// Rebuilds the table from the current texts or from the defaults without changing either; storing
// is left to applyVariables. A file whose text yields no variables gets no row.
void Variables::fill(bool defaults)
{
    // applyVariables reads this flag to decide whether files without defaults are dropped.
    fromDefaults = defaults;
    table->setRowCount(0);
    const OrderedMap<QString, QString>& texts = defaults ? vrsStrDef() : vrsStr();
    int current = -1;
    for (const auto& [file, text] : texts) {
        bool first = true;
        for (const auto& [name, value] : parseVariables(text)) {
            const int row = table->rowCount();
            table->insertRow(row);
            // Only the first row of a file carries its name. applyVariables takes an empty cell
            // here to mean the file above, so the two must change together.
            auto* f = new QTableWidgetItem(first ? file : QString());
            auto* n = new QTableWidgetItem(name);
            f->setFlags(f->flags() & ~Qt::ItemIsEditable);
            n->setFlags(n->flags() & ~Qt::ItemIsEditable);
            table->setItem(row, 0, f);
            table->setItem(row, 1, n);
            table->setItem(row, 2, new QTableWidgetItem(value));
            if (first && file_ && *file_ == file) {
                log(QStringLiteral("Need to highlight ") + file, 5);
                current = row;
            }
            first = false;
        }
    }
    table->resizeColumnsToContents();
    // current is still -1 when no file was asked for or the file has no rows.
    if (current >= 0)
        table->setCurrentCell(current, 2);
}

void Variables::applyVariables()
{
    OrderedMap<QString, QStringList> items;
    QString file;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QString f = table->item(row, 0) ? table->item(row, 0)->text() : QString();
        if (!f.isEmpty() && f != file)
            file = f;
        if (file.isEmpty())
            continue;
        const QString name = table->item(row, 1) ? table->item(row, 1)->text() : QString();
        const QString value = table->item(row, 2) ? table->item(row, 2)->text() : QString();
        // Rows x with 1 and y with 2 of the same file collect as "x: 1" and "y: 2", which are
        // joined below into "x: 1, y: 2" for addVars.
        items[file] << name + QStringLiteral(": ") + value;
    }
    for (const auto& [f, list] : items) {
        // Each file has its own try: a vrsException is shown for that file, the remaining files
        // are still applied, and the dialog closes afterwards in either case.
        try {
            addVars(f, list.join(QStringLiteral(", ")), true);
        } catch (const vrsException& e) {
            messageBox(QStringLiteral("Error"), QStringLiteral("There is an error parsing ") + f + QStringLiteral(":\n\n") +
                                                    QString::fromStdString(e.what()) +
                                                    QStringLiteral("\n\nChanges were not applied."));
        }
    }
    if (fromDefaults) {
        // After a reset, files with current values but no defaults have no rows and leave the
        // current set. Their names are collected first, because erasing inside the loop would
        // change the map being walked.
        QStringList drop;
        for (const auto& [f, text] : vrsStr())
            if (!vrsStrDef().contains(f))
                drop << f;
        for (const QString& f : drop)
            vrsStr().erase(f);
    }
    lastSize = size();
    lastPos = pos();
    accept();
}
