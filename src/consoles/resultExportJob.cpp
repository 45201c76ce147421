/*
 * Feeds chosen rows of a resultModel to an exporter, one batch per turn of the event loop. Each
 * slice queues the next until next_ reaches the end of rows_, then finishes the file. Success,
 * errors and cancel all go through end, whose done_ makes a slice still queued return at once.
 */
#include "consoles/resultExportJob.h"

#include <QTimer>

resultExportJob::resultExportJob(std::unique_ptr<resultExporter> exporter, resultModel& model, std::vector<int> rows,
                                 QObject* parent)
    : QObject(parent), exporter_(std::move(exporter)), model_(&model), rows_(std::move(rows)),
      generation_(model.generation())
{
}

resultExportJob::~resultExportJob()
{
    if (exporter_ && !done_)
        exporter_->cancel();
}

void resultExportJob::start()
{
    QTimer::singleShot(0, this, &resultExportJob::slice);
}

void resultExportJob::cancel()
{
    if (!done_)
        end(QStringLiteral("Export cancelled"));
}

void resultExportJob::slice()
{
    if (done_)
        return;
    // The row numbers belong to one generation; after a refill they could name other rows or none.
    if (!model_ || model_->generation() != generation_) {
        end(QStringLiteral("Export stopped: the result was refilled meanwhile"));
        return;
    }
    try {
        // 9000 rows take three slices, stopping at 4000, 8000 and 9000.
        const size_t stop = std::min(rows_.size(), next_ + size_t(sliceRows));
        for (; next_ < stop; ++next_)
            exporter_->writeRow(model_->rows.row(size_t(rows_[next_])));
        emit progress(qint64(next_), total());
        if (next_ < rows_.size()) {
            QTimer::singleShot(0, this, &resultExportJob::slice);
            return;
        }
        exporter_->finish();
        end(QString());
    } catch (const std::exception& e) {
        end(QString::fromUtf8(e.what()));
    }
}

void resultExportJob::end(const QString& error)
{
    // Set before the signal, so a slot that calls cancel has no effect.
    done_ = true;
    if (!error.isEmpty())
        exporter_->cancel();
    emit finished(error);
}
