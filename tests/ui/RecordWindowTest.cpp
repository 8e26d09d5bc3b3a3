/*
 * Takes a recording through RecordWindow from setup to its own end at the limit, with an offline
 * device that supplies a known signal. The panel is worked through its members while the
 * recorder's counters and flags show what really happened. The finished workspace and its
 * destination come back through the callback given to the window, which stores them for the
 * closing checks. The steps build on each other: the clicks, the limit and the marker positions
 * all rest on 48 kHz and on input that starts over right after recording begins.
 */
#include "ui/RecordWindow.h"

#include "app/AppContext.h"
#include "app/look/VarnLookAndFeel.h"
#include "audio/Recorder.h"
#include "document/Workspace.h"
#include "platform/OfflineDeviceType.h"

#include "ContextFixture.h"
#include "DisplaySupport.h"
#include "Pictures.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        /** Stereo 48 kHz: 1 kHz at -6 dBFS with full-scale clicks at 0.5, 1 and 2 s. */
        juce::AudioBuffer<float> clickedSine (double seconds)
        {
            const double rate = 48000.0;
            juce::AudioBuffer<float> b (2, (int) (rate * seconds));
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < b.getNumSamples(); ++i)
                    b.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / rate));
            // The clicks overwrite frames 24000, 48000 and 96000 of the sine, so the buffer must
            // be longer than two seconds. The sine peaks at 0.5, which leaves the clicks as the
            // only full-scale samples. Each one sits in both channels, and the test still expects
            // three clips, not six.
            for (double at : { 0.5, 1.0, 2.0 })
                for (int c = 0; c < 2; ++c)
                    b.setSample (c, (int) (at * rate), 1.0f);
            return b;
        }

        // Holds what the window's callback delivers. The count lets the test wait for the
        // delivery.
        struct Recorded
        {
            std::shared_ptr<const Workspace> workspace;
            RecordingDestination destination;
            int count = 0;
        };
    }

    // The limit of 3 s leaves one second after the last click at 2 s. The pause and the second
    // marker have to fit into that second of recorded time.
    TEST (RecordWindow, RecordsWithMarkersPauseClipsAndALimit)
    {
        test::prepareDisplay();
        VarnLookAndFeel look;
        // JUCE doesn't take ownership of the default look, so everything that draws with it lives
        // in the inner block and is gone before the look is.
        juce::LookAndFeel::setDefaultLookAndFeel (&look);
        {
            test::ContextFixture fixture (2, 2);
            // Set before make(), so the hook is in place when the context and its device manager
            // come into being.
            AppContext::addDeviceTypesForTesting = [] (juce::AudioDeviceManager& manager)
            {
                auto type = std::make_unique<OfflineDeviceType> (2, 2);
                // Six seconds of input cover the 3 s recording and the time spent paused.
                type->setInput (clickedSine (6.0));
                manager.addAudioDeviceType (std::move (type));
            };
            fixture.writeSettings ("audioDeviceState", test::ContextFixture::offlineDeviceState());
            auto& context = fixture.make();
            auto setup = context.deviceManager.getAudioDeviceSetup();
            // The expected sample counts and the click times hold only at 48 kHz.
            // setAudioDeviceSetup returns an error text, which is empty on success.
            setup.sampleRate = 48000.0;
            ASSERT_TRUE (context.deviceManager.setAudioDeviceSetup (setup, true).isEmpty());

            auto& recorder = *context.recorder;
            test::TempFolder folder;

            Recorded recorded;
            // The callback captures recorded by reference. It is declared before the window and so
            // outlives it.
            RecordWindow window (context, [&] (std::shared_ptr<const Workspace> w, const RecordingDestination& d)
            {
                recorded.workspace = std::move (w);
                recorded.destination = d;
                ++recorded.count;
            });
            auto& panel = window.getPanel();
            EXPECT_EQ (panel.getWidth(), 600);
            EXPECT_EQ (panel.getHeight(), 588);

            window.show();
            ASSERT_TRUE (test::runMessagesUntil ([&] { return recorder.getInputChannels() == 2 && recorder.getSampleRate() == 48000.0; }, 5000));

            panel.setFolder (folder.get());
            panel.formatBox.setSelectedId (1, juce::sendNotificationSync);         // WAV
            panel.bitDepthBox.setSelectedId (24, juce::sendNotificationSync);
            // The limit is in minutes: 0.05 * 60 * 48000 = 144000 samples. No listener hears of
            // this change, so the limit takes effect only once the text is read.
            panel.limitBox.setText ("0.05", juce::dontSendNotification);
            EXPECT_TRUE (panel.formatBox.isEnabled());
            // A condition that stays false makes this a plain wait of 200 ms in which messages are
            // still handled.
            test::runMessagesUntil ([] { return false; }, 200);
            EXPECT_EQ (panel.statusLine.getText(), "Ready");
            EXPECT_TRUE (panel.inputLine.getText().startsWith (juce::String (juce::CharPointer_UTF8 ("48 kHz  \xc2\xb7  Stereo")))) << panel.inputLine.getText();
            EXPECT_FALSE (panel.gainSlider.isVisible());        // no input gain on Linux devices
            test::runMessagesUntil ([] { return false; }, 300);
            test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), "record-window-idle.png");

            panel.startRecording();
            ASSERT_TRUE (recorder.recording.load());
            // The device comes back at once with its input from the start, so the clicks fall at
            // their times in the recording (the device of the same rate keeps it running).
            context.deviceManager.closeAudioDevice();
            context.deviceManager.restartLastAudioDevice();
            ASSERT_TRUE (recorder.recording.load());
            EXPECT_FALSE (panel.formatBox.isEnabled());
            EXPECT_FALSE (panel.inputBox.isEnabled());
            // A marker early, so its flash has gone before the third click shows.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return recorder.recordedSamples.load() > 2400; }, 5000));
            // 2400 samples are 50 ms, so the marker falls in second 0. Calling keyPressed directly
            // needs no keyboard focus, and true means the panel used the key.
            EXPECT_TRUE (panel.keyPressed (juce::KeyPress ('m', {}, 'm')));
            EXPECT_TRUE (panel.statusLine.getText().startsWith ("Marker 1 at 0:00:00"));

            // Three clicks, the last at 2 s.
            juce::String clippedStatus;
            juce::Colour clippedColour;
            ASSERT_TRUE (test::runMessagesUntil ([&]
            {
                // The text and colour are copied in the pass that matches, because the status line
                // keeps changing and a read after the wait could find something else. Asking for
                // "Recording" at the start skips the passes where the marker message is still
                // showing.
                if (panel.statusLine.getText().startsWith ("Recording") && panel.statusLine.getText().contains ("clipped 3 times"))
                {
                    clippedStatus = panel.statusLine.getText();
                    clippedColour = panel.statusLine.findColour (juce::Label::textColourId);
                    return true;
                }
                return false;
            }, 10000)) << panel.statusLine.getText() << " " << recorder.recordedSamples.load() << " " << recorder.clipCount.load();
            // The third click is frame 96000, so once it is counted fewer than 48000 of the 144000
            // samples remain. Less than a second shows as 0:00:00.
            EXPECT_TRUE (clippedStatus.startsWith ("Recording, stops in 0:00:00")) << clippedStatus;
            EXPECT_TRUE (clippedStatus.endsWith ("clipped 3 times, last at 0:00:02")) << clippedStatus;
            EXPECT_EQ (clippedColour, juce::Colour (0xffff6b5e));
            test::savePicture (panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f), "record-window-recording.png");

            // Pause freezes the clock and the count; a marker while paused sits where it stopped.
            panel.recordButton.onClick();
            // The one button starts, pauses and resumes. Calling its onClick runs the handler at
            // once, so the flag can be checked without a wait.
            ASSERT_TRUE (recorder.paused.load());
            EXPECT_EQ (panel.recordButton.getButtonText(), "Resume");
            EXPECT_TRUE (panel.statusLine.getText().startsWith ("Paused"));
            test::runMessagesUntil ([] { return false; }, 100);
            // The values are taken after 100 ms, when the pause has had time to settle, and
            // compared again 300 ms later.
            const auto clockWhilePaused = panel.clock.text;
            const auto samplesWhilePaused = recorder.recordedSamples.load();
            test::runMessagesUntil ([] { return false; }, 300);
            EXPECT_EQ (recorder.recordedSamples.load(), samplesWhilePaused);
            EXPECT_EQ (panel.clock.text, clockWhilePaused);
            EXPECT_EQ (panel.clock.colour, juce::Colour (0xffeef0f3));
            // The capital letter with shift must set a marker just as the small one does. The
            // count stands still, so its position can be compared exactly with samplesWhilePaused.
            EXPECT_TRUE (panel.keyPressed (juce::KeyPress ('M', juce::ModifierKeys::shiftModifier, 'M')));
            panel.recordButton.onClick();
            EXPECT_FALSE (recorder.paused.load());
            EXPECT_EQ (panel.recordButton.getButtonText(), "Pause");

            // The limit of 0.05 minutes ends it by itself.
            ASSERT_TRUE (test::runMessagesUntil ([&] { return recorded.count == 1; }, 10000));
            EXPECT_FALSE (recorder.recording.load());
            EXPECT_TRUE (window.isVisible());                 // the limit leaves the window open
            ASSERT_NE (recorded.workspace, nullptr);
            // Exactly the limit: the time spent paused adds nothing to the length.
            EXPECT_EQ (recorded.workspace->getLength(), 144000);
            EXPECT_EQ (recorded.workspace->getNumChannels(), 2);

            const auto& d = recorded.destination;
            EXPECT_FALSE (d.intoCurrentDocument);
            EXPECT_EQ (d.settings.format, "WAV file");
            EXPECT_EQ (d.settings.bitDepth, 24);
            EXPECT_EQ (d.file.getParentDirectory(), folder.get());
            EXPECT_TRUE (d.file.getFileName().startsWith ("Recording ")) << d.file.getFullPathName();
            EXPECT_EQ (d.file.getFileExtension(), ".wav");
            ASSERT_EQ (d.markers.markers.size(), 2u);
            EXPECT_EQ (d.markers.markers[0].name, "Marker 1");
            EXPECT_EQ (d.markers.markers[1].name, "Marker 2");
            EXPECT_LT (d.markers.markers[0].position, 48000);
            EXPECT_EQ (d.markers.markers[1].position, samplesWhilePaused);
            EXPECT_GT (d.markers.markers[1].position, d.markers.markers[0].position);

            // Once the last marker's flash has gone.
            test::runMessagesUntil ([&] { return panel.statusLine.getText() == "Ready"; }, 3000);
            // The result of the wait isn't used, since this check repeats the condition and prints
            // the text if it fails.
            EXPECT_EQ (panel.statusLine.getText(), "Ready");
            EXPECT_EQ (panel.statusLine.findColour (juce::Label::textColourId), juce::Colour (0xffe9eef7));
            EXPECT_EQ (panel.recordButton.getButtonText(), "Record");

            // A typed limit without digits means none.
            panel.limitBox.setText ("forever", juce::dontSendNotification);
            panel.applyLimit();
            EXPECT_EQ (recorder.limitSamples.load(), 0);
            // This many minutes exceed even a 64-bit sample count, and converting such a double
            // straight to an integer is undefined in C++. The limit has to come out positive, as
            // zero would mean none.
            panel.limitBox.setText ("1e300", juce::dontSendNotification);
            panel.applyLimit();
            EXPECT_GT (recorder.limitSamples.load(), 0);

            window.closeButtonPressed();
            EXPECT_FALSE (window.isVisible());
            // Closing hides the window while the object lives on, so the inputs must be disarmed
            // here and not left to the destructor.
            EXPECT_FALSE (context.inputsArmed);
        }
        // Puts JUCE's own default back before the look is destroyed.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
}
