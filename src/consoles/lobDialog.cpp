/*
 * Shows one text read-only in a modal window, with its length below it and an OK button that
 * closes the window. The constructor does all the work, and it picks the wrap mode before it sets
 * the text.
 */
#include "consoles/lobDialog.h"

#include "common/settings.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

lobDialog::lobDialog(const QString& value, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("LOB value"));
    setWindowIcon(QIcon(resourcePathQ(QStringLiteral("ico"), QStringLiteral("favicon.png"))));
    setModal(true);
    resize(700, 400);

    text = new QPlainTextEdit;
    text->setReadOnly(true);
    // Word wrapping crawls over a very long run without blanks (a LOB of digits,
    // base64, a one-line document); such a value wraps anywhere.
    int run = 0, longest = 0;
    for (const QChar ch : value) {
        run = ch.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    if (longest > 1000)
        text->setWordWrapMode(QTextOption::WrapAnywhere);
    text->setPlainText(value);

    QString len = QStringLiteral("Length: %1").arg(value.size());
    // size() counts UTF-16 units, so a character beyond U+FFFF counts twice. The mark is worded as
    // a question because the string alone cannot tell whether it was cut.
    if (value.size() >= 65536)
        len += QStringLiteral(" <truncated?>");
    length = new QLabel(len);
    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(length);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    auto* box = new QVBoxLayout(this);
    box->addWidget(text);
    box->addLayout(bottom);
}
