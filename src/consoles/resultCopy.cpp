/*
 * Turns selected rectangles into clipboard text in two steps. The first reduces them to bands of
 * rows with equal columns and derives a mode from these; the second uses the mode to choose rows,
 * columns and header, and writes them through the abstract grid interface. Hidden columns are left
 * out, except in a plain copy in cells mode. Both steps must see the same grid size, because the
 * bands hold row and column indexes that are not checked again.
 */
#include "consoles/resultCopy.h"

#include "common/log.h"

#include <QStringList>

#include <algorithm>

namespace {

// Sorted distinct columns covered by the intervals.
std::vector<int> unionColumns(std::vector<std::pair<int, int>>& spans)
{
    // Sorting by left edge lets one pass emit each column once. The spans 0-2 and 1-4 give 0, 1, 2
    // from the first; next is then 3, so the second adds only 3 and 4.
    std::sort(spans.begin(), spans.end());
    std::vector<int> cols;
    int next = -1; // first column not yet emitted
    for (const auto& [l, r] : spans)
        for (int c = std::max(l, next); c <= r; ++c) {
            cols.push_back(c);
            next = c + 1;
        }
    return cols;
}

std::vector<int> visible(const copySource& src, const std::vector<int>& cols)
{
    std::vector<int> out;
    for (int c : cols)
        if (!src.hiddenColumn(c))
            out.push_back(c);
    return out;
}

std::vector<int> allColumns(int n)
{
    std::vector<int> cols(size_t(std::max(0, n)));
    for (int c = 0; c < n; ++c)
        cols[size_t(c)] = c;
    return cols;
}

// Rows and columns that make one rectangular (or banded) copy.
struct copyPlan {
    // The runs need not touch: unselected rows between them are simply not copied.
    std::vector<std::pair<int, int>> rowRuns; // inclusive row ranges, ascending
    std::vector<int> cols;
    bool header = false;
};

QString plainLines(const copySource& src, const copyPlan& p)
{
    QString out;
    auto line = [&](auto&& value) {
        for (size_t i = 0; i < p.cols.size(); ++i) {
            if (i)
                out += QLatin1Char(';');
            out += value(p.cols[i]);
        }
        out += QLatin1Char('\n');
    };
    if (p.header)
        line([&](int c) { return src.header(c); });
    for (const auto& [a, b] : p.rowRuns)
        for (int r = a; r <= b; ++r)
            line([&](int c) { return src.copyValue(r, c); });
    return out;
}

QString abapLines(const copySource& src, const copyPlan& p, const copyOptions& opt)
{
    std::vector<QString> headers;
    std::vector<bool> numeric;
    for (int c : p.cols) {
        headers.push_back(src.header(c));
        numeric.push_back(src.numericColumn(c));
    }
    std::vector<std::vector<QString>> lines;
    for (const auto& [a, b] : p.rowRuns)
        for (int r = a; r <= b; ++r) {
            std::vector<QString> l;
            l.reserve(p.cols.size());
            for (int c : p.cols)
                l.push_back(src.copyValue(r, c));
            lines.push_back(std::move(l));
        }
    return abapTable(headers, lines, numeric, opt);
}

} // namespace

selectionShape classifySelection(const std::vector<cellRect>& rangesIn, int rowCount, int columnCount)
{
    selectionShape s;
    std::vector<cellRect> ranges;
    for (cellRect r : rangesIn) {
        // Rectangles are clipped to the grid, and those that end up empty are dropped, so the
        // bands below hold only valid indexes.
        r.top = std::max(r.top, 0), r.left = std::max(r.left, 0);
        r.bottom = std::min(r.bottom, rowCount - 1), r.right = std::min(r.right, columnCount - 1);
        if (r.top <= r.bottom && r.left <= r.right)
            ranges.push_back(r);
    }
    if (ranges.empty())
        return s;
    // sweep over the row boundaries; between two of them the columns stay the same
    std::vector<int> bounds;
    // Each rectangle contributes its first row and the row after its last. Rows 0-2 with columns
    // 0-1 and rows 1-3 with columns 1-2 give the bounds 0, 1, 3, 4, hence the bands 0-0, 1-2 and
    // 3-3 with 2, 3 and 2 columns, which is 10 cells.
    for (const cellRect& r : ranges) {
        bounds.push_back(r.top);
        bounds.push_back(r.bottom + 1);
    }
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    std::sort(ranges.begin(), ranges.end(), [](const cellRect& a, const cellRect& b) { return a.top < b.top; });
    std::vector<const cellRect*> active;
    size_t next = 0;
    for (size_t i = 0; i + 1 < bounds.size(); ++i) {
        const int from = bounds[i], to = bounds[i + 1] - 1;
        active.erase(std::remove_if(active.begin(), active.end(), [&](const cellRect* r) { return r->bottom < from; }),
                     active.end());
        // Ranges are sorted by top row, so one index walks through them once. The pointers stay
        // valid because the vector no longer changes after the sort.
        while (next < ranges.size() && ranges[next].top <= from)
            active.push_back(&ranges[next++]);
        if (active.empty())
            continue;
        std::vector<std::pair<int, int>> spans;
        for (const cellRect* r : active)
            spans.emplace_back(r->left, r->right);
        std::vector<int> cols = unionColumns(spans);
        s.cells += (long long)(to - from + 1) * (long long)cols.size();
        // Adjacent strips with equal columns are joined, so that stacked rectangles (rows 0-1 and
        // 2-3 of the same columns) count as one band. The columns mode test below relies on this,
        // as it expects a single band.
        if (!s.bands.empty() && s.bands.back().last + 1 == from && s.bands.back().cols == cols)
            s.bands.back().last = to;
        else
            s.bands.push_back({from, to, std::move(cols)});
    }
    const bool allFull = std::all_of(s.bands.begin(), s.bands.end(),
                                     [&](const selectionBand& b) { return int(b.cols.size()) == columnCount; });
    // The single cell is tested first, since in a grid of one column it would also count as a
    // whole row.
    if (s.cells == 1)
        s.mode = copyMode::cells;
    else if (allFull)
        s.mode = copyMode::rows;
    else if (s.bands.size() == 1 && s.bands[0].first == 0 && s.bands[0].last == rowCount - 1)
        s.mode = copyMode::columns;
    else
        s.mode = copyMode::cells;
    return s;
}

copyOutcome copySelection(const copySource& src, const selectionShape& shape, const copyOptions& opt)
{
    copyOutcome out;
    if (shape.mode == copyMode::none)
        return out;
    copyPlan p;
    if (shape.mode == copyMode::rows) {
        for (const selectionBand& b : shape.bands)
            p.rowRuns.emplace_back(b.first, b.last);
        p.cols = visible(src, allColumns(src.columnCount()));
        // A plain copy from a grid with one column gets no header line, so the text holds just the
        // values; the table form needs its header in each case.
        p.header = src.columnCount() > 1 || opt.abap;
    } else if (shape.mode == copyMode::columns) {
        p.rowRuns.emplace_back(0, src.rowCount() - 1);
        // A mode other than none means at least one band, so front() is valid here and in the
        // cells branch below.
        p.cols = visible(src, shape.bands.front().cols);
        p.header = src.rowCount() > 1 || opt.abap;
    } else if (!opt.abap) {
        // cells, plain: every selected cell, hidden columns too, no header, no final line break
        QStringList rows;
        for (const selectionBand& b : shape.bands)
            for (int r = b.first; r <= b.last; ++r) {
                QString line;
                for (size_t i = 0; i < b.cols.size(); ++i) {
                    if (i)
                        line += QLatin1Char(';');
                    line += src.copyValue(r, b.cols[i]);
                }
                rows << line;
            }
        out.text = rows.join(QLatin1Char('\n'));
        return out;
    } else {
        // Gaps between the rows are accepted, but each band must have the same columns, as the
        // table has a single header line.
        for (const selectionBand& b : shape.bands)
            if (b.cols != shape.bands.front().cols) {
                out.error = QStringLiteral("ABAP-style copy is only possible for rectangular selections.");
                return out;
            }
        for (const selectionBand& b : shape.bands)
            p.rowRuns.emplace_back(b.first, b.last);
        p.cols = visible(src, shape.bands.front().cols);
        p.header = true;
    }
    out.text = opt.abap ? abapLines(src, p, opt) : plainLines(src, p);
    return out;
}

// Builds the table in two passes: the widths are measured over header and lines first, then
// everything is padded to them. numeric needs one entry per header. A line shorter than the header
// is filled with blanks, and its surplus texts are ignored.
QString abapTable(const std::vector<QString>& headers, const std::vector<std::vector<QString>>& lines,
                  const std::vector<bool>& numeric, const copyOptions& opt)
{
    const size_t n = headers.size();
    const int limit = std::max(1, opt.abapLength);
    std::vector<int> width(n, 0);
    auto measure = [&](const std::vector<QString>& l) {
        for (size_t c = 0; c < n && c < l.size(); ++c)
            width[c] = std::min(limit, std::max(width[c], int(l[c].size())));
    };
    measure(headers);
    for (const auto& l : lines)
        measure(l);

    // The inner width is the sum of the columns plus the bars between them; the frame adds 2 for
    // the outer bars. Widths 3 and 5 give 9, and a frame of 11 dashes.
    int tableWidth = n ? int(n) - 1 : 0;
    for (int w : width)
        tableWidth += w;
    QString out;
    const QString frame = QString(tableWidth + 2, QLatin1Char('-')) + QLatin1Char('\n');

    QString sep = QStringLiteral("|");
    if (opt.markdown) {
        for (size_t c = 0; c < n; ++c) {
            // In markdown the colon marks the side a column is aligned to. Width 4 gives "---:"
            // for a numeric column and ":---" for another; a width of 0 or 1 has no room for colon
            // and dash, so it gets dashes only.
            const int w = width[c];
            if (w <= 1) {
                log("column width <= 1? " + std::to_string(w) + " " + std::to_string(c), 2);
                sep += QString(std::max(0, w), QLatin1Char('-')) + QLatin1Char('|');
            } else if (numeric[c]) {
                sep += QString(w - 1, QLatin1Char('-')) + QStringLiteral(":|");
            } else {
                sep += QLatin1Char(':') + QString(w - 1, QLatin1Char('-')) + QLatin1Char('|');
            }
        }
    } else {
        sep += QString(tableWidth, QLatin1Char('-')) + QLatin1Char('|');
    }

    auto line = [&](const std::vector<QString>& l, bool data) {
        for (size_t c = 0; c < n; ++c) {
            QString t = c < l.size() ? l[c] : QString();
            // The ellipsis counts towards the limit: at 32, a longer text keeps 31 characters, so
            // it fits the measured width exactly.
            if (t.size() > limit)
                t = t.left(limit - 1) + QChar(0x2026);
            out += QLatin1Char('|');
            // Only data is right-aligned in numeric columns; headers stay on the left.
            out += data && numeric[c] ? t.rightJustified(width[c]) : t.leftJustified(width[c]);
        }
        out += QStringLiteral("|\n");
    };
    out += frame;
    line(headers, false);
    out += sep + QLatin1Char('\n');
    for (const auto& l : lines)
        line(l, true);
    out += frame;
    return out;
}
