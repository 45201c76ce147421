/*
 * Lets the user pick a script from a tree of the scripts folder, narrowed by a filter, and hands
 * back the chosen path, mode and offset. getFile runs the one shared dialog modally; choose fills
 * answer_ before accepting. buildTree turns list_ and the filter text into model rows, reading the
 * folder anew when list_ is empty or the root has changed, and startScan then sends the list to a
 * worker thread. scanFinished swaps in the scanned list and rebuilds, provided its generation is
 * still the latest. Folder rows and file rows share PathRole, told apart by a key prefix.
 */
#include "SQLBrowserDialog.h"

#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"
#include "common/folders.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStatusBar>
#include <QStyle>
#include <QThread>
#include <QTreeView>
#include <QVBoxLayout>
#include <functional>
#include <map>

// Size, position and column widths, replaced each time the dialog closes and applied each time it
// is shown. Until it holds a map, applyLayout uses a default size.
YAML::Node SQLBrowserDialog::layout;

namespace {

// A QPointer, so it turns null when a parent deletes the dialog and instance() then builds a new
// one.
QPointer<SQLBrowserDialog> theDialog;
// Scanner threads still running (a Reload leaves the old one to end by itself).
QList<QPointer<QThread>> liveThreads;

const char* folderMarker = " - folder - ";
// Marks PathRole of a folder row: folder a/b carries "dir:a/b", a file row its plain path. choose
// and itemDoubleClicked rely on it, and expanded_ stores these prefixed keys.
const QString folderKeyPrefix = QStringLiteral("dir:");

// One folder while buildTree groups the entries. files points into list_, so a node must not
// outlive that call or a change of the list.
struct folderNode {
    QString name;
    std::vector<QString> folders; // keys of sub-folders, first seen first
    std::vector<const scriptEntry*> files;
};

// Reads one integer of the layout; a missing key, a non-scalar or text that is no integer gives
// the fallback instead of an exception.
int layoutInt(const char* key, int fallback)
{
    const YAML::Node n = SQLBrowserDialog::layout[key];
    try {
        return n && n.IsScalar() ? n.as<int>() : fallback;
    } catch (const YAML::Exception&) {
        return fallback;
    }
}

} // namespace

SQLBrowserDialog::SQLBrowserDialog(QWidget* parent) : QDialog(parent)
{
    // scanFinished receives the list through a queued connection, which can only carry types
    // registered with Qt.
    qRegisterMetaType<scriptList>("scriptList");
    setWindowTitle(QStringLiteral("SQL Browser"));
    setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));

    filter_ = new QLineEdit(this);
    filter_->setPlaceholderText(QStringLiteral("type to filter by path or description"));
    // a clear button of our own: Qt's fades in through an animation that nothing
    // owns, which outlives a dialog closed within its 160 ms
    QAction* clear = filter_->addAction(style()->standardIcon(QStyle::SP_LineEditClearButton),
                                        QLineEdit::TrailingPosition);
    clear->setObjectName(QStringLiteral("clearFilter"));
    clear->setToolTip(QStringLiteral("Clear the filter"));
    clear->setVisible(false);
    connect(clear, &QAction::triggered, filter_, &QLineEdit::clear);
    connect(filter_, &QLineEdit::textChanged, clear, [clear](const QString& t) { clear->setVisible(!t.isEmpty()); });
    // The filter field, the tree and the buttons all pass their keys through eventFilter, so
    // typing reaches the filter whichever of them has the focus.
    filter_->installEventFilter(this);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(new QLabel(QStringLiteral("Filter:"), this));
    filterRow->addWidget(filter_, 1);

    model_ = new QStandardItemModel(0, 2, this);
    model_->setHorizontalHeaderLabels({QStringLiteral("File"), QStringLiteral("Comment")});
    tree_ = new QTreeView(this);
    tree_->setModel(model_);
    tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree_->setUniformRowHeights(true);
    // A double click on a folder filters by its name instead, see itemDoubleClicked.
    tree_->setExpandsOnDoubleClick(false);
    tree_->installEventFilter(this);
    tree_->setColumnWidth(0, 350);
    tree_->setColumnWidth(1, 200);
    // Only folders the user opens or closes are remembered; expansions made by buildTree itself
    // are kept out by rebuilding_.
    connect(tree_, &QTreeView::expanded, this, [this](const QModelIndex& i) {
        if (!rebuilding_)
            expanded_.insert(i.data(PathRole).toString());
    });
    connect(tree_, &QTreeView::collapsed, this, [this](const QModelIndex& i) {
        if (!rebuilding_)
            expanded_.remove(i.data(PathRole).toString());
    });
    connect(tree_, &QTreeView::doubleClicked, this, &SQLBrowserDialog::itemDoubleClicked);
    connect(filter_, &QLineEdit::textChanged, this, [this] { buildTree(); });

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        // Otherwise Enter in the filter field would press one of the buttons, as QDialog does with
        // auto-default buttons.
        b->setAutoDefault(false);
        b->installEventFilter(this);
        buttons->addWidget(b);
        return b;
    };
    connect(button("Insert SQL"), &QPushButton::clicked, this, [this] { choose(QStringLiteral("insert")); });
    connect(button("Open in new console"), &QPushButton::clicked, this, [this] { choose(QStringLiteral("open")); });
    connect(button("Open for edit"), &QPushButton::clicked, this, [this] { choose(QStringLiteral("edit")); });
    buttons->addStretch(1);
    reloadBtn_ = button("Reload");
    connect(reloadBtn_, &QPushButton::clicked, this, &SQLBrowserDialog::reload);
    connect(button("Cancel"), &QPushButton::clicked, this, &QDialog::reject);

    status_ = new QStatusBar(this);
    status_->setSizeGripEnabled(false);

    auto* box = new QVBoxLayout(this);
    box->addLayout(filterRow);
    box->addWidget(tree_, 1);
    box->addLayout(buttons);
    box->addWidget(status_);
    box->setContentsMargins(6, 6, 6, 0);
}

// Cancels the current scan, then ends and waits for each thread still alive. The explicit quit is
// needed because the one connected to the scanner's finished signal is delivered through the UI
// event loop, which does not run during the wait.
SQLBrowserDialog::~SQLBrowserDialog()
{
    if (scanner_)
        scanner_->cancel();
    for (const QPointer<QThread>& t : liveThreads)
        if (t) {
            t->quit();
            t->wait();
        }
}

// Creates the dialog on first use; parent matters only then, later calls return the existing
// dialog whatever they pass.
SQLBrowserDialog* SQLBrowserDialog::instance(QWidget* parent)
{
    if (!theDialog)
        theDialog = new SQLBrowserDialog(parent);
    return theDialog;
}

void SQLBrowserDialog::destroyInstance()
{
    delete theDialog.data();
}

// Blocks until the dialog closes. The answer is emptied first, so a cancelled dialog returns a
// default Answer and not the previous choice.
SQLBrowserDialog::Answer SQLBrowserDialog::getFile(QWidget* parent)
{
    SQLBrowserDialog* d = instance(parent);
    d->answer_ = {};
    d->exec();
    return d->answer_;
}

// Asks the settings on each call; buildTree and showEvent compare the result with listRoot_ to
// notice a changed folder.
QString SQLBrowserDialog::root() const
{
    return QString::fromStdString(defaultFolder("scriptsFolder", "scripts"));
}

QString SQLBrowserDialog::filter() const
{
    return filter_->text();
}

// Changing the text emits textChanged, which rebuilds the tree; setting the same text again does
// nothing.
void SQLBrowserDialog::setFilter(const QString& text)
{
    filter_->setText(text);
}

QString SQLBrowserDialog::statusText() const
{
    return status_->currentMessage();
}

// An empty list_ is what makes buildTree read the folder again and start a new scan.
void SQLBrowserDialog::reload()
{
    list_.reset();
    buildTree();
}

// Rebuilds all rows from list_ and the filter, then restores the selection, the opened folders
// and, in the plain case, the scroll position.
void SQLBrowserDialog::buildTree()
{
    PROFILE_FUNCTION("SQLBrowser.pop");
    // Must be read before the rows are removed, which also drops the current index.
    const QString keep = selectedPath();
    const int scroll = tree_->verticalScrollBar()->value();
    bool fresh = false;
    if (!list_ || listRoot_ != root()) {
        listRoot_ = root();
        list_ = buildScriptList(listRoot_);
        fresh = true;
    }

    // Held until the last expand below, so that folders opened here do not enter expanded_.
    rebuilding_ = true;
    model_->removeRows(0, model_->rowCount());
    const QString f = filter_->text();
    // False for an empty filter, so nothing is set in bold then; the test that skips entries must
    // therefore check for the empty filter itself.
    auto contains = [&f](const QString& s) { return !f.isEmpty() && s.contains(f, Qt::CaseInsensitive); };

    // folders by key ("" is the scripts folder itself)
    std::map<QString, folderNode> folders;
    // The root node must exist even when no entry passes the filter, since fill starts from it.
    folders[QString()];
    for (const scriptEntry& e : *list_) {
        if (!f.isEmpty() && !contains(e.searchText(listRoot_)) && !contains(e.description))
            continue;
        QString key;
        // Walks the folders of the path and leaves out its last part, the file. For a, b, x.sql
        // the keys become "a" and "a/b", and the file is added to "a/b". A folder is registered
        // with its parent only when first seen, so folders without a passing entry do not appear.
        for (int i = 0; i + 1 < e.treePath.size(); ++i) {
            const QString sub = key.isEmpty() ? e.treePath[i] : key + '/' + e.treePath[i];
            if (!folders.count(sub)) {
                folders[sub].name = e.treePath[i];
                folders[key].folders.push_back(sub);
            }
            key = sub;
        }
        folders[key].files.push_back(&e);
    }

    std::vector<QModelIndex> toExpand;
    // Adds sub-folders before files and calls itself for each sub-folder, hence a std::function.
    // Folders to open are only collected here and expanded once all rows are in place.
    std::function<void(const QString&, QStandardItem*)> fill = [&](const QString& key, QStandardItem* parent) {
        const folderNode& node = folders[key];
        for (const QString& sub : node.folders) {
            auto* name = new QStandardItem(QApplication::style()->standardIcon(QStyle::SP_DirIcon), folders[sub].name);
            name->setData(folderKeyPrefix + sub, PathRole);
            auto* marker = new QStandardItem(QString::fromLatin1(folderMarker));
            marker->setForeground(QBrush(Qt::gray));
            if (contains(folders[sub].name)) {
                QFont b = name->font();
                b.setBold(true);
                name->setFont(b);
            }
            parent->appendRow({name, marker});
            fill(sub, name);
            // From three characters on every remaining folder opens: "ab" keeps the user's own
            // state, "abc" shows all matches. Since this is not recorded, clearing the filter
            // brings the user's state back.
            if (f.size() >= 3 || expanded_.contains(folderKeyPrefix + sub))
                toExpand.push_back(name->index());
        }
        for (const scriptEntry* e : node.files) {
            auto* name = new QStandardItem(e->treePath.last());
            name->setData(e->filePath, PathRole);
            name->setToolTip(e->filePath);
            // The role holds the offset plus one, so offset 0 comes back from choose as 1. Entries
            // without an offset leave the role unset, which choose tests with isValid.
            if (e->offset)
                name->setData(*e->offset + 1, OffsetRole);
            auto* desc = new QStandardItem(e->description);
            desc->setToolTip(e->description);
            QFont b = name->font();
            b.setBold(true);
            if (contains(e->treePath.last()))
                name->setFont(b);
            if (contains(e->description))
                desc->setFont(b);
            parent->appendRow({name, desc});
        }
    };
    fill(QString(), model_->invisibleRootItem());

    // The placeholder row has no PathRole, so choosing or double clicking it yields no file.
    if (model_->rowCount() == 0) {
        QList<QStandardItem*> row;
        if (!f.isEmpty()) {
            row = {new QStandardItem(QStringLiteral("no matches")), new QStandardItem()};
        } else {
            row = {new QStandardItem("[E] Nothing found in \"" + listRoot_ + "\" folder."),
                   new QStandardItem(QStringLiteral("Check the folder content and \"scriptsFolder\" setting value."))};
            row[0]->setForeground(QBrush(Qt::red));
        }
        model_->appendRow(row);
    }
    for (const QModelIndex& i : toExpand)
        tree_->expand(i);
    rebuilding_ = false;

    // An entry hidden by the filter is simply not selected again. When there was a selection,
    // selectPath decides the scroll position and the old one is not restored.
    if (!keep.isEmpty())
        selectPath(keep);
    if (f.isEmpty() && keep.isEmpty())
        tree_->verticalScrollBar()->setValue(scroll);
    // Only a newly read list is scanned; rebuilding for a filter change or for the scan's own
    // result must not start another scan.
    if (fresh)
        startScan();
}

// Runs a descriptionScanner in a thread of its own. The new generation number makes answers of
// earlier scans recognisable as outdated.
void SQLBrowserDialog::startScan()
{
    if (scanner_)
        scanner_->cancel(); // its answer is for an older list; it ends by itself
    reloadBtn_->setEnabled(false);
    status_->showMessage(QStringLiteral("Loading descriptions..."));
    // Has no parent: scanner and thread delete themselves through deleteLater once the thread has
    // finished.
    auto* thread = new QThread;
    scanner_ = new descriptionScanner(*list_, ++generation_);
    scanner_->moveToThread(thread);
    connect(thread, &QThread::started, scanner_, &descriptionScanner::run);
    connect(scanner_, &descriptionScanner::finished, this, &SQLBrowserDialog::scanFinished, Qt::QueuedConnection);
    connect(scanner_, &descriptionScanner::finished, thread, &QThread::quit);
    connect(thread, &QThread::finished, scanner_, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Pointers to threads already deleted have become null; they are dropped here so the list does
    // not grow with each scan.
    liveThreads.removeAll(QPointer<QThread>());
    liveThreads.append(thread);
    thread->start();
}

void SQLBrowserDialog::scanFinished(int generation, const scriptList& list)
{
    // An outdated answer must leave everything alone, as scanner_ and the status line already
    // belong to the newer scan.
    if (generation != generation_)
        return;
    // The scanner is about to be deleted with its thread, so a later cancel must not reach it.
    scanner_ = nullptr;
    list_ = list;
    // buildTree scrolls to the selected row; restoring the position keeps the view still for a
    // user who has scrolled elsewhere meanwhile.
    const int scroll = tree_->verticalScrollBar()->value();
    buildTree();
    tree_->verticalScrollBar()->setValue(scroll);
    reloadBtn_->setEnabled(true);
    status_->showMessage(QStringLiteral("Ready"));
    emit scanDone();
}

// Column 0 is asked because only its items carry PathRole. For a folder this is the prefixed key,
// which selectPath finds just as well.
QString SQLBrowserDialog::selectedPath() const
{
    const QModelIndex i = tree_->currentIndex();
    return i.isValid() ? i.siblingAtColumn(0).data(PathRole).toString() : QString();
}

// Searches the whole tree from the first row and takes the first hit; without one the selection
// stays as it is.
void SQLBrowserDialog::selectPath(const QString& path)
{
    const QModelIndexList found =
        model_->match(model_->index(0, 0), PathRole, path, 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return;
    tree_->setCurrentIndex(found.first());
    tree_->scrollTo(found.first());
}

// Closes the dialog with an answer only for a file row. With a folder, the placeholder or no
// current row it shows a hint and stays open.
void SQLBrowserDialog::choose(const QString& mode)
{
    const QModelIndex i = tree_->currentIndex().siblingAtColumn(0);
    const QString path = i.data(PathRole).toString();
    if (path.isEmpty() || path.startsWith(folderKeyPrefix)) {
        status_->showMessage(QStringLiteral("Choose a script file, not a folder."));
        return;
    }
    answer_.mode = mode;
    answer_.file = path;
    answer_.offset.reset();
    if (i.data(OffsetRole).isValid())
        answer_.offset = i.data(OffsetRole).toInt();
    accept();
}

// Also serves Enter in the tree. A folder's name becomes the filter text, a file is inserted at
// once.
void SQLBrowserDialog::itemDoubleClicked(const QModelIndex& index)
{
    const QModelIndex i = index.siblingAtColumn(0);
    const QString path = i.data(PathRole).toString();
    if (path.startsWith(folderKeyPrefix))
        setFilter(i.data(Qt::DisplayRole).toString());
    else if (!path.isEmpty())
        choose(QStringLiteral("insert"));
}

// Edits the filter from keys pressed outside its field and returns true when the key was used.
// Letters, digits and the underscore are appended; Ctrl and Alt combinations are left to others.
bool SQLBrowserDialog::typedKey(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Backspace) {
        if (filter_->text().isEmpty()) {
            // Without this the next rebuild would open the same folders again.
            expanded_.clear();
            tree_->collapseAll();
        } else {
            filter_->setText(filter_->text().chopped(1));
        }
        return true;
    }
    if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        return false;
    const QString t = event->text();
    if (t.size() == 1 && (t[0].isLetterOrNumber() || t[0] == '_')) {
        filter_->setText(filter_->text() + t);
        return true;
    }
    return false;
}

bool SQLBrowserDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (watched == filter_) {
            // the box edits itself; only Backspace on an empty filter is ours
            if (k->key() == Qt::Key_Backspace && filter_->text().isEmpty())
                return typedKey(k);
            if (k->key() == Qt::Key_Down) {
                tree_->setFocus();
                return false;
            }
            // Handing other keys to typedKey as well would enter each character twice.
            return false;
        }
        if (watched == tree_ && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
            itemDoubleClicked(tree_->currentIndex());
            return true;
        }
        if (typedKey(k))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void SQLBrowserDialog::keyPressEvent(QKeyEvent* event)
{
    if (!typedKey(event))
        QDialog::keyPressEvent(event);
}

// Opening the dialog again keeps the tree built before, unless there is no list or the scripts
// folder has changed.
void SQLBrowserDialog::showEvent(QShowEvent* event)
{
    applyLayout();
    if (!list_ || listRoot_ != root())
        buildTree();
    QDialog::showEvent(event);
    tree_->setFocus();
}

// Accept, reject and closing the window all end here, so the layout is stored whichever way the
// dialog closes.
void SQLBrowserDialog::done(int r)
{
    rememberLayout();
    QDialog::done(r);
}

void SQLBrowserDialog::applyLayout()
{
    if (!layout || !layout.IsMap()) {
        resize(600, 300);
        return;
    }
    resize(layoutInt("width", 600), layoutInt("height", 600));
    // The position is applied only when both coordinates are present.
    if (layout["pos_x"] && layout["pos_y"])
        move(layoutInt("pos_x", x()), layoutInt("pos_y", y()));
    const YAML::Node cols = layout["col_width"];
    if (cols && cols.IsSequence() && cols.size() == 2) {
        // A width that is no integer ends the block quietly; if only the second one is bad, the
        // first has already been applied.
        try {
            tree_->setColumnWidth(0, cols[0].as<int>());
            tree_->setColumnWidth(1, cols[1].as<int>());
        } catch (const YAML::Exception&) {
        }
    }
}

void SQLBrowserDialog::rememberLayout()
{
    YAML::Node m(YAML::NodeType::Map);
    m["width"] = width();
    m["height"] = height();
    m["pos_x"] = pos().x();
    m["pos_y"] = pos().y();
    YAML::Node cols(YAML::NodeType::Sequence);
    cols.push_back(tree_->columnWidth(0));
    cols.push_back(tree_->columnWidth(1));
    m["col_width"] = cols;
    layout = m;
}
