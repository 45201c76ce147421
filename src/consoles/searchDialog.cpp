/*
 * Builds the search prompt and wires its default button to a signal that carries the text as it
 * stands at the moment of the click.
 */
#include "consoles/searchDialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

searchDialog::searchDialog(QWidget* parent, const QString& lastSearch) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Find string..."));
    setWindowIcon(parent ? parent->window()->windowIcon() : QApplication::windowIcon());
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setModal(true);

    edit_ = new QLineEdit(lastSearch);
    // Selected, so that typing replaces the previous search at once.
    if (!lastSearch.isEmpty())
        edit_->selectAll();
    auto* find = new QPushButton(QStringLiteral("Find"));
    // Makes Enter in the line edit press this button.
    find->setDefault(true);
    connect(find, &QPushButton::clicked, this, [this] { emit findSignal(edit_->text()); });

    auto* box = new QHBoxLayout(this);
    box->addWidget(edit_);
    box->addStretch();
    box->addWidget(find);
    edit_->setMinimumWidth(240);
}
