#pragma once
// Shared pieces of the application shell tests: a fresh program folder and
// working directory with empty settings, and an answerer for modal boxes.
#include "testutil.h"

#include "common/settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Program folder and working directory in a temporary folder; settings empty.
class AppFolder : public ::testing::Test {
protected:
    AppFolder() : cwd_(dir.path())
    {
        setProgramFolder(dir.path());
        cfgReplace({});
    }
    ~AppFolder() override
    {
        setProgramFolder("");
        cfgReplace({});
    }
    std::string logText() const { return readFile(dir.file("tarnwick.log")); }

    TempDir dir;

private:
    ScopedCwd cwd_;
};

// Answers the modal message boxes that appear while it lives, in order, and
// records their titles and texts.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers) : answers_(std::move(answers))
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || next_ >= answers_.size())
                return;
            titles.push_back(box->windowTitle().toStdString());
            texts.push_back(box->text().toStdString());
            QAbstractButton* b = box->button(answers_[next_++]);
            if (b)
                b->click();
            else
                box->reject();
        });
        timer_.start();
    }
    std::vector<std::string> titles;
    std::vector<std::string> texts;

private:
    std::vector<QMessageBox::StandardButton> answers_;
    size_t next_ = 0;
    QTimer timer_;
};

inline int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}
