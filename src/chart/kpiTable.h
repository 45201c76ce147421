#pragma once
// The KPI table below the chart: the KPIs of the host chosen in the hosts table,
// with switch, style sample, scale, figures, description, group and the
// variables of custom KPIs. It owns no data: it reads the chart's shared
// HostLists in place and reports the user's input by signals.
#include "kpi/hostLists.h"

#include <QTableWidget>
#include <functional>
#include <optional>

class QMenu;

// The variables store of custom KPI sources, reached through these calls so the
// table does not depend on how the store is kept. Calls that are not set count
// as "no variables".
struct KpiVariablesAccess {
    // Variables text of a source; nullopt when it has none.
    std::function<std::optional<QString>(const QString& source)> text;
    // Error recorded for a source after a rejected edit; nullopt when none.
    std::function<std::optional<QString>(const QString& source)> error;
    // Default definition of a source (empty when none).
    std::function<QString(const QString& source)> defaults;
    // Merges a text into the source's variables with overwriting; throws
    // std::exception (the variables exception) with the message to show.
    std::function<void(const QString& source, const QString& text)> apply;
};

class kpiTable : public QTableWidget {
    Q_OBJECT
public:
    explicit kpiTable(HostLists& lists, QWidget* parent = nullptr);
    using QTableWidget::edit;

    enum Column { cCheck = 0, cName, cStyle, cScale, cUnit, cMax, cAvg, cSpacer, cLast, cDesc, cGroup, cVars };

    std::optional<int> host;
    QStringList kpiNames;
    bool silentMode = false;
    bool vrsLock = false;

    // The chart's lists, shared: never copied or replaced.
    HostLists& lists;
    std::vector<ScaleMap>& kpiScales;
    std::vector<HostEntry>& hosts;
    std::vector<KpiList>& nkpis;
    std::vector<KpiList>& hostKPIsList;
    std::vector<StyleMap>& hostKPIsStyles;

    KpiVariablesAccess variables;

    // Colour dialog (initial colour) -> chosen colour, invalid when cancelled;
    // the standard colour dialog by default.
    std::function<QColor(const QColor&)> colorDialog;

    // Row of a KPI name, -1 when not shown.
    int rowOf(const QString& kpi) const;
    // The colour menu's actions, by row.
    void changeColor(int row);
    void resetColor(int row);
    void resetAllColors();
    // The text that editing column 3 or 11 starts with for a row; nullopt when
    // the cell does not edit.
    std::optional<QString> editText(int row, int column) const;
    // A finished edit of column 3 or 11 (as itemChange does with the cell's text).
    void scaleEntered(int row, const QString& text);
    void variablesEntered(int row, const QString& text);

public slots:
    void refill(int host);
    void updateScales();
    void checkBoxChanged();
    void itemChange(QTableWidgetItem* item);

signals:
    void checkboxToggle(int host, QString kpi);
    void setScale(int host, QString kpi, int yMin, int yMax);
    void vrsUpdate();
    void refreshRequest();

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // An edit given up with Escape puts the shown texts back.
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    const Style* styleAt(int row) const;
    QString kpiKeyAt(int row) const;
    void fillRow(int row, const QString& kpi);
    void fillScale(int row, const QString& kpi, bool aligned);
    QString variablesText(const Style& s) const;
    void widenScaleColumn();
    void setText(int row, int column, const QString& text, Qt::Alignment align = {},
                 std::optional<QColor> color = std::nullopt);
};
