/*
 * Serves fetched rows to a view through an optional index list that maps view rows to fetched
 * rows. Refilling, sorting and filtering each rebuild that list in applyOrder within a model
 * reset, and the accessors translate through sourceRow. Highlight flags are indexed by view row
 * and are dropped when the order is rebuilt, while the alert cell is stored by fetched row and so
 * survives sorting. Cell texts are made on demand from the column kinds and settings taken at the
 * last reset.
 */
#include "consoles/resultModel.h"

#include "common/settings.h"
#include "consoles/resultSort.h"

void resultModel::reset(rowStore r, dbDescription c)
{
    beginResetModel();
    ++generation_;
    rows = std::move(r);
    cols = std::move(c);
    kinds_.clear();
    maskHost_ = maskPort_ = -1;
    settings_ = cellSettings::fromConfig();
    // Kinds, masks and settings must be in place before applyOrder below, because an active filter
    // formats cells with them.
    for (size_t i = 0; i < cols.size(); ++i) {
        const colKind k = columnKind(dbi_, cols[i].type);
        kinds_.push_back(k);
        if (settings_.dev && cols[i].name == "HOST" && k == colKind::varchar)
            maskHost_ = int(i);
        if (settings_.dev && cols[i].name == "PORT" && isNumericKind(k))
            maskPort_ = int(i);
    }
    highlightLOBs_ = cfgTrue("highlightLOBs", true);
    highlightColor_ = QColor(QString::fromStdString(cfg("highlightColor", "#def")));
    if (!highlightColor_.isValid())
        highlightColor_ = QColor(QStringLiteral("#def"));
    // The LOB shade is slightly darker: the default #def (221, 238, 255) becomes (198, 214, 242).
    highlightColorLOB_ = QColor(int(highlightColor_.red() * 0.9), int(highlightColor_.green() * 0.9),
                                int(highlightColor_.blue() * 0.95));
    highlight_.clear();
    alertCell_.reset();
    // A kept sort column may not exist in the new result: column 5 is dropped when only three
    // columns arrive.
    if (sortCol_ >= int(cols.size()))
        sortCol_ = -1;
    applyOrder();
    endResetModel();
}

void resultModel::appendRows(const rowStore& more)
{
    // Under a sort or filter the new rows can land anywhere or nowhere in the view, so the whole
    // order is rebuilt as a reset. In server order they go to the end: 50 rows after 100 are
    // announced as 100 to 149.
    if (ordered_) {
        beginResetModel();
        rows.append(more);
        highlight_.clear();
        applyOrder();
        endResetModel();
        return;
    }
    const int first = int(rows.size());
    beginInsertRows({}, first, first + int(more.size()) - 1);
    rows.append(more);
    // An active highlight needs a flag for each row, as it is indexed without a range check; new
    // rows start unhighlighted.
    if (!highlight_.empty())
        highlight_.resize(rows.size(), false);
    endInsertRows();
}

// Rebuilds order_ from the fetched rows, sorting first and filtering second so that the filter
// keeps the sorted sequence. ordered_ is held separately because a filter that matches nothing
// leaves order_ empty, which must show no rows instead of all of them.
void resultModel::applyOrder()
{
    order_.clear();
    ordered_ = sortCol_ >= 0 || !filter_.isEmpty();
    if (!ordered_)
        return;
    if (sortCol_ >= 0)
        order_ = sortedRows(rows, sortCol_, sortDesc_);
    // With a filter but no sort, order_ is still empty here, which filteredRows takes as the
    // fetched order.
    if (!filter_.isEmpty())
        order_ = filteredRows(order_, int(rows.size()), [this](int r) { return rowMatches(r); });
}

// Takes a fetched row, since the view order is being rebuilt while this runs. It searches the text
// as displayed, masking included, and stops at the first matching cell.
bool resultModel::rowMatches(int r) const
{
    for (int c = 0; c < int(cols.size()); ++c)
        if (fetchedText(r, c).contains(filter_, Qt::CaseInsensitive))
            return true;
    return false;
}

void resultModel::sortBy(int col, std::optional<bool> descending)
{
    beginResetModel();
    // A missing direction or a column out of range both mean server order.
    sortCol_ = descending && col >= 0 && col < int(cols.size()) ? col : -1;
    sortDesc_ = descending.value_or(false);
    highlight_.clear();
    applyOrder();
    endResetModel();
}

void resultModel::setFilter(const QString& text)
{
    beginResetModel();
    filter_ = text;
    highlight_.clear();
    applyOrder();
    endResetModel();
}

int resultModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : ordered_ ? int(order_.size()) : int(rows.size());
}

int resultModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(cols.size());
}

dbValue resultModel::value(int row, int col) const
{
    return rows.value(size_t(sourceRow(row)), size_t(col));
}

QString resultModel::cellText(int row, int col) const
{
    return fetchedText(sourceRow(row), col);
}

QString resultModel::fetchedText(int r, int col) const
{
    const size_t fr = size_t(r), c = size_t(col);
    // Shortcut for plain texts; nulls, masked hosts and other stored types need displayText.
    if (kinds_[c] == colKind::varchar && !maskHost(col) && rows.typeAt(fr, c) == rowStore::text) {
        const std::string_view t = rows.textAt(fr, c); // the text as it is, without a copy on the way
        return QString::fromUtf8(t.data(), int(t.size()));
    }
    return displayText(rows.value(fr, c), kinds_[c], settings_, maskHost(col), maskPort(col));
}

QString resultModel::copyValue(int row, int col) const
{
    return csvVal(value(row, col), kinds_[size_t(col)], settings_, maskHost(col), maskPort(col));
}

void resultModel::setHighlight(std::vector<bool> flags)
{
    highlight_ = std::move(flags);
    // Brings a non-empty list to the view's row count: three flags for five rows gain two false
    // ones. An empty list stays empty, because that means off.
    highlight_.resize(highlight_.empty() ? 0 : size_t(rowCount()));
    if (rowCount() > 0 && !cols.empty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

void resultModel::setAlertCell(std::optional<std::pair<int, int>> cell)
{
    // The signal needs the view row, while the stored cell holds the fetched row. With the order
    // 4, 1, 3, view row 0 is stored as 4 but announced as 0.
    const int shown = cell ? cell->first : 0;
    if (cell)
        cell->first = sourceRow(cell->first); // kept with its row when the order changes
    alertCell_ = cell;
    if (cell)
        emit dataChanged(index(shown, cell->second), index(shown, cell->second), {Qt::BackgroundRole});
}

// The alert cell wins over the highlight, and the highlight over the plain LOB shade. While a
// highlight is active, the other rows get explicit colours too, and LOB cells are shaded whatever
// highlightLOBs_ says.
QVariant resultModel::background(int row, int col) const
{
    if (alertCell_ && alertCell_->first == sourceRow(row) && alertCell_->second == col)
        return QColor(QStringLiteral("#FAC"));
    const bool lob = isLobKind(kinds_[size_t(col)]);
    if (!highlight_.empty()) {
        if (highlight_[size_t(row)])
            return lob ? highlightColorLOB_ : highlightColor_;
        return lob ? lobBackground() : QColor(Qt::white);
    }
    if (lob && highlightLOBs_)
        return lobBackground();
    return {};
}

QVariant resultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row(), col = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return cellText(row, col);
    case Qt::TextAlignmentRole: {
        const rowStore::Type t = typeAt(row, col);
        if (t == rowStore::null)
            return {};
        switch (kinds_[size_t(col)]) {
        case colKind::integer:
        case colKind::decimal:
            return int(Qt::AlignRight | Qt::AlignVCenter);
        case colKind::lob:
        case colKind::blob:
        case colKind::raw:
            return int(Qt::AlignLeft | Qt::AlignTop);
        case colKind::varchar:
            // Texts with a line break start at the top of the cell, single-line ones are centred
            // vertically.
            if (t == rowStore::text && textAt(row, col).find('\n') != std::string_view::npos)
                return int(Qt::AlignLeft | Qt::AlignTop);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    case Qt::BackgroundRole:
        return background(row, col);
    default:
        return {};
    }
}

QVariant resultModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, o, role);
    if (o == Qt::Horizontal)
        return section < int(cols.size()) ? header(section) : QString();
    // Rows are numbered from 1 by their place in the view, not by fetched row.
    return section + 1;
}

void generateTestResult(int n, rowStore& rows, dbDescription& cols)
{
    // The dbResultSet overload does the work; its rows are then moved into the compact store.
    dbResultSet set;
    generateTestResult(n, set, cols);
    rows = rowStore(std::move(set));
}

void generateTestResult(int n, dbResultSet& rows, dbDescription& cols)
{
    cols.clear();
    for (const auto& [name, type] : {std::pair<const char*, const char*>{"NAME", "varchar"},
                                     {"NUM", "int"},
                                     {"NUM_312", "decimal"},
                                     {"TEXT", "varchar"}}) {
        dbColumn c;
        c.name = name;
        c.type = std::string(type);
        cols.push_back(c);
    }
    rows.clear();
    // A negative n would turn into a huge size_t, so it is cut to 0; the loop then adds no rows.
    rows.reserve(size_t(std::max(0, n)));
    const std::string fixed = "some fixed text";
    for (int i = 1; i <= n; ++i)
        rows.push_back(dbRow{"name " + std::to_string(i), int64_t(i), double(i) / 312.0, fixed});
}
