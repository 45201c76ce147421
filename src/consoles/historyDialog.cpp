/*
 * Shows past statements in a searchable list and hands the chosen one to a callback. Typing
 * restarts a short timer, whose timeout makes reload query the history and rebuild the rows
 * through itemOf. Activating a row runs choose, which passes on the full statement and closes the
 * dialog. addHistoryShortcut ties this to a console widget and flushes the history before each
 * opening.
 */
#include "consoles/historyDialog.h"

#include "common/format.h"
#include "consoles/statementHistory.h"

#include <QAction>
#include <QDateTime>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The values are the column indexes of the tree, so their order must match the header labels set
// in the constructor.
enum column { started, duration, rows, connection, user, statement, error, count };

QTreeWidgetItem* itemOf(const historyEntry& e)
{
    auto* it = new QTreeWidgetItem;
    it->setText(started, QDateTime::fromMSecsSinceEpoch(e.startedMs).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    it->setText(duration, QString::fromStdString(formatTime(e.seconds)));
    // A negative row count leaves the cell blank, while 0 is shown.
    it->setText(rows, e.rows < 0 ? QString() : QString::number(e.rows));
    it->setTextAlignment(rows, Qt::AlignRight | Qt::AlignVCenter);
    it->setText(connection, e.connection);
    it->setText(user, e.user);
    it->setText(statement, e.statement.simplified().left(300));
    it->setToolTip(statement, e.statement.left(4000));
    // The cell shows at most 300 characters on one line and the tooltip 4000; the full text is
    // kept here for choose to read.
    it->setData(statement, Qt::UserRole, e.statement);
    it->setText(error, e.error.simplified().left(200));
    if (!e.error.isEmpty())
        it->setForeground(error, Qt::red);
    return it;
}

} // namespace

historyDialog::historyDialog(statementHistory& history, std::function<void(const QString&)> insert,
                             QWidget* parent)
    : QDialog(parent), history_(history), insert_(std::move(insert))
{
    setWindowTitle(QStringLiteral("History"));
    resize(1000, 500);
    auto* lay = new QVBoxLayout(this);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("Search statements, connections, users, errors"));
    search_->setClearButtonEnabled(true);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setHeaderLabels({QStringLiteral("Started"), QStringLiteral("Duration"), QStringLiteral("Rows"),
                            QStringLiteral("Connection"), QStringLiteral("User"), QStringLiteral("Statement"),
                            QStringLiteral("Error")});
    lay->addWidget(search_);
    lay->addWidget(list_);
    pause_ = new QTimer(this);
    // Each change of the text starts the 200 ms anew, so quick typing leads to one search after
    // the last key, not one per key.
    pause_->setSingleShot(true);
    pause_->setInterval(200);
    connect(search_, &QLineEdit::textChanged, pause_, qOverload<>(&QTimer::start));
    connect(pause_, &QTimer::timeout, this, &historyDialog::reload);
    connect(list_, &QTreeWidget::itemActivated, this, &historyDialog::choose);
    // Filled before the columns are sized, since resizeColumnToContents measures the rows present.
    reload();
    for (int c : {started, duration, rows, connection, user})
        list_->resizeColumnToContents(c);
    list_->setColumnWidth(statement, 480);
}

void historyDialog::reload()
{
    // Deletes the old items; the tree takes ownership of the new ones in addTopLevelItems.
    list_->clear();
    QList<QTreeWidgetItem*> items;
    for (const historyEntry& e : history_.search(search_->text()))
        items << itemOf(e);
    list_->addTopLevelItems(items);
    if (!items.isEmpty())
        list_->setCurrentItem(items.first());
}

void historyDialog::choose()
{
    QTreeWidgetItem* it = list_->currentItem();
    // There is no current item when the search found nothing; the dialog then stays open.
    if (!it)
        return;
    if (insert_)
        insert_(it->data(statement, Qt::UserRole).toString());
    accept();
}

void addHistoryShortcut(QWidget* console, std::function<void(const QString&)> insert)
{
    auto* action = new QAction(QStringLiteral("History"), console);
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // The shortcut also works while a child of the console, such as its editor, has the focus.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    console->addAction(action);
    QObject::connect(action, &QAction::triggered, console, [console, insert] {
        statementHistory& h = statementHistory::programHistory();
        // Has to come before the dialog is built, because its constructor already reads the
        // entries.
        h.flush(); // the statement that just ended is listed too
        historyDialog d(h, insert, console);
        d.exec();
    });
}
