#pragma once
// Shared pieces of the application shell tests: a fresh program folder and
// working directory with empty settings, and an answerer for modal boxes.
#include "testutil.h"

#include "common/settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLockFile>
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

// Leaves folder/tarnwick.lock as a run that was killed leaves it: written by
// QLockFile, naming a process that is gone.
inline void leaveStaleLock(const std::string& folder)
{
    const QString path = QString::fromStdString(folder + "/tarnwick.lock");
    QByteArray content;
    {
        QLockFile own(path);
        own.lock();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        content = f.readAll();
    } // unlocked and removed
    content = "999999999" + content.mid(content.indexOf('\n')); // above any pid the kernel hands out
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
}

inline int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + what.size()))
        ++n;
    return n;
}
