#pragma once
// An export of a grid's rows that runs on the UI thread in short slices, so the
// window stays responsive and the export can be cancelled. The rows to write are
// fixed when it starts (fetched-row numbers in the view's order at that moment);
// a refill of the grid meanwhile cancels it.
#include "consoles/resultExport.h"
#include "consoles/resultModel.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class resultExportJob : public QObject {
    Q_OBJECT
public:
    resultExportJob(std::unique_ptr<resultExporter> exporter, resultModel& model, std::vector<int> rows,
                    QObject* parent = nullptr);
    ~resultExportJob() override;
    void start();
    void cancel();
    int64_t total() const { return int64_t(rows_.size()); }
    // Rows written per slice.
    static constexpr int sliceRows = 4000;

signals:
    void progress(qint64 done, qint64 total);
    // error: "" when the file is in place.
    void finished(const QString& error);

private:
    void slice();
    void end(const QString& error);

    std::unique_ptr<resultExporter> exporter_;
    QPointer<resultModel> model_;
    std::vector<int> rows_;
    size_t next_ = 0;
    uint64_t generation_ = 0;
    bool done_ = false;
};
