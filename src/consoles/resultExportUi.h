#pragma once
// "Export result..." and "Export selection..." of a result grid: the file dialog
// (the format follows the file's extension, else the chosen filter), the format's
// options (CSV delimiter and header, the SQL table name), and the export itself in
// slices with a progress bar and Cancel in the window's status bar.
#include "consoles/resultExport.h"

class QResultSet;
class resultExportJob;

// Asks for the file and options, then exports. selectionOnly: the selected rows and
// columns; otherwise the whole result in the view's order and filter.
void exportGrid(QResultSet& grid, bool selectionOnly);

// Exports to path without asking; the job reports its end by finished (and the grid's
// log). Null when the file cannot be opened (the reason went to the log).
resultExportJob* exportGridTo(QResultSet& grid, bool selectionOnly, const QString& path, const exportOptions& opt);
