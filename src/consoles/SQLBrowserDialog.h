#pragma once
// The SQL browser: the scripts folder as a tree with a one-line description per
// file, filtered by typing. One dialog lives from its first opening to the end of
// the run, so the file list, descriptions, expanded folders and filter survive.
#include "scriptsScanner.h"

#include <QDialog>
#include <QSet>
#include <optional>
#include <yaml-cpp/yaml.h>

class QLineEdit;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QStatusBar;
class QThread;
class QTreeView;

class SQLBrowserDialog : public QDialog {
    Q_OBJECT
public:
    struct Answer {
        QString mode; // "insert", "open", "edit", or empty when cancelled
        QString file;
        std::optional<int> offset;
    };

    // Shows the one dialog modally and returns what the user chose.
    static Answer getFile(QWidget* parent);
    // The one instance (created on first use).
    static SQLBrowserDialog* instance(QWidget* parent = nullptr);
    // Ends the instance (end of the run); its scanner is stopped and waited for.
    static void destroyInstance();

    // Size, position and column widths for layout.yaml ("SQLBrowser.Layout"):
    // width, height, pos_x, pos_y, col_width. Null until known.
    static YAML::Node layout;

    explicit SQLBrowserDialog(QWidget* parent = nullptr);
    ~SQLBrowserDialog() override;

    // The tree from the cached list (the list is built first when not cached).
    void buildTree();
    // Forgets the cached list and builds it anew; descriptions are read again.
    void reload();
    void setFilter(const QString& text);
    QString filter() const;
    bool scanning() const { return scanner_ != nullptr; }

    QTreeView* tree() const { return tree_; }
    QStandardItemModel* model() const { return model_; }
    QPushButton* reloadButton() const { return reloadBtn_; }
    QLineEdit* filterEdit() const { return filter_; }
    QString statusText() const;
    const Answer& answer() const { return answer_; }

    // Data roles of the tree's first column.
    enum Roles { PathRole = Qt::UserRole + 1, OffsetRole };

signals:
    void scanDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void done(int r) override;

private:
    QString root() const;
    bool typedKey(QKeyEvent* event);
    void startScan();
    void scanFinished(int generation, const scriptList& list);
    void choose(const QString& mode);
    void itemDoubleClicked(const QModelIndex& index);
    QString selectedPath() const;
    void selectPath(const QString& path);
    void rememberLayout();
    void applyLayout();

    QLineEdit* filter_;
    QTreeView* tree_;
    QStandardItemModel* model_;
    QPushButton* reloadBtn_;
    QStatusBar* status_;

    std::optional<scriptList> list_;
    QString listRoot_;
    QSet<QString> expanded_;
    bool rebuilding_ = false;
    Answer answer_;

    descriptionScanner* scanner_ = nullptr;
    QThread* scanThread_ = nullptr;
    int generation_ = 0;
};
