// KPI table: construction, filling and the scale figures.
#include "chart/kpiTable.h"

#include "chart/kpiCell.h"
#include "common/log.h"
#include "kpi/kpiDescriptions.h"

#include <QHeaderView>

namespace {

// Headers and widths are indexed by the Column enum, so a new or moved column has to change in all
// three places, and in the column count of the constructor.
const char* const kHeaders[] = {"", "KPI", "Style", "Y-Scale", "Unit", "Max", "Average", " ",
                                "Last", "Description", "Group", "Variables"};
const int kWidths[] = {21, 140, 30, 70, 50, 80, 50, 20, 80, 110, 40, 200};
// Width the check column is held at. The first entry of kWidths has the same value because the
// initial widths are set before the guard on resizing is connected.
const int kCheckWidth = 21;

} // namespace

// The members are references into l, so l has to outlive the table.
kpiTable::kpiTable(HostLists& l, QWidget* parent)
    : QTableWidget(parent), lists(l), kpiScales(l.nscales), hosts(l.hosts), nkpis(l.nkpis),
      hostKPIsList(l.hostKPIsList), hostKPIsStyles(l.hostKPIsStyles)
{
    const QFont font(QStringLiteral("SansSerif"), 8);
    setFont(font);
    horizontalHeader()->setFont(font);
    setWordWrap(false);
    verticalHeader()->setVisible(false);
    // The minimum is lowered together with the default, since a larger minimum from the style
    // would keep the rows from shrinking to 10 pixels.
    verticalHeader()->setMinimumSectionSize(10);
    verticalHeader()->setDefaultSectionSize(10);
    horizontalHeader()->setMinimumSectionSize(0);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);

    setColumnCount(12);
    QStringList headers;
    for (const char* h : kHeaders)
        headers << QString::fromLatin1(h);
    setHorizontalHeaderLabels(headers);
    for (int c = 0; c < 12; ++c)
        setColumnWidth(c, kWidths[c]);

    // Undoes a drag of the check column. setColumnWidth emits sectionResized again, and the size
    // test ends that recursion.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        if (column == cCheck && size != kCheckWidth)
            setColumnWidth(cCheck, kCheckWidth);
    });
    connect(this, &QTableWidget::itemChanged, this, &kpiTable::itemChange);
}

const Style* kpiTable::styleAt(int row) const
{
    // A negative host becomes a huge size_t and fails the last test, so it never reaches the index
    // below.
    if (!host || row < 0 || row >= kpiNames.size() || size_t(*host) >= hostKPIsStyles.size())
        return nullptr;
    return styleOf(hostKPIsStyles[size_t(*host)], kpiNames[row]);
}

QString kpiTable::kpiKeyAt(int row) const
{
    // Needs a set host and a valid row; callers either test styleAt first or, like fillRow, run
    // after the name was appended.
    const HostEntry& h = hosts[size_t(*host)];
    return kpiKey(h.host, h.port, kpiNames[row]);
}

int kpiTable::rowOf(const QString& kpi) const
{
    return kpiNames.indexOf(kpi);
}

void kpiTable::setText(int row, int column, const QString& text, Qt::Alignment align, std::optional<QColor> color)
{
    auto* item = new QTableWidgetItem(text);
    if (align)
        item->setTextAlignment(int(align | Qt::AlignVCenter));
    if (color)
        item->setForeground(*color);
    // Scale and variables are the two columns the user may type into; in the others the flag is
    // removed.
    if (column != cScale && column != cVars)
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    // The table owns the item and deletes the one it replaces. setItem also fires itemChanged,
    // which is why callers raise silentMode around this method.
    setItem(row, column, item);
}

QString kpiTable::variablesText(const Style& s) const
{
    // While vrsLock is set the store is not asked, and the cell stays empty. Otherwise a recorded
    // error takes the place of the variables text.
    if (!s.sql || vrsLock)
        return QString();
    if (variables.error)
        if (auto err = variables.error(*s.sql))
            return *err;
    if (variables.text)
        if (auto t = variables.text(*s.sql))
            return *t;
    return QString();
}

void kpiTable::refill(int h)
{
    // -1 empties the table on purpose; other indices outside the lists return below and leave the
    // shown rows untouched.
    if (h == -1) {
        log("[W] KPIs refill aborted to avoid confusion");
        host.reset();
        kpiNames.clear();
        setRowCount(0);
        return;
    }
    if (hosts.empty() || h < 0 || size_t(h) >= hosts.size() || size_t(h) >= hostKPIsList.size() ||
        size_t(h) >= hostKPIsStyles.size())
        return;

    // Without this the items set below would reach itemChange and be taken for user input, for
    // example sending setScale for each scale cell.
    silentMode = true;
    host = h;
    const KpiList& all = hostKPIsList[size_t(h)];

    // Enabled KPIs first, in the order they were enabled; then the rest.
    QStringList order;
    // With all = a, b, c, d and enabled = c, x, a the order becomes c, a, b, d; x is dropped
    // because this host does not list it.
    if (size_t(h) < nkpis.size())
        for (const QString& k : nkpis[size_t(h)])
            if (all.contains(k) && !order.contains(k))
                order << k;
    for (const QString& k : all)
        if (!order.contains(k))
            order << k;

    clearContents();
    // Rows must exist before setItem can fill them, so room is made for the whole order. KPIs
    // skipped for want of a style leave spare rows at the end, which the second setRowCount cuts
    // off.
    setRowCount(order.size());
    kpiNames.clear();
    for (const QString& kpi : order) {
        if (!kpi.startsWith(QLatin1Char('.')) && !styleOf(hostKPIsStyles[size_t(h)], kpi)) {
            log(QStringLiteral("[!] kpiTable refill: kpi is missing, %1").arg(kpi));
            continue;
        }
        // Appended before fillRow, which reads kpiNames[row] through kpiKeyAt. Names and table
        // rows share one index, so a skipped KPI must not enter the list.
        kpiNames << kpi;
        fillRow(kpiNames.size() - 1, kpi);
    }
    setRowCount(kpiNames.size());
    widenScaleColumn();
    silentMode = false;
}

void kpiTable::fillRow(int row, const QString& kpi)
{
    const int h = *host;
    setRowHeight(row, 10);
    // A leading dot marks a heading: ".cpu" is shown as a bold "cpu" and the other cells are
    // inert. It gets no check box, and changeColor relies on that to turn such rows down.
    if (kpi.startsWith(QLatin1Char('.'))) {
        setCellWidget(row, cCheck, nullptr);
        setCellWidget(row, cStyle, nullptr);
        auto* item = new QTableWidgetItem(kpi.mid(1));
        QFont bold(QStringLiteral("SansSerif"), 8);
        bold.setBold(true);
        item->setFont(bold);
        item->setFlags(Qt::ItemIsEnabled);
        setItem(row, cName, item);
        for (int c = 0; c < columnCount(); ++c)
            if (c != cName) {
                auto* empty = new QTableWidgetItem;
                empty->setFlags(Qt::ItemIsEnabled);
                setItem(row, c, empty);
            }
        return;
    }

    // Dereferenced directly: refill has already skipped names that have neither a leading dot nor
    // a style.
    const Style& s = *styleOf(hostKPIsStyles[size_t(h)], kpi);
    const bool enabled = size_t(h) < nkpis.size() && nkpis[size_t(h)].contains(kpi);

    auto* cb = new myCheckBox(h, kpi);
    cb->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 10px; height: 10px; margin-left: 10px;}"));
    // Set before the signal is connected, so filling the table does not report a toggle.
    cb->setChecked(enabled);
    connect(cb, &QCheckBox::stateChanged, this, &kpiTable::checkBoxChanged);
    setCellWidget(row, cCheck, cb);

    const QString key = kpiKeyAt(row);
    const auto custom = customColors().find(key);
    const bool hasCustom = custom != customColors().end();
    kpiCell* sample;
    if (s.hasStyle()) {
        QPen pen = s.pen;
        std::optional<QColor> brush = s.brush;
        if (hasCustom) {
            const RGB& c = custom->second;
            // The custom colour becomes the fill and a darker shade of it the outline: 200, 100,
            // 40 gives a pen of 150, 75, 30.
            pen.setColor(QColor(int(c.r * 0.75), int(c.g * 0.75), int(c.b * 0.75)));
            brush = QColor(c.r, c.g, c.b);
        }
        sample = new kpiCell(pen, brush, s.style(), s.isMulticolor());
    } else {
        sample = new kpiCell(customPen(key, s.pen));
    }
    setCellWidget(row, cStyle, sample);

    setText(row, cName, s.label(), {}, s.isDisabled() ? std::optional<QColor>(QColor(255, 0, 0)) : std::nullopt);
    setText(row, cDesc, s.desc());
    setText(row, cGroup, s.noGroup() ? QString() : s.group());
    setText(row, cVars, variablesText(s));
    setText(row, cSpacer, QString());
    fillScale(row, kpi, true);
}

void kpiTable::fillScale(int row, const QString& kpi, bool aligned)
{
    const ScaleRecord* sc = size_t(*host) < kpiScales.size() ? kpiScales[size_t(*host)].get(kpi) : nullptr;
    const Qt::Alignment centre = aligned ? Qt::AlignHCenter : Qt::Alignment();
    const Qt::Alignment right = aligned ? Qt::AlignRight : Qt::Alignment();
    // Blank items replace earlier figures. The scale cell keeps its editable flag, but edit
    // refuses it because editText finds no record either.
    if (!sc) {
        for (int c : {cScale, cUnit, cMax, cAvg, cLast})
            setText(row, c, QString());
        return;
    }
    // Blue marks a manual scale.
    setText(row, cScale, sc->label, centre, sc->manual ? std::optional<QColor>(QColor(0, 0, 255)) : std::nullopt);
    setText(row, cUnit, sc->unit, centre);
    setText(row, cMax, sc->max_label, right);
    setText(row, cAvg, sc->avg_label, right);
    setText(row, cLast, sc->last_label, right);
}

void kpiTable::updateScales()
{
    if (!host) {
        log("update scales? why oh why...");
        return;
    }
    if (size_t(*host) >= kpiScales.size())
        return;
    silentMode = true;
    for (int row = 0; row < kpiNames.size(); ++row) {
        const QString& kpi = kpiNames[row];
        // A KPI without a scale record keeps the figures it shows; blanking them is left to
        // refill.
        if (!kpiScales[size_t(*host)].get(kpi))
            continue;
        const Style* s = styleAt(row);
        if (!s) {
            log(QStringLiteral("[!] kpiTable, kpi does not exist: %1").arg(kpi));
            continue;
        }
        setText(row, cName, s->label(), {}, s->isDisabled() ? std::optional<QColor>(QColor(255, 0, 0)) : std::nullopt);
        // The figures keep the alignment refill gave them, so a reload does not
        // make them jump.
        fillScale(row, kpi, true);
    }
    widenScaleColumn();
    silentMode = false;
}

void kpiTable::widenScaleColumn()
{
    // Scale labels are read whole: the column grows to fit them, never shrinks.
    const int needed = sizeHintForColumn(cScale);
    if (needed > columnWidth(cScale))
        setColumnWidth(cScale, needed);
}

void kpiTable::checkBoxChanged()
{
    // sender() is set only when a signal led here; a direct call emits nothing. The new check
    // state is not passed on, just the host and KPI stored in the box.
    auto* cb = qobject_cast<myCheckBox*>(sender());
    if (cb)
        emit checkboxToggle(cb->host, cb->name);
}
