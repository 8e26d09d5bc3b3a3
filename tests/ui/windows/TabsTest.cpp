/*
 * Drives real main windows through closing, cycling, moving and releasing document tabs, and
 * checks the outcome by tab index, document count, window title and front alert. Documents enter a
 * window as tabs, and the editor pointers that come back identify them after their indices shift.
 * Closing reports through a callback, which waits for an alert to be answered when a document has
 * changes, so those tests run the message loop between steps. The last test runs it too, to let a
 * title catch up with a mixer change.
 */
#include "UiFixture.h"

#include "document/TrackMixer.h"

namespace varn
{
    namespace
    {
        /** Three documents with changes in one window. */
        struct ThreeChanged
        {
            // Must stay the first member: members are initialised in declaration order, and the
            // window and component references below are made from it.
            test::UiFixture ui;
            MainWindow& window { ui.makeWindow() };
            MainComponent& component { window.getMainComponent() };
            std::vector<juce::String> names;

            ThreeChanged()
            {
                for (int i = 0; i < 3; ++i)
                {
                    auto* editor = component.addDocument (test::UiFixture::makeDocument());
                    // The change makes closeAll ask about this document; unchanged ones close
                    // without an alert.
                    editor->getDocument().insertSilence (0, 10);
                    names.push_back (editor->getDocument().getDisplayName());
                }
            }
        };
    }

    TEST (Tabs, CloseAllAsksAboutTheLastFirstAndStopsAtCancel)
    {
        ThreeChanged t;
        // Empty means the callback has not run yet, which a plain bool could not tell from a
        // cancelled close.
        std::optional<bool> result;
        t.component.closeAll ([&] (bool closed) { result = closed; });

        auto* alert = t.ui.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_TRUE (alert->getName().contains (t.names[2])) << alert->getName();
        EXPECT_EQ (t.component.getCurrentIndex(), 2);
        t.ui.answer (alert, 2);                               // Don't Save

        // The answer above waits for the first alert to leave the front, so this one belongs to
        // the next document.
        alert = t.ui.waitForAlert();
        ASSERT_NE (alert, nullptr);
        EXPECT_TRUE (alert->getName().contains (t.names[1])) << alert->getName();
        EXPECT_FALSE (result.has_value());
        t.ui.answer (alert, 0);                               // Cancel

        test::runMessagesUntil ([&] { return result.has_value(); }, 3000);
        ASSERT_TRUE (result.has_value());
        EXPECT_FALSE (*result);
        // Cancelling does not bring back the document already discarded: 3 - 1 = 2 remain.
        EXPECT_EQ (t.component.getNumDocuments(), 2);
        EXPECT_EQ (getFrontAlert(), nullptr);

        // Don't Save for both: the window ends empty and says so.
        result.reset();
        t.component.closeAll ([&] (bool closed) { result = closed; });
        for (int i = 0; i < 2; ++i)
        {
            alert = t.ui.waitForAlert();
            ASSERT_NE (alert, nullptr);
            // Still last to first: i = 0 expects names[1], i = 1 expects names[0].
            EXPECT_TRUE (alert->getName().contains (t.names[(size_t) (1 - i)]));
            t.ui.answer (alert, 2);
        }
        test::runMessagesUntil ([&] { return result.has_value(); }, 3000);
        EXPECT_EQ (result, std::optional<bool> (true));
        EXPECT_EQ (t.component.getNumDocuments(), 0);
        EXPECT_EQ (t.window.getName(), "Varn 8");
    }

    TEST (Tabs, AnEmptyWindowClosesAtOnceAndUnchangedDocumentsWithoutAQuestion)
    {
        test::UiFixture ui;
        auto& component = ui.makeWindow().getMainComponent();
        std::optional<bool> result;
        component.closeAll ([&] (bool closed) { result = closed; });
        // No messages are run before this check, so the callback must have been called before
        // closeAll returned.
        EXPECT_EQ (result, std::optional<bool> (true));

        component.addDocument (test::UiFixture::makeDocument());
        component.addDocument (test::UiFixture::makeDocument());
        result.reset();
        component.closeAll ([&] (bool closed) { result = closed; });
        EXPECT_EQ (result, std::optional<bool> (true));
        EXPECT_EQ (component.getNumDocuments(), 0);
        EXPECT_EQ (getFrontAlert(), nullptr);
    }

    TEST (Tabs, NextDocumentWrapsAndAdoptingPastTheEndAppends)
    {
        test::UiFixture ui;
        auto& component = ui.makeWindow().getMainComponent();
        for (int i = 0; i < 3; ++i)
            component.addDocument (test::UiFixture::makeDocument());
        EXPECT_EQ (component.getCurrentIndex(), 2);
        component.showNextDocument (1);
        EXPECT_EQ (component.getCurrentIndex(), 0);
        component.showNextDocument (-1);
        EXPECT_EQ (component.getCurrentIndex(), 2);
        // Steps larger than the tab count wrap too: 2 - 4 = -2, which is 1 modulo 3, whereas C++'s
        // own -2 % 3 would stay negative.
        component.showNextDocument (-4);
        EXPECT_EQ (component.getCurrentIndex(), 1);

        auto& two = ui.makeWindow().getMainComponent();
        two.addDocument (test::UiFixture::makeDocument());
        two.showNextDocument (1);
        EXPECT_EQ (two.getCurrentIndex(), 0);
        two.addDocument (test::UiFixture::makeDocument());

        auto moved = component.releaseEditor (*component.getEditor (0));
        ASSERT_NE (moved, nullptr);
        auto* editor = moved.get();
        // The move hands over ownership and leaves `moved` null, so the raw pointer is kept for
        // the comparisons. Index 7 is past the two tabs there, so the editor lands at 2.
        two.adoptEditor (std::move (moved), 7);
        EXPECT_EQ (two.indexOf (*editor), 2);
        EXPECT_EQ (two.getCurrentEditor(), editor);
        moved = two.releaseEditor (*editor);
        // A negative index appends as well; the release left two tabs, so the end is 2 again.
        two.adoptEditor (std::move (moved), -1);
        EXPECT_EQ (two.indexOf (*editor), 2);

        // An editor that is no tab here is not released.
        EXPECT_EQ (component.releaseEditor (*editor), nullptr);
        EXPECT_EQ (component.getNumDocuments(), 2);
    }

    TEST (Tabs, ReleasingTheSelectedTabSelectsTheOneThatSlidIn)
    {
        test::UiFixture ui;
        auto& component = ui.makeWindow().getMainComponent();
        std::vector<DocumentEditor*> editors;
        for (int i = 0; i < 3; ++i)
            editors.push_back (component.addDocument (test::UiFixture::makeDocument()));

        component.showDocument (1);
        // Resetting the returned owner destroys the editor, so editors[1] dangles from here on and
        // must not be used.
        component.releaseEditor (*editors[1]).reset();
        EXPECT_EQ (component.getCurrentEditor(), editors[2]);
        EXPECT_EQ (component.getCurrentIndex(), 1);

        // Nothing is left on the right to slide in, so the selection falls back to the left
        // neighbour.
        component.releaseEditor (*editors[2]).reset();
        EXPECT_EQ (component.getCurrentEditor(), editors[0]);
        component.releaseEditor (*editors[0]).reset();
        EXPECT_EQ (component.getCurrentEditor(), nullptr);
        EXPECT_FALSE (component.getTabs().isVisible());
    }

    TEST (Tabs, AProjectsSettingsChangeShowsWithinASecond)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow();
        auto& component = window.getMainComponent();
        auto* editor = component.addDocument (test::UiFixture::makeDocument());
        auto& document = editor->getDocument();
        document.setProjectFile (ui.fixture.folder.file ("song.varn"));
        // Settings and document both start as saved, so the mixer change below is what brings the
        // star.
        document.markSettingsSaved();
        document.markAsSaved();
        ui.settle (50);
        EXPECT_EQ (window.getName(), "song.varn");

        document.getMixer()->set (0, { 0.5f, 0.0f, false, false, {} });
        const auto start = juce::Time::getMillisecondCounter();
        // The wait is longer than the 1100 ms limit checked below, so a slightly late title fails
        // on its time, not on its text.
        test::runMessagesUntil ([&] { return window.getName() == "song.varn *"; }, 2000);
        EXPECT_EQ (window.getName(), "song.varn *");
        EXPECT_LE (juce::Time::getMillisecondCounter() - start, 1100u);
        // The tab marks the change with a bullet where the window title has a star; the bullet is
        // not ASCII, so it needs fromUTF8.
        EXPECT_EQ (component.getTabs().getTabNames()[0], juce::String::fromUTF8 ("song.varn \xe2\x80\xa2"));
    }
}
