/*
 * Answers modal message boxes from within. yesNoDialog and msgDialog do not return until their box
 * is closed, so each test first arms an action with onBox and only then makes the call; the action
 * runs in the box's own event loop, and its click or key lets the call return an answer to
 * compare. Each armed action needs a dialog call after it, because the polling goes on until a box
 * turns up.
 */
#include "common/ui/msgbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

namespace {
// Runs act on the message box as soon as it is shown (polled every 10 ms).
void onBox(std::function<void(QMessageBox*)> act, int delay = 0)
{
    // A delay of 0 fires on the first pass of the event loop, which is normally the one the dialog
    // starts. If no message box is the active modal widget yet, the function arms itself again
    // with 10 ms. The action is captured by value because it must outlive this call.
    QTimer::singleShot(delay, [act] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            act(box);
        else
            onBox(act, 10);
    });
}

void press(QMessageBox::StandardButton which)
{
    onBox([which](QMessageBox* box) {
        ASSERT_NE(box->button(which), nullptr);
        box->button(which)->click();
    });
}

void escape()
{
    onBox([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
}
} // namespace

TEST(MessageBoxes, YesNoAnswers)
{
    press(QMessageBox::Yes);
    EXPECT_EQ(yesNoDialog("Warning", "Proceed?"), DialogAnswer::Yes);
    press(QMessageBox::No);
    EXPECT_EQ(yesNoDialog("Warning", "Proceed?"), DialogAnswer::No);
    press(QMessageBox::Ignore);
    EXPECT_EQ(yesNoDialog("Warning", "Exit now?", false, true), DialogAnswer::Ignore);
    press(QMessageBox::Cancel);
    // With both flags set the box offers Cancel, so the answer is Cancelled and not Ignore.
    EXPECT_EQ(yesNoDialog("Warning", "Save?", true, true), DialogAnswer::Cancelled);
}

TEST(MessageBoxes, EscapeMeansNoUnlessThereIsCancel)
{
    escape();
    EXPECT_EQ(yesNoDialog("Config error", "Try again?"), DialogAnswer::No);
    escape();
    EXPECT_EQ(yesNoDialog("Warning", "Exit now?", false, true), DialogAnswer::No);
    escape();
    EXPECT_EQ(yesNoDialog("Warning", "Save?", true), DialogAnswer::Cancelled);
}

TEST(MessageBoxes, KeyboardAnswersEveryButton)
{
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        DialogAnswer expected;
    } rows[] = {{Qt::Key_Return, Qt::NoModifier, DialogAnswer::Yes},
                {Qt::Key_Y, Qt::AltModifier, DialogAnswer::Yes},
                {Qt::Key_N, Qt::AltModifier, DialogAnswer::No},
                {Qt::Key_I, Qt::AltModifier, DialogAnswer::Ignore}};
    for (const auto& r : rows) {
        onBox([&r](QMessageBox* box) {
            // Alt shortcuts are matched only in the active window, and a test platform may not
            // activate the box by itself.
            QApplication::setActiveWindow(box);
            QTest::keyClick(box, r.key, r.mods);
            // The box is the timer's context, so the timer is dropped if the box is destroyed
            // within the 2 seconds.
            QTimer::singleShot(2000, box, [box] { box->done(-1); }); // a key without effect fails, not hangs
        });
        EXPECT_EQ(yesNoDialog("Warning", "Exit now?", false, true), r.expected) << "key " << int(r.key);
    }
}

TEST(MessageBoxes, LookAndButtons)
{
    onBox([](QMessageBox* box) {
        EXPECT_EQ(box->windowTitle(), "Config error");
        EXPECT_EQ(box->text(), "Cannot load/parse config.yaml\nTry again?");
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ((QAbstractButton*)box->defaultButton(), box->button(QMessageBox::Yes));
        EXPECT_EQ(box->button(QMessageBox::Ignore), nullptr); // Cancel wins over Ignore
        EXPECT_NE(box->button(QMessageBox::Cancel), nullptr);
        box->button(QMessageBox::Yes)->click();
    });
    yesNoDialog("Config error", "Cannot load/parse config.yaml\nTry again?", true, true);

    onBox([](QMessageBox* box) {
        EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(box->windowTitle(), "Connection string");
        box->button(QMessageBox::Ok)->click();
    });
    msgDialog("Connection string", "Could not start the connection.");
}
