#pragma once
// The trace import of the main window: the file dialog step, replaceable by tests.
#include <QStringList>
#include <functional>

class QWidget;

// Chooses trace files: the dialog "Import nameserver_history.trc..." by default.
using TraceFileDialog = std::function<QStringList(QWidget* parent)>;
void setTraceFileDialog(TraceFileDialog dialog);

// Status text while the files are parsed.
constexpr const char* traceParsingText = "Parsing the trace file, will take a minute or so...";
