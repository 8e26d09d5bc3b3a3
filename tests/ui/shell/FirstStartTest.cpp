// What a fresh profile sees first: one window at a time over the document.

#include "ShellFixture.h"

#include "ui/HelpWindow.h"

#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    // The usage question waits behind any other window of the program and comes once it goes.
    TEST (ShellFirstStart, TheUsageQuestionWaitsUntilNoOtherWindowIsUp)
    {
        ShellFixture shell;
        shell.fixture.writeSettings ("openDialogAtLaunch", "0");
        auto& app = shell.start();
        app.showGuide ({});
        auto* guide = app.getHelpWindow();
        ASSERT_NE (guide, nullptr);
        ASSERT_TRUE (guide->isVisible());

        shell.settle (4500);   // past the question's time
        EXPECT_EQ (test::findDialogWindow ("Usage Summaries"), nullptr);

        guide->closeButtonPressed();
        EXPECT_TRUE (test::runMessagesUntil ([] { return test::findDialogWindow ("Usage Summaries") != nullptr; }, 4000));
        if (auto* question = test::findDialogWindow ("Usage Summaries"))
            question->exitModalState (0);
        shell.settle (200);
    }
}
