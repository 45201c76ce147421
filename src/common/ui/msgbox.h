#pragma once
// The two standard message boxes: a question and a warning. Both are modal, show
// the warning icon and carry the program icon as window icon.
#include <QString>

class QWidget;

enum class DialogAnswer { Yes, No, Ignore, Cancelled };

// Yes and No, plus Cancel when withCancel is set, or else Ignore when withIgnore is
// set; Yes is the default. A box without Cancel that is closed by Escape counts as
// No; any other way of closing a box with Cancel is Cancelled.
DialogAnswer yesNoDialog(const QString& title, const QString& text, bool withCancel = false,
                         bool withIgnore = false, QWidget* parent = nullptr);
// A warning with OK only.
void msgDialog(const QString& title, const QString& text, QWidget* parent = nullptr);
