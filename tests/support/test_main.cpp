// Test entry: one QApplication (offscreen unless the caller chose a platform), then GoogleTest.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
#if defined(__SANITIZE_ADDRESS__)
    // The platform plugin keeps its screen and cursor past the application's end;
    // without frame pointers in Qt the leak checker cannot tell those allocations
    // apart by their call stacks, so the set-up runs unchecked.
    __lsan_disable();
#endif
    QApplication app(argc, argv);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
