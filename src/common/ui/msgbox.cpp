/*
 * Builds the two modal message boxes on QMessageBox. One helper gives both their title, text and
 * icons, and each call blocks in exec() until the user answers.
 */
#include "msgbox.h"
#include "common/settings.h"

#include <QAbstractButton>
#include <QIcon>
#include <QMessageBox>

namespace {
void decorate(QMessageBox& box, const QString& title, const QString& text)
{
    box.setWindowTitle(title);
    box.setText(text);
    box.setIcon(QMessageBox::Warning);
    box.setWindowIcon(QIcon(resourcePathQ(QStringLiteral("ico"), QStringLiteral("favicon.png"))));
}
} // namespace

DialogAnswer yesNoDialog(const QString& title, const QString& text, bool withCancel, bool withIgnore,
                         QWidget* parent)
{
    QMessageBox box(parent);
    decorate(box, title, text);
    QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel)
        buttons |= QMessageBox::Cancel;
    else if (withIgnore)
        buttons |= QMessageBox::Ignore;
    // The buttons must be set before the lines below: button() returns null for a button the box
    // does not have, and the default and Escape buttons are picked from those present.
    box.setStandardButtons(buttons);
    // Qt's Yes and No carry mnemonics, its Ignore none: Alt+I answers it here
    if (QAbstractButton* ignore = box.button(QMessageBox::Ignore))
        ignore->setText(QStringLiteral("&Ignore"));
    box.setDefaultButton(QMessageBox::Yes);
    // Escape (and the close button) answer No unless there is a Cancel button.
    box.setEscapeButton(withCancel ? QMessageBox::Cancel : QMessageBox::No);
    switch (box.exec()) {
    case QMessageBox::Yes:
        return DialogAnswer::Yes;
    case QMessageBox::No:
        return DialogAnswer::No;
    case QMessageBox::Ignore:
        return DialogAnswer::Ignore;
    // Covers Cancel, which Escape and the close button also give when that button is present.
    default:
        return DialogAnswer::Cancelled;
    }
}

void msgDialog(const QString& title, const QString& text, QWidget* parent)
{
    QMessageBox box(parent);
    decorate(box, title, text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}
