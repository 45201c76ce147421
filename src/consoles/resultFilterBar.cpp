/*
 * Turns typing in the filter field into a filterChanged signal after a pause, and shows how many
 * rows the filter keeps. Each edit restarts a single-shot timer whose timeout emits the text;
 * Escape skips the timer, clears the field and reports at once.
 */
#include "consoles/resultFilterBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>

QString rowCountText(int shown, int total)
{
    // A fixed locale gives the same comma grouping on every system.
    const QLocale en(QLocale::English);
    if (shown == total)
        return QStringLiteral("%1 rows").arg(en.toString(total));
    return QStringLiteral("%1 of %2 rows").arg(en.toString(shown), en.toString(total));
}

resultFilterBar::resultFilterBar(QWidget* parent) : QWidget(parent)
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(2, 2, 6, 2);
    edit_ = new QLineEdit(this);
    edit_->setPlaceholderText(QStringLiteral("Filter rows (text in any column)"));
    edit_->setClearButtonEnabled(true);
    count_ = new QLabel(this);
    lay->addWidget(edit_, 1);
    lay->addWidget(count_);
    pause_ = new QTimer(this);
    pause_->setSingleShot(true);
    pause_->setInterval(pauseMs);
    // start() on a running timer begins the interval anew, so only the last of several quick
    // keystrokes leads to a signal.
    connect(edit_, &QLineEdit::textChanged, pause_, qOverload<>(&QTimer::start));
    connect(pause_, &QTimer::timeout, this, [this] { emit filterChanged(edit_->text()); });
    edit_->installEventFilter(this);
    setAutoFillBackground(true);
    hide();
}

QString resultFilterBar::text() const
{
    return edit_->text();
}

void resultFilterBar::setCount(int shown, int total)
{
    count_->setText(rowCountText(shown, total));
}

void resultFilterBar::open()
{
    show();
    edit_->setFocus();
    edit_->selectAll();
}

void resultFilterBar::clearQuietly()
{
    const QSignalBlocker quiet(edit_);
    edit_->clear();
    // Blocking the field's signals stops only new timer starts; a pause already running would
    // still emit filterChanged.
    pause_->stop();
    hide();
}

bool resultFilterBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == edit_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // Read before clearing. clearQuietly emits nothing, so the change is announced here, and
        // only if there was text to remove.
        const bool had = !edit_->text().isEmpty();
        clearQuietly();
        if (had)
            emit filterChanged(QString());
        emit closed();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
