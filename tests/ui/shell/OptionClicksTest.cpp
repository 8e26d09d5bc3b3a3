// Option-clicks as the mouse makes them under a window manager that takes Alt+click to move
// windows: Shift- and Ctrl-clicks reach what Alt-clicks do.

#include "ShellFixture.h"

#include "audio/Transport.h"
#include "editor/DocumentEditor.h"
#include "ui/TransportPanel.h"

#include "XdoTool.h"

#include <gtest/gtest.h>

namespace varn
{
    using test::ShellFixture;

    TEST (ShellOptionClicks, WithAWindowManagerShiftAndCtrlClicksDoWhatAltClicksDo)
    {
        if (juce::SystemStats::getEnvironmentVariable ("VARN_TEST_WINDOW_MANAGER", {}).isEmpty())
            GTEST_SKIP() << "needs a window manager";
        ShellFixture shell;
        // Both settings are written before start(), so they are in place when the window is built;
        // the second is for the overview, which has to be showing further down.
        shell.fixture.writeSettings ("usageConsentAnsweredAt", "1");
        shell.fixture.writeSettings ("showOverview", "1");
        auto& app = shell.start (shell.writeAudio ("ten seconds.wav", 2, 44100.0, 10 * 44100).getFullPathName().quoted());
        ASSERT_TRUE (shell.waitForLoads());
        auto* window = app.findFrontWindow();
        ASSERT_NE (window, nullptr);
        // The clicks go through the window manager, so the window must really be the active one
        // before the first is sent.
        ASSERT_TRUE (test::runMessagesUntil ([window] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); }, 5000));
        auto* editor = app.getFrontEditor();
        ASSERT_NE (editor, nullptr);
        auto& transport = *shell.context().transport;

        // The speed button: back to normal speed and pitch, and no menu.
        auto& speed = window->getMainComponent().getTransportPanel().getSpeedButton();
        for (const auto* key : { "shift", "ctrl" })
        {
            // Both values are away from normal, 1.0 and 0.0, and are set again for each key, so
            // each click has to reset speed and pitch by itself.
            transport.setSpeed (0.5, 2.0);
            ASSERT_TRUE (test::clickWithKeys (speed.getScreenBounds().getCentre(), { key }));
            EXPECT_TRUE (test::runMessagesUntil ([&] { return transport.getSpeed() == 1.0 && transport.getPitch() == 0.0; }, 3000)) << key;
            // The condition is never true, so this just runs messages for 200 ms and gives a menu
            // the time to open.
            test::runMessagesUntil ([] { return false; }, 200);
            // Returns true if a menu was open, and closes it too, so it cannot get in the way of
            // the next click.
            EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << key << "-click opened the menu";
        }

        // The overview: the view moves there, and this document's playback stops rather than
        // starting from there.
        ASSERT_TRUE (editor->overview.isShowing());
        const auto length = editor->getDocument().getState()->audio.getLength();
        for (const auto* key : { "shift", "ctrl" })
        {
            // Goes back to the start and asks for a view eight times closer, so the view has room
            // to move and the later check cannot pass on an old position.
            editor->timeline.setView (0.0, editor->timeline.samplesPerPixel / 8.0);
            transport.play (editor->getDocument(), { 0, length }, false, 0, {});
            // Playback has to be running before the click, or the check that it stopped would pass
            // at once.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return transport.isPlaying(); }, 3000));
            const auto area = editor->overview.getScreenBounds();
            ASSERT_TRUE (test::clickWithKeys ({ area.getX() + area.getWidth() * 3 / 4, area.getCentreY() }, { key }));
            EXPECT_TRUE (test::runMessagesUntil ([&] { return ! transport.isPlaying(); }, 3000)) << key;
            // The click is at three quarters of the overview. The limit is lower, at 0.6 of the
            // length, because the view may begin somewhat before the point clicked.
            EXPECT_GT (editor->timeline.viewStart, 0.6 * (double) length) << key;
            // Playback could stop and then start again from the new place, so the test waits a
            // little and looks once more.
            test::runMessagesUntil ([] { return false; }, 300);
            EXPECT_FALSE (transport.isPlaying()) << key << "-click played";
        }
    }

    // Alt+Space opens the window's menu under openbox (and most desktops): Play Selection has a
    // key the desktop leaves alone.
    TEST (ShellOptionClicks, WithAWindowManagerShiftSpacePlaysTheSelection)
    {
        if (juce::SystemStats::getEnvironmentVariable ("VARN_TEST_WINDOW_MANAGER", {}).isEmpty())
            GTEST_SKIP() << "needs a window manager";
        ShellFixture shell;
        shell.fixture.writeSettings ("usageConsentAnsweredAt", "1");
        auto& app = shell.start (shell.writeAudio ("ten seconds.wav", 2, 44100.0, 10 * 44100).getFullPathName().quoted());
        ASSERT_TRUE (shell.waitForLoads());
        auto* window = app.findFrontWindow();
        ASSERT_NE (window, nullptr);
        ASSERT_TRUE (test::runMessagesUntil ([window] { return window->getPeer() != nullptr && window->getPeer()->isFocused(); }, 5000));
        auto* editor = app.getFrontEditor();
        ASSERT_NE (editor, nullptr);
        // The key goes to the component that has the focus, so the waveform takes it first.
        editor->waveform.grabKeyboardFocus();
        // From second 1 to second 3 of ten, so playing the whole file or playing from the cursor
        // to the end would give a different range below.
        editor->getDocument().setSelection ({ 44100, 3 * 44100 });
        auto& transport = *shell.context().transport;

        ASSERT_TRUE (test::xdotool ({ "key", "shift+space" }));
        EXPECT_TRUE (test::runMessagesUntil ([&] { return transport.isPlaying() && transport.getDocument() == &editor->getDocument(); }, 3000));
        EXPECT_EQ (editor->playback.playedRange, juce::Range<juce::int64> (44100, 3 * 44100));
        transport.stop();
    }
}
