#pragma once
// The SQL editor of a console (class `console`): the line-number editor plus the
// console's keys, context menu and the statement highlight. It executes nothing
// itself; it raises signals that its sqlConsole handles.
#include "consoles/QPlainTextEditLN.h"
#include "consoles/sqlRules.h"

#include <QTextLayout>
#include <utility>
#include <vector>

class console : public QPlainTextEditLN {
    Q_OBJECT
public:
    explicit console(QWidget* parent = nullptr);

    // The statement highlight: set, or extend inside the existing one.
    bool manualSelection() const { return highlight_.active(); }
    std::pair<int, int> manualSelectionPos() const { return highlight_.range(); }
    struct BlockFormats {
        int block;                                 // block number
        QVector<QTextLayout::FormatRange> formats; // extra formats before the highlight
    };
    std::vector<BlockFormats> manualStylesRB;

    // Colours the document range [start, stop) with the background colour. With a
    // highlight present the range must lie inside it (else it is refused and
    // logged); the first call records the touched blocks for the roll-back.
    void manualSelect(int start, int stop, const QString& color);
    // Puts back the extra formats the highlight replaced.
    void clearManualSelection();

    // Drops the selection, inserts the text at the cursor and takes the focus.
    void insertTextS(const QString& text);

    bool editorKeyPress(QKeyEvent* event) override;
    void editorContextMenu(QContextMenuEvent* event) override;

signals:
    // "normal", "no parsing" or "leave results" (execModeName)
    void executionTriggered(const QString& mode);
    void log(const QString& text);
    void closeSignal();
    void openFileSignal();
    void saveFileSignal();
    void connectSignal();
    void disconnectSignal();
    void abortSignal();

private:
    void rollbackOnMove();
    statementHighlight highlight_;
};
