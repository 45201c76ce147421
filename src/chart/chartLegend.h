#pragma once
// The legend's entries: one line per host with enabled KPIs, per KPI, per
// multiline series. Built without painting so the content can be checked.
#include "kpi/hostLists.h"

#include <QColor>
#include <QPen>
#include <QString>
#include <optional>
#include <vector>

struct legendEntry {
    enum Sample { None, Line, Bar };
    QString text;          // black part; "<$b$>" separates a blue part
    int indent = 48;
    Sample sample = None;
    int sampleStart = 4;   // pixels from the legend's left edge
    QPen pen;              // line sample
    QColor fill, outline;  // bar sample

    QString blackPart() const;
    QString bluePart() const;
};

extern const QString legendBlueMarker;

// Highlight of a legend line: host, KPI and series index.
struct legendHighlight {
    std::optional<int> host;
    std::optional<QString> kpi;
    std::optional<int> series;
};

std::vector<legendEntry> legendEntries(HostLists& lists, const legendHighlight& hl);
