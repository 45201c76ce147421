#pragma once
// The exporters behind resultExporter::create (resultExport.h), one per format.
#include "common/atomicFile.h"
#include "consoles/resultExport.h"

// The text formats: start writes the head, formatRow one row into buf_ (first: it
// is the first row), end the tail; the buffer goes to the temporary file in large
// pieces.
class textExporter : public resultExporter {
public:
    textExporter(const std::string& path, const exportColumns& cols);
    ~textExporter() override;
    void writeRow(const dbRow& row) override;
    void finish() override;
    void cancel() override;

protected:
    virtual void start() {}
    virtual void formatRow(bool first) = 0;
    virtual void end() {}
    // Column i of the row being written (in written order).
    const dbValue& value(size_t i) const;
    std::string text(size_t i) const;
    size_t columns() const { return cols_.names.size(); }

    exportColumns cols_;
    std::string buf_;

private:
    void flush();
    static constexpr size_t kFlush = 1 << 20;
    atomicFileWriter file_;
    const dbRow* row_ = nullptr;
    bool started_ = false;
};

std::unique_ptr<resultExporter> makeCsvExporter(const std::string& path, const exportColumns& cols, char delimiter,
                                                bool header);
std::unique_ptr<resultExporter> makeTsvExporter(const std::string& path, const exportColumns& cols, bool header);
std::unique_ptr<resultExporter> makeJsonExporter(const std::string& path, const exportColumns& cols);
std::unique_ptr<resultExporter> makeSqlExporter(const std::string& path, const exportColumns& cols,
                                                const std::string& table);
std::unique_ptr<resultExporter> makeMarkdownExporter(const std::string& path, const exportColumns& cols);
std::unique_ptr<resultExporter> makeXlsxExporter(const std::string& path, const exportColumns& cols);
