/*
 * Lets the user pick one line from a list that shrinks while typing. The list widget catches the
 * typed characters, keeps them in its filter and emits filterUpdated; the dialog answers by
 * rebuilding the visible lines from the full set. getLine wraps this in a modal call.
 */
#include "consoles/autocompleteDialog.h"

#include "common/settings.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

void QListWidgetMod::keyPressEvent(QKeyEvent* event)
{
    const QString t = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
    // Shift is allowed, so capitals filter too, while Ctrl and Alt combinations go on to the base
    // class.
    if (plain && t.size() == 1 && (t[0].isLetterOrNumber() || t[0] == QLatin1Char('_'))) {
        filter += t;
        emit filterUpdated();
        return;
    }
    // Backspace is consumed even when the filter is already empty.
    if (plain && event->key() == Qt::Key_Backspace) {
        if (!filter.isEmpty()) {
            filter.chop(1);
            emit filterUpdated();
        }
        return;
    }
    QListWidget::keyPressEvent(event);
}

autocompleteDialog::autocompleteDialog(QWidget* parent, const QStringList& l) : QDialog(parent), lines(l)
{
    setWindowTitle(QStringLiteral("Auto-complete options"));
    setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(500, 300);

    filterLabel = new QLabel(QStringLiteral("Start typing to filter..."));
    list = new QListWidgetMod;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* box = new QVBoxLayout(this);
    box->addWidget(filterLabel);
    box->addWidget(list);
    box->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    connect(list, &QListWidgetMod::filterUpdated, this, &autocompleteDialog::applyFilter);

    filtered = lines;
    list->addItems(filtered);
    if (list->count() > 0)
        list->setCurrentRow(0);
    // The filter is filled by the list's own key handler, so typing works only while the list has
    // the focus.
    list->setFocus();
}

void autocompleteDialog::applyFilter()
{
    filterLabel->setText(list->filter);
    filtered.clear();
    // Starts from all lines, not from the filtered ones, so that Backspace can bring lines back.
    // An empty filter matches every line.
    for (const QString& l : lines)
        if (l.contains(list->filter, Qt::CaseInsensitive))
            filtered << l;
    list->clear();
    list->addItems(filtered);
    // Clearing the list dropped the current item; without a new one, accepting would return an
    // empty text.
    if (list->count() > 0)
        list->setCurrentRow(0);
}

QString autocompleteDialog::chosen() const
{
    const QListWidgetItem* i = list->currentItem();
    return i ? i->text() : QString();
}

std::pair<QString, bool> autocompleteDialog::getLine(QWidget* parent, const QStringList& lines)
{
    autocompleteDialog d(parent, lines);
    const bool ok = d.exec() == QDialog::Accepted;
    // The choice is read while the dialog and its list still exist.
    return {ok ? d.chosen() : QString(), ok};
}
