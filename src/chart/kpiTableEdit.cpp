// KPI table: manual scales (column 3), variables (column 11) and the colour menu.
#include "chart/kpiTable.h"

#include "chart/kpiCell.h"
#include "common/log.h"
#include "kpi/kpiDescriptions.h"

#include <QColorDialog>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <exception>

std::optional<QString> kpiTable::editText(int row, int column) const
{
    const Style* s = styleAt(row);
    if (!s)
        return std::nullopt;
    if (column == cScale) {
        const ScaleRecord* sc = size_t(*host) < kpiScales.size() ? kpiScales[size_t(*host)].get(kpiNames[row]) : nullptr;
        if (!sc)
            return std::nullopt;
        // A manual scale from 10 to 200 is offered as "10-200", the form scaleEntered splits
        // again; other scales offer just the upper value.
        if (sc->manual && sc->yScaleLow)
            return QString::asprintf("%i-%i", int(*sc->yScaleLow), int(sc->yScale));
        return QString::number(int(sc->yScale));
    }
    if (column == cVars) {
        // An empty text still opens the editor; variablesEntered then logs the row and drops the
        // input.
        if (!s->sql)
            return QString();
        std::optional<QString> text = variables.text ? variables.text(*s->sql) : std::nullopt;
        std::optional<QString> err = variables.error ? variables.error(*s->sql) : std::nullopt;
        // The stored text stays available for correction behind the error mark.
        if (err)
            return QStringLiteral("[!!!] ") + text.value_or(QStringLiteral(" ?"));
        return text.value_or(QString());
    }
    return std::nullopt;
}

bool kpiTable::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // These triggers go straight to the base class, so moving the current cell does not swap its
    // label for the edit text.
    if (trigger == QAbstractItemView::NoEditTriggers || trigger == QAbstractItemView::CurrentChanged ||
        trigger == QAbstractItemView::SelectedClicked)
        return QTableWidget::edit(index, trigger, event);
    // Tested before the cell is rewritten; otherwise a trigger that opens no editor would leave
    // the edit text standing there. AllEditTriggers is what Qt passes for an edit started from
    // code.
    if (!editTriggers().testFlag(trigger) && trigger != QAbstractItemView::AllEditTriggers)
        return false;
    const std::optional<QString> text = editText(index.row(), index.column());
    if (!text)
        return false;
    // The editor takes its starting text from the item, so the shown label is replaced first, with
    // itemChange silenced.
    silentMode = true;
    setText(index.row(), index.column(), *text);
    silentMode = false;
    return QTableWidget::edit(index, trigger, event);
}

void kpiTable::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    QTableWidget::closeEditor(editor, hint);
    if (hint != QAbstractItemDelegate::RevertModelCache || !host)
        return;
    const int shown = *host;
    // Deferred to the event loop because refill deletes items and cell widgets while the view may
    // still be finishing the edit. The host is compared again, as another one may be chosen by
    // then.
    QTimer::singleShot(0, this, [this, shown] {
        if (host && *host == shown)
            refill(shown);
    });
}

void kpiTable::itemChange(QTableWidgetItem* item)
{
    if (silentMode || !item)
        return;
    // Row and text are read before the call, since variablesEntered refills the table and thereby
    // deletes the item.
    if (item->column() == cScale)
        scaleEntered(item->row(), item->text());
    else if (item->column() == cVars)
        variablesEntered(item->row(), item->text());
}

void kpiTable::scaleEntered(int row, const QString& text)
{
    if (!host || row < 0 || row >= kpiNames.size())
        return;
    const QString& kpi = kpiNames[row];
    bool okMin = true, okMax = false;
    int yMin = 0, yMax = 0;
    // Searching from index 1 leaves a leading minus to the number: "-5-20" splits at index 2 into
    // -5 and 20, while "-5" is a lone upper value with 0 as the lower one.
    const int dash = text.indexOf(QLatin1Char('-'), 1);
    if (dash > 0) {
        yMin = text.left(dash).trimmed().toInt(&okMin);
        yMax = text.mid(dash + 1).trimmed().toInt(&okMax);
    } else {
        yMax = text.trimmed().toInt(&okMax);
    }
    // Clearing the cell ends here too, because an empty text is no integer; the pair -1, -1 then
    // requests removal.
    if (!okMin || !okMax) {
        log(QStringLiteral("Not an integer value: %1, removing the manual scale").arg(text));
        emit setScale(*host, kpi, -1, -1);
        return;
    }
    emit setScale(*host, kpi, yMin, yMax);
}

void kpiTable::variablesEntered(int row, const QString& entered)
{
    if (!host || row < 0 || row >= kpiNames.size())
        return;
    log(QStringLiteral("okay, variables updated: %1").arg(entered));
    const Style* s = styleAt(row);
    if (!s || !s->sql) {
        log(QStringLiteral("Not a custom KPI? %1").arg(kpiNames[row]));
        return;
    }
    // Source and name are copied because refill rebuilds kpiNames and may put the KPI in another
    // row.
    const QString source = *s->sql;
    const QString kpi = kpiNames[row];
    QString text = entered;
    if (text.trimmed().isEmpty()) {
        log("[variables] Resetting to default definition from cached stuff");
        text = variables.defaults ? variables.defaults(source) : QString();
    }
    // The variables store takes the text here; a rejected text leaves the
    // previous values in force and shows the reason in the cell.
    std::optional<QString> failure;
    // Under vrsLock the entered text is not applied, though the table is still refilled and
    // vrsUpdate sent.
    if (!vrsLock && variables.apply) {
        try {
            variables.apply(source, text);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
    }
    const int h = *host;
    // Refilled before the failure is shown, as refill would overwrite the message. The row is then
    // looked up by name.
    refill(h);
    if (failure) {
        const int r = rowOf(kpi);
        vrsLock = true;
        // Keeps the message itself from being entered as variables through itemChange.
        silentMode = true;
        if (r >= 0)
            setText(r, cVars, *failure);
        silentMode = false;
        vrsLock = false;
    }
    emit vrsUpdate();
}

void kpiTable::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* change = menu.addAction(QStringLiteral("Change KPI Color"));
    QAction* reset = menu.addAction(QStringLiteral("Reset KPI Color to default"));
    menu.addSeparator();
    QAction* resetAll = menu.addAction(QStringLiteral("Reset all colors to defaults"));
    QAction* chosen = menu.exec(event->globalPos());
    // The action applies to the current row, read after the menu closes, not to the pointer
    // position. A dismissed menu returns null and matches no action.
    const int row = currentRow();
    if (chosen == change)
        changeColor(row);
    else if (chosen == reset)
        resetColor(row);
    else if (chosen == resetAll)
        resetAllColors();
}

void kpiTable::resetAllColors()
{
    // The map is keyed by host, port and KPI, so this drops the custom colours of other hosts as
    // well.
    customColors().clear();
    const int row = currentRow();
    if (host && styleAt(row))
        refill(*host);
    emit refreshRequest();
}

void kpiTable::resetColor(int row)
{
    if (host && styleAt(row)) {
        auto it = customColors().find(kpiKeyAt(row));
        if (it != customColors().end()) {
            customColors().erase(it);
            refill(*host);
        }
    }
    // Sent even when there was no custom colour to remove.
    emit refreshRequest();
}

void kpiTable::changeColor(int row)
{
    const Style* s = styleAt(row);
    // Headings have no check box, and the cast of a missing widget gives null, so both end here.
    if (!s || !qobject_cast<myCheckBox*>(cellWidget(row, cCheck))) {
        log("Cannot identify KPI host/name");
        return;
    }
    const QString key = kpiKeyAt(row);
    QColor initial;
    if (s->brush) {
        if (!s->brush->isValid()) {
            log("Cannot identify KPI pen color");
            return;
        }
        // KPIs with a brush are chosen by fill colour, from which fillRow derives the pen; those
        // without one start from the pen colour.
        auto it = customColors().find(key);
        initial = it != customColors().end() ? QColor(it->second.r, it->second.g, it->second.b) : *s->brush;
    } else {
        initial = customPen(key, s->pen).color();
    }
    const QColor chosen = colorDialog ? colorDialog(initial) : QColorDialog::getColor(initial, this);
    // Confirming the unchanged colour stores nothing, so a default does not turn into a custom
    // entry.
    if (!chosen.isValid() || chosen == initial)
        return;
    // Stored before refill, which reads the custom colours to build the samples.
    addCustomColor(key, chosen);
    refill(*host);
    emit refreshRequest();
}
