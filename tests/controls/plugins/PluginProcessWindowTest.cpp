/*
 * Drives a real plug-in process window on a display and checks its layout and what it reports to
 * its owner: preview switched on or off, the plug-in handed over on apply, and the notice that it
 * closed. A recording owner supplies the callbacks and must outlive the window, because they hold
 * a pointer to it. Steps that pass through the message loop, such as triggered clicks and the
 * closing notice, are followed by a spell of running messages before their effect is checked.
 */
#include "controls/plugins/PluginProcessWindow.h"

#include "app/look/VarnLookAndFeel.h"

#include "WindowTestSupport.h"

namespace varn
{
    namespace
    {
        /** What the document editor would see of the window. */
        struct Owner
        {
            // Each call is kept in order, so a repeated or missing report shows up as a different
            // list.
            std::vector<bool> previews;
            // Takes over the plug-in on apply, which keeps the instance alive for comparison after
            // the window has let go of it.
            std::unique_ptr<juce::AudioPluginInstance> applied;
            int closed = 0;

            PluginProcessWindow::Callbacks callbacks()
            {
                PluginProcessWindow::Callbacks c;
                c.preview = [this] (juce::AudioPluginInstance&, bool on) { previews.push_back (on); };
                c.apply = [this] (std::unique_ptr<juce::AudioPluginInstance> p) { applied = std::move (p); };
                c.closed = [this] { ++closed; };
                return c;
            }
        };

        class ProcessWindow : public ::testing::Test
        {
        protected:
            void SetUp() override
            {
                test::prepareDisplay();
                juce::LookAndFeel::setDefaultLookAndFeel (&look);
            }
            // The default look must be reset here, since the look is a member of the fixture and
            // is destroyed after this.
            void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

            /** A real key press on the window, through the window manager. */
            static void press (juce::Component& window, const juce::String& key)
            {
                juce::ChildProcess xdotool;
                auto* peer = window.getPeer();
                // A failed assertion here returns from this helper only; the calling test carries
                // on.
                ASSERT_NE (peer, nullptr);
                const auto id = juce::String ((juce::pointer_sized_uint) peer->getNativeHandle());
                // With --sync, xdotool waits until the window is active before it sends the key,
                // so the key can't land in another window.
                ASSERT_TRUE (xdotool.start (juce::StringArray { "xdotool", "windowactivate", "--sync", id, "key", key }));
                const auto until = juce::Time::getMillisecondCounter() + 5000;
                // The window belongs to this same thread, so its messages have to run while
                // xdotool waits for it; a blocking wait would keep the window from answering. Five
                // seconds is the limit.
                while (xdotool.isRunning() && juce::Time::getMillisecondCounter() < until)
                    test::runMessagesUntil ([] { return false; }, 20);
                // The key event may still be queued when xdotool exits, so messages run a little
                // longer.
                test::runMessagesUntil ([] { return false; }, 200);
                EXPECT_EQ (xdotool.getExitCode(), 0u) << xdotool.readAllProcessOutput();
            }

            VarnLookAndFeel look;
        };
    }

    TEST_F (ProcessWindow, NarrowEditorIsCentredAboveTheButtonsAndReturnApplies)
    {
        Owner owner;
        auto plugin = std::make_unique<test::SizedEditorPlugin> (300, 160);
        // The window takes ownership below; this pointer serves to look at the plug-in and to
        // prove that the very same instance comes back.
        auto* raw = plugin.get();
        PluginProcessWindow window (std::move (plugin), owner.callbacks());
        EXPECT_EQ (window.getName(), "Sized (VST3)");
        EXPECT_EQ (raw->preparations, 1);

        auto* content = dynamic_cast<PluginProcessWindow::Content*> (window.getContentComponent());
        ASSERT_NE (content, nullptr);
        // A 300 wide editor is narrower than the content's 420, so it sits at (420 - 300) / 2 =
        // 60. The height is 160 for the editor plus 52 for the button row: 12 above, 28 for the
        // button, 12 below. Apply ends at 314 + 90 = 404, 16 short of the right edge, and Cancel
        // ends 8 before Apply.
        EXPECT_EQ (content->getWidth(), 420);
        EXPECT_EQ (content->getHeight(), 212);
        EXPECT_EQ (content->editor->getBounds(), juce::Rectangle<int> (60, 0, 300, 160));
        EXPECT_EQ (content->applyButton.getBounds(), juce::Rectangle<int> (314, 172, 90, 28));
        EXPECT_EQ (content->cancelButton.getBounds(), juce::Rectangle<int> (216, 172, 90, 28));
        EXPECT_EQ (content->previewButton.getBounds(), juce::Rectangle<int> (16, 172, 90, 28));

        test::runMessagesUntil ([] { return false; }, 300);
        test::savePicture (content->createComponentSnapshot (content->getLocalBounds()), "process-window-content.png");
        test::screenshot ("process-window.png");

        content->previewButton.triggerClick();
        test::runMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (owner.previews, std::vector<bool> { true });
        EXPECT_TRUE (window.isPreviewing());

        press (window, "Return");
        // Applying during a preview also reports the preview as off, so the owner isn't left with
        // it on.
        EXPECT_EQ (owner.previews, (std::vector<bool> { true, false }));
        EXPECT_EQ (owner.applied.get(), raw);
        EXPECT_EQ (window.getPlugin(), nullptr);
        EXPECT_FALSE (window.isVisible());
        EXPECT_TRUE (test::runMessagesUntil ([&] { return owner.closed == 1; }, 2000));
    }

    TEST_F (ProcessWindow, EscapeCancels)
    {
        Owner owner;
        PluginProcessWindow window (std::make_unique<test::SizedEditorPlugin> (500, 100), owner.callbacks());
        auto* content = dynamic_cast<PluginProcessWindow::Content*> (window.getContentComponent());
        ASSERT_NE (content, nullptr);
        // An editor wider than 420 sets the content's width itself.
        EXPECT_EQ (content->getWidth(), 500);
        test::runMessagesUntil ([] { return false; }, 100);

        // A second window activated through the window manager right after the first one went
        // is where X11 races begin (a window id gone by the time it is queried): Escape is
        // checked as the button's shortcut, Return above as a real key.
        EXPECT_TRUE (content->cancelButton.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
        content->cancelButton.triggerClick();
        test::runMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (owner.applied, nullptr);
        EXPECT_NE (window.getPlugin(), nullptr);
        EXPECT_TRUE (owner.previews.empty());
        EXPECT_TRUE (test::runMessagesUntil ([&] { return owner.closed == 1; }, 2000));
    }

    TEST_F (ProcessWindow, ClosingWhilePreviewingTurnsThePreviewOffOnceAndAppliesNothing)
    {
        Owner owner;
        {
            PluginProcessWindow window (std::make_unique<test::SizedEditorPlugin> (300, 100), owner.callbacks());
            window.setPreviewing (true);
            // Setting the same state again must not reach the owner: two calls here add a single
            // true to the list.
            window.setPreviewing (true);
            window.closeButtonPressed();
            EXPECT_EQ (owner.previews, (std::vector<bool> { true, false }));
            EXPECT_EQ (owner.applied, nullptr);
        }
        // The window has been destroyed by now, and its destructor must not report the preview as
        // off a second time. The closing notice is still awaited after that, so it has to work
        // without the window.
        EXPECT_EQ (owner.previews, (std::vector<bool> { true, false }));
        EXPECT_TRUE (test::runMessagesUntil ([&] { return owner.closed == 1; }, 2000));
    }
}
