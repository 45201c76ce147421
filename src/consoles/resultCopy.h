#pragma once
// Copying from a result grid without the widget: the selection is classified
// (rows, columns or cells mode) from its rectangles, then written as semicolon
// lines or as an ABAP-style (markdown) text table.
#include <QString>

#include <vector>

// One selected rectangle, rows and columns inclusive.
struct cellRect {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// Consecutive rows that have the same selected columns (ascending).
struct selectionBand {
    int first = 0, last = 0;
    std::vector<int> cols;
};

enum class copyMode { none, rows, columns, cells };

struct selectionShape {
    copyMode mode = copyMode::none;
    std::vector<selectionBand> bands; // ascending rows, only rows with a selected cell
    long long cells = 0;              // number of selected cells
};

// Overlapping rectangles count once. Rows mode: every selected row is selected
// whole; columns mode: no whole row, and the selected cells are exactly some
// whole columns; cells mode: anything else, and always for one single cell.
selectionShape classifySelection(const std::vector<cellRect>& ranges, int rowCount, int columnCount);

// What the copy reads from the grid.
class copySource {
public:
    virtual ~copySource() = default;
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString header(int col) const = 0;
    virtual QString copyValue(int row, int col) const = 0; // csvVal of the cell
    virtual bool numericColumn(int col) const = 0;
    virtual bool hiddenColumn(int col) const = 0; // 4 pixels wide or narrower
};

struct copyOptions {
    bool abap = false;     // ABAP-style text table instead of semicolon lines
    bool markdown = true;  // copy-markdown: markdown separator line
    int abapLength = 32;   // abap-length: widest column
};

struct copyOutcome {
    QString text;
    QString error; // set when nothing may be copied
};

copyOutcome copySelection(const copySource& src, const selectionShape& shape, const copyOptions& opt);

// The ABAP-style table of a header line and data lines (each a list of column texts).
QString abapTable(const std::vector<QString>& headers, const std::vector<std::vector<QString>>& lines,
                  const std::vector<bool>& numeric, const copyOptions& opt);
