/*
 * Checks that what is heard through the transport can also be seen. One test previews a process on
 * ten seconds of a document and follows the play line, the clock and the left output meter; the
 * other presses the Test button in the audio settings and watches the same meter. Playback runs in
 * real time, so both let messages run between looks and need an output that really plays.
 */
#include "UiFixture.h"
#include "WindowSearch.h"

#include "audio/Transport.h"
#include "controls/dialogs/SettingsPanels.h"
#include "document/TimeFormat.h"
#include "ui/TransportPanel.h"

namespace varn
{
    namespace
    {
        /** Seconds of a stereo sine at half scale. */
        std::unique_ptr<Document> sine (double seconds)
        {
            // At 44100 samples per second, 30.0 seconds give 1,323,000 samples per channel.
            const int length = (int) (44100.0 * seconds);
            juce::AudioBuffer<float> buffer (2, length);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (c, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * 440.0 * i / 44100.0));
            return std::make_unique<Document> (EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (buffer, 44100.0)),
                                               MarkerList());
        }
    }

    // A process preview plays a rendered stand-in of part of the document: the document's play
    // line and clock move through that part as it plays, and the window's output meters show it.
    TEST (SeeingWhatPlays, APreviewMovesThePlayLineAndTheClockAndLightsTheMeters)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow();
        window.setSize (1200, 700);
        auto* editor = window.getMainComponent().addDocument (sine (30.0));
        ASSERT_NE (editor, nullptr);
        auto& document = editor->getDocument();
        const juce::Range<juce::int64> part (44100 * 12, 44100 * 22);
        document.setSelection (part);
        ui.settle (300);
        auto& transport = *ui.context().transport;
        auto& meter = window.getMainComponent().getTransportPanel().getLeftMeter();

        juce::NamedValueSet values;
        values.set ("gain", -1.0);
        editor->tools.previewProcess ("GAIN", values);
        ASSERT_TRUE (test::runMessagesUntil ([&] { return transport.isPlaying(); }, 20000));
        EXPECT_NE (transport.getDocument(), &document) << "a stand-in plays, not the document";
        EXPECT_EQ (transport.getShownDocument(), &document);

        const auto secondsShown = [&]
        {
            auto& clock = window.getMainComponent().getTransportPanel().getClock();
            // Reads the clock's text back into samples and then seconds. Text that cannot be
            // parsed becomes -1 sample, which fails the lower limit of 12.0 below.
            return (double) TimeFormat::fromString (clock.text, 44100.0, ui.context().timeUnit).value_or (-1) / 44100.0;
        };
        struct Seen { float x; double clock; };
        std::vector<Seen> seen;
        // Four looks 250 ms apart take about one second, so the ten-second part is still playing
        // at the last one.
        for (int i = 0; i < 4; ++i)
        {
            ui.settle (250);
            seen.push_back ({ editor->waveform.getPlayheadX(), secondsShown() });
        }
        const auto& timeline = editor->timeline;
        // The pixel of a sample is its distance from the left edge of the view divided by the
        // samples per pixel. With timeline captured by reference, the current scroll and zoom
        // apply.
        const auto xOf = [&timeline] (juce::int64 sample) { return (float) ((double) (sample - timeline.viewStart) / timeline.samplesPerPixel); };
        for (size_t i = 0; i < seen.size(); ++i)
        {
            SCOPED_TRACE ((int) i);
            // One pixel of slack at either end allows for rounding of the drawn position.
            EXPECT_GE (seen[i].x, std::floor (xOf (part.getStart())) - 1.0f);
            EXPECT_LE (seen[i].x, xOf (part.getEnd()) + 1.0f);
            EXPECT_GE (seen[i].clock, 12.0);
            EXPECT_LT (seen[i].clock, 22.0);
            if (i > 0)
            {
                EXPECT_GT (seen[i].x, seen[i - 1].x) << "the play line moves";
                EXPECT_GT (seen[i].clock, seen[i - 1].clock) << "the clock runs";
            }
        }
        EXPECT_GT (meter.getPeakFraction(), 0.5f) << "the output meter shows the preview";

        editor->tools.stopPreview();
        ui.settle (300);
        EXPECT_EQ (transport.getShownDocument(), nullptr);
        // A negative position puts the play line outside the waveform.
        EXPECT_LT (editor->waveform.getPlayheadX(), 0.0f);
    }

    // Settings' audio Test plays its tone through the transport, so the output meters show it.
    TEST (SeeingWhatPlays, TheAudioTestLightsTheOutputMeters)
    {
        test::UiFixture ui;
        auto& window = ui.makeWindow();
        ASSERT_TRUE (ui.context().openOutputDevice().isEmpty());
        auto panel = createSettingsPanel (ui.context(), "audio");
        ASSERT_NE (panel, nullptr);
        panel->setSize (600, 500);
        // Looked up by its translated caption, so the search does not depend on the language in
        // use.
        auto* testButton = test::findButton (*panel, TRANS ("Test"));
        ASSERT_NE (testButton, nullptr);
        auto& meter = window.getMainComponent().getTransportPanel().getLeftMeter();
        ui.settle (200);
        // The meter starts at zero, so the rise after the click comes from the tone.
        EXPECT_EQ (meter.getPeakFraction(), 0.0f);

        // triggerClick only posts the click as a message, so nothing has played yet when it
        // returns.
        testButton->triggerClick();
        ASSERT_TRUE (test::runMessagesUntil ([&] { return meter.getPeakFraction() > 0.6f; }, 3000))
            << "peak fraction " << meter.getPeakFraction();
        EXPECT_TRUE (ui.context().transport->isPlayingTestTone());
        // The tone ends by itself; waiting for that keeps it from playing on while the fixture is
        // torn down.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return ! ui.context().transport->isPlayingTestTone(); }, 3000));
    }
}
