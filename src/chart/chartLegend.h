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

// systems: per data provider index, the name shown on its host lines when there
// is more than one provider.
std::vector<legendEntry> legendEntries(HostLists& lists, const legendHighlight& hl,
                                       const std::vector<QString>& systems = {});

// One text row of the legend: an entry, or a part of a wrapped one.
struct legendRow {
    int entry = 0;
    bool first = true; // the entry's first row carries its sample
    QString black, blue;
    int indent = 48;
};

struct legendLayout {
    int pointSize = 8;
    int width = 128;
    int height = 0;
    std::vector<legendRow> rows;
};

// The legend for at most maxWidth pixels (0: no limit): in the legend font,
// else one point smaller, else at that size with the texts wrapped at blanks
// (continuation rows indented by 8 more).
legendLayout layoutLegend(const std::vector<legendEntry>& entries, int pointSize, int maxWidth, bool timeLine,
                          const QString& timeText);
