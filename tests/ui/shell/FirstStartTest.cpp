// What a fresh profile sees first: one window at a time over the document.

#include "ShellFixture.h"

#include "controls/plugins/PluginUI.h"
#include "editor/DocumentEditor.h"
#include "plugins/PluginScanner.h"
#include "ui/HelpWindow.h"

#include "TestPaths.h"
#include "WindowSearch.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    namespace
    {
        // This binary is its own plug-in scan worker, as the program is.
        [[maybe_unused]] const bool servesAsWorker = test::setChildProcessEntry (&PluginScanner::runAsWorkerIfRequested);
    }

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

    // The start-up scan ends while the guide is up: its result is said in the document's status
    // line, and no box comes, then or once the guide has gone.
    TEST (ShellFirstStart, WhileAnotherWindowIsUpTheScansResultIsAStatusLine)
    {
        ShellFixture shell;
        shell.fixture.writeSettings ("usageConsentAnsweredAt", "1");
        shell.fixture.writeSettings ("scanNewPlugInFolders", "1");
        const auto plugins = shell.fixture.folder.file ("plug-ins"), none = shell.fixture.folder.file ("no plug-ins");
        ASSERT_TRUE (juce::File (test::testGainBundle()).copyDirectoryTo (plugins.getChildFile ("TestGain.vst3")));
        ASSERT_TRUE (none.createDirectory());
        auto& app = shell.start (shell.writeAudio ("tone.wav").getFullPathName().quoted());
        for (auto* format : shell.context().formatManager.getFormats())
            shell.context().getSettings().setValue ("lastPluginScanPath_" + format->getName(),
                                                    (format->getName() == "VST3" ? plugins : none).getFullPathName());
        ASSERT_TRUE (shell.waitForLoads());
        const auto known = shell.context().knownPluginList.getNumTypes();
        app.showGuide ({});
        auto* guide = app.getHelpWindow();
        ASSERT_NE (guide, nullptr);

        auto* editor = app.getFrontEditor();
        ASSERT_NE (editor, nullptr);
        // LV2 lists the system's bundles whatever its folders say: the count is theirs and the test plug-in.
        const auto added = [&] { return shell.context().knownPluginList.getNumTypes() - known; };
        EXPECT_TRUE (test::runMessagesUntil ([&] { return shell.context().getSettings().getValue (PluginUI::foldersSeenKey).isNotEmpty(); }, 120000));
        ASSERT_GE (added(), 1);
        EXPECT_TRUE (editor->statusLabel.getText().contains (added() == 1 ? juce::String ("1 new plug-in was added.")
                                                                          : juce::String (added()) + " new plug-ins were added."))
            << editor->statusLabel.getText();
        shell.settle (500);
        EXPECT_EQ (test::findTopLevelWindow ("Plug-In Scan Finished"), nullptr);

        guide->closeButtonPressed();
        shell.settle (1000);
        EXPECT_EQ (test::findTopLevelWindow ("Plug-In Scan Finished"), nullptr) << "the result was given once";
        PluginScanner::shutdownWorker();
    }
}
