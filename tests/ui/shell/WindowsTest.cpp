/*
 * Checks how the application places, fills, hides and closes its main windows, and which language
 * it starts in. Most tests start a ShellFixture and act through the application object, its
 * windows' callbacks or the command manager, then compare window bounds and document counts. The
 * placement rule is tested alone, on plain rectangles. The quit tests first edit their documents,
 * because the unsaved edits bring up the alert that they then dismiss.
 */
#include "ShellFixture.h"

#include "app/CommandTable.h"
#include "document/Localization.h"
#include "editor/DocumentEditor.h"
#include "controls/dialogs/Alerts.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    TEST (ShellWindows, FirstWindowFillsTheScreenWithTheMenuBar)
    {
        ShellFixture shell;
        auto& app = shell.start();
        ASSERT_EQ (app.getMainWindows().size(), 1u);
        auto& window = *app.getMainWindows().front();
        EXPECT_TRUE (window.isVisible());
        // Nothing saved yet: the first window covers the user area once shown (no frame comes
        // without a window manager).
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        // The result is ignored on purpose: if the time runs out, the comparison below fails and
        // prints the bounds the window really has.
        test::runMessagesUntil ([&] { return window.getScreenBounds() == area; }, 3000);
        EXPECT_EQ (window.getScreenBounds(), area);

        auto* bar = window.getMenuBarComponent();
        ASSERT_NE (bar, nullptr);
        auto* model = dynamic_cast<juce::MenuBarComponent*> (bar)->getModel();
        ASSERT_NE (model, nullptr);
        // Joining the names checks their number, spelling and order in one comparison.
        EXPECT_EQ (model->getMenuBarNames().joinIntoString ("|"), "Varn 8|File|Edit|Action|DSP|Plug-Ins|Audio|Options|Window|Help");
    }

    TEST (ShellWindows, ASecondDocumentOpensInANewWindow24PixelsOnWhenAsked)
    {
        ShellFixture shell;
        auto& app = shell.start();
        auto options = shell.context().options;
        options.openInNewWindows = true;
        // Options are changed in a copy and handed back through setOptions().
        shell.context().setOptions (options);

        app.newDocument (2);
        ASSERT_EQ (app.getMainWindows().size(), 1u) << "the first document stays in the empty window";
        // A known place with room around it makes the offset exact: the next window is expected at
        // (124, 104), still 800 × 500.
        app.getMainWindows()[0]->setBounds (100, 80, 800, 500);
        const auto first = app.getMainWindows()[0]->getBounds();

        app.newDocument (1);
        ASSERT_EQ (app.getMainWindows().size(), 2u);
        EXPECT_EQ (app.getMainWindows()[1]->getBounds(), first.translated (24, 24));
        EXPECT_EQ (app.getMainWindows()[1]->getMainComponent().getNumDocuments(), 1);
        EXPECT_EQ (app.getNumDocuments(), 2);

        options.openInNewWindows = false;
        shell.context().setOptions (options);
        app.newDocument (2);
        EXPECT_EQ (app.getMainWindows().size(), 2u) << "without the option the front window takes it";
    }

    // Passing the right or bottom edge sends a window to the area's corner plus 24 both ways: 900
    // + 600 = 1500 exceeds 1280, so x and y both become 24. Passing the left edge moves x alone. A
    // window larger than the area is cut to its size and starts at its corner, without the 24.
    TEST (ShellWindows, PlacementKeepsNewWindowsOnTheScreen)
    {
        const juce::Rectangle<int> area (0, 0, 1280, 800);
        struct Case
        {
            juce::Rectangle<int> candidate, expected;
        };
        const Case cases[] = {
            { { 100, 100, 600, 400 }, { 100, 100, 600, 400 } },     // inside: kept
            { { 900, 100, 600, 400 }, { 24, 24, 600, 400 } },       // past the right edge: corner + 24
            { { 900, 100, 1400, 900 }, { 0, 0, 1280, 800 } },       // larger than the area: shrinks
            { { -50, 100, 600, 400 }, { 0, 100, 600, 400 } },       // past the left edge: clamped
            { { 100, 600, 600, 400 }, { 24, 24, 600, 400 } },       // below: corner + 24
        };
        for (const auto& c : cases)
            EXPECT_EQ (VarnApplication::placeInside (c.candidate, area), c.expected) << c.candidate.toString();
    }

    TEST (ShellWindows, ATabDraggedOutMakesA900By600WindowUnderTheMouse)
    {
        ShellFixture shell;
        auto& app = shell.start();
        auto& component = app.getMainWindows().front()->getMainComponent();
        // Calls the callback directly in place of a real drag. The unique_ptr hands the editor,
        // and the document within it, over to the application.
        component.onMoveToNewWindow (std::make_unique<DocumentEditor> (shell.context(),
                                                                       std::make_unique<Document> (EditList (2, 44100.0), MarkerList())),
                                     { 500, 300 });
        ASSERT_EQ (app.getMainWindows().size(), 2u);
        auto& window = *app.getMainWindows()[1];
        // The mouse is at (500, 300), so the window starts 60 pixels to its left and 20 above it,
        // which leaves the pointer near the window's top left corner.
        EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (440, 280, 900, 600));
        EXPECT_EQ (window.getMainComponent().getNumDocuments(), 1);
    }

    TEST (ShellWindows, ClosingTheOnlyWindowHidesItAndANewDocumentShowsItAgain)
    {
        ShellFixture shell;
        auto& app = shell.start();
        auto& window = *app.getMainWindows().front();
        window.onCloseButton();
        shell.settle();
        // The window stays in the list while hidden, so the reference taken above can still be
        // used.
        ASSERT_EQ (app.getMainWindows().size(), 1u);
        EXPECT_FALSE (window.isVisible());

        // The command runs before the call returns, so the window's state can be checked at once.
        shell.context().commandManager.invokeDirectly (CommandIds::stereoDocument, false);
        EXPECT_TRUE (window.isVisible());
        EXPECT_EQ (window.getMainComponent().getNumDocuments(), 1);
        EXPECT_EQ (window.getMainComponent().getDocument (0)->getState()->audio.getNumChannels(), 2);
        // A machine without an audio device gives null here, and 44100 is then the expected rate.
        auto* device = shell.context().deviceManager.getCurrentAudioDevice();
        EXPECT_EQ (window.getMainComponent().getDocument (0)->getState()->audio.getSampleRate(),
                   device != nullptr ? device->getCurrentSampleRate() : 44100.0) << "a new document takes the device's rate";
    }

    TEST (ShellWindows, CancellingTheSaveQuestionOnQuitKeepsTheProgramRunning)
    {
        ShellFixture shell;
        auto& app = shell.start();
        app.newDocument (2);
        auto* document = app.getMainWindows().front()->getMainComponent().getDocument (0);
        // Without an edit there would be nothing to save and so no question to cancel.
        document->insertSilence (0, 100);
        ASSERT_TRUE (document->isEdited());

        // The call returns while the question is still open, and the alert is then awaited.
        app.systemRequestedQuit();
        auto* alert = shell.waitForAlert();
        ASSERT_NE (alert, nullptr);
        // The last button is Cancel.
        shell.dismiss (alert);

        // A context that still exists shows that the application was not shut down.
        EXPECT_NE (app.getContext(), nullptr);
        EXPECT_EQ (app.getNumDocuments(), 1) << "the document is still open";
    }
}

namespace varn
{
    TEST (ShellWindows, CancellingInTheFirstWindowLeavesTheSecondUntouched)
    {
        test::ShellFixture shell;
        auto& app = shell.start();
        auto options = shell.context().options;
        options.openInNewWindows = true;
        shell.context().setOptions (options);
        app.newDocument (1);
        // The first document goes into the empty window and this one opens the second, so both
        // windows hold one document at index 0.
        app.newDocument (1);
        ASSERT_EQ (app.getMainWindows().size(), 2u);
        // Both documents are edited, so the second window would have a question of its own if
        // quitting went on.
        for (const auto& window : app.getMainWindows())
            window->getMainComponent().getDocument (0)->insertSilence (0, 10);

        app.systemRequestedQuit();
        auto* alert = shell.waitForAlert();
        ASSERT_NE (alert, nullptr);
        shell.dismiss (alert); // Cancel in the first window
        shell.settle (100);
        // Null is the wanted result here: no further alert may appear within 300 ms.
        EXPECT_EQ (shell.waitForAlert (300), nullptr) << "the second window was never asked";
        EXPECT_EQ (app.getNumDocuments(), 2);
    }

    TEST (ShellStartUp, PseudoTranslationFromTheEnvironmentWinsOverTheOption)
    {
        test::ShellFixture shell;
        // Set before start(), since the language is chosen while the application starts.
        test::ScopedEnvironment language ("VARN_LANGUAGE", "pseudo");
        // The option is given twice with different languages, and the environment variable has to
        // win over both.
        shell.start ("--language=de --language=fr");
        EXPECT_EQ (Localization::getLanguage(), "pseudo");
        // The translation is shared by the whole process, so it is cleared to keep pseudo text out
        // of the tests that follow.
        Localization::setTranslation ({}, {});
    }
}
