// Pictures of the waveform overlays and of the overview strip in each silence display, written
// into the build folder's screenshots for a person to look at.

#include "views/OverviewDrawing.h"
#include "views/WaveformDrawing.h"
#include "views/WaveformOverlays.h"

#include "app/look/Colours.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using namespace test;

        // 30 s at 8 kHz: phrases of a decaying 220 Hz tone with rests between them.
        constexpr double rate = 8000.0;
        // 240,000 samples, which makes 200 samples a pixel in the 1200 px picture and 240 in the
        // 1000 px strip.
        constexpr juce::int64 length = 30 * 8000;

        // Phrases repeat every 6 s and fall silent after 4.5 s, so the rests run from 4.5 to 6 s,
        // 10.5 to 12 s and so on. The channel changes only the loudness.
        float music (int channel, juce::int64 i)
        {
            const double t = (double) i / rate;
            const double phrase = std::fmod (t, 6.0);
            if (phrase > 4.5)
                return 0.0f;
            // The decay restarts every 1.5 s, which gives three notes to a phrase, each falling to
            // about 0.41 of its start.
            const double envelope = std::exp (-0.6 * std::fmod (phrase, 1.5)) * (channel == 0 ? 0.8 : 0.6);
            // The slow second sine moves the level between 0.4 and 1, so the notes do not all look
            // alike.
            return (float) (envelope * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)
                            * (0.7 + 0.3 * std::sin (t * 3.0)));
        }

        std::unique_ptr<Document> makeSong()
        {
            auto document = std::make_unique<Document> (makeAudio (2, length, music, rate), MarkerList());
            // Reads the same music 12,000 samples, or 1.5 s, ahead. This track therefore rests
            // from 3 to 4.5 s of each phrase and sounds while the main audio is silent.
            document->addTrack ("Vocals", makeAudio (1, length, [] (int, juce::int64 i) { return music (1, i + 12000) * 0.7f; }, rate), false);
            document->addMarker (2 * 8000, "Verse");
            // 120 samples after "Verse", less than a pixel at 200 samples each, so the picture
            // shows how two labels at one place are handled.
            document->addMarker (2 * 8000 + 120, "Take 2");
            document->addMarker (9 * 8000, "Hook");
            document->addRegion ({ 12 * 8000, 18 * 8000 }, "Chorus 1");
            // Added after a region that starts later, so the regions are not entered in time
            // order.
            document->addRegion ({ 0, 6 * 8000 }, "Intro");
            document->setLoop (Loop { { 20 * 8000, 26 * 8000 } }, "Loop");

            std::vector<Annotation> chords;
            const char* names[] = { "C", "A:min", "F", "G:7", "C", "E:min7", "F:maj7", "G" };
            // Eight chords of 30,000 samples fill the 240,000 exactly, with no gap or overlap.
            for (int i = 0; i < 8; ++i)
                chords.push_back ({ { i * 30000, i * 30000 + 30000 }, names[i] });
            document->setAnnotationLane (AnnotationLane::Kind::chords, "Chords", chords, "Chords");
            // The key changes at 150,000, where the sixth chord starts.
            document->setAnnotationLane (AnnotationLane::Kind::keys, "Keys",
                                         { { { 0, 150000 }, "C major" }, { { 150000, length }, "A minor" } }, "Keys");
            // Inside the "Chorus 1" region, so the picture has a selection and a region on top of
            // each other.
            document->setSelection ({ 13 * 8000, 15 * 8000 });
            return document;
        }
    }

    TEST (Screenshots, WaveformOverlays)
    {
        const auto document = makeSong();
        const auto state = document->getState();
        const int width = 1200, height = 460;

        TimelineView timeline;
        timeline.setDocumentLength (length);
        timeline.setWidth (width);
        // Comes after the length and width, because setView() limits the zoom by both. 200 samples
        // a pixel shows the whole document.
        timeline.setView (0.0, (double) length / width);

        // At 200 samples a pixel the click is one pixel wide at x 260, and the plosive runs from x
        // 500 to 512.
        std::vector<Problem> problems { { Problem::click, { 52000, 52200 } }, { Problem::plosive, { 100000, 102500 } } };
        const auto mixer = document->getMixer()->snapshot();
        const juce::Rectangle<int> bounds (width, height);
        const int markerLane = 33;
        // The rows start below the marker lane, and the scene gets the same lane height, so the
        // two must agree.
        const auto lanes = layoutTrackLanes (*state, bounds.withTrimmedTop (markerLane), 0);
        // The callback gives the problems to the row with source 0 and an empty list to the
        // others, so the added track shows none.
        WaveformDrawing::Scene scene { *state, *state, mixer, lanes, timeline, bounds, markerLane,
                                       [&] (const TrackLane& row) { return row.sourceId == 0 ? problems : std::vector<Problem>(); },
                                       nullptr };
        WaveformDrawing::Buffers buffers;

        auto image = makeImage (width, height);
        juce::Graphics g (image);
        // Later calls draw over earlier ones: the lanes come first, then selection, markers, finds
        // and chords, and the info box and playhead last.
        WaveformDrawing::paintLanes (g, scene, buffers);
        WaveformDrawing::paintSelection (g, scene, *document);
        WaveformOverlays::paintMarkers (g, state->markers, timeline, width, height, { true, rate, TimeUnit::minSecMs });
        WaveformOverlays::paintFound (g, { { 160000, 164000 }, { 180000, 184000 } }, false, timeline, height);
        // Sample 100,000 falls in the fourth chord, 90,000 to 120,000, which is "G:7".
        WaveformOverlays::paintChords (g, *state, WaveformOverlays::findChordAt (*state, 100000), 0, timeline, width);

        // Sample 101,000 lies inside the plosive, so there is a problem under the cursor as well
        // as a chord.
        const WaveformOverlays::CursorInfoSource source { *document, 101000, false, TimeUnit::minSecMs, true, true, &problems,
                                                          timeline.samplesPerPixel };
        const auto lines = WaveformOverlays::getCursorInfo (source);
        // x 505 is 101,000 / 200, so the box appears at the position it describes.
        const juce::Point<float> pointer (505.0f, 200.0f);
        WaveformOverlays::paintCursorInfo (g, WaveformOverlays::placeCursorInfo (pointer, lines, width), lines);
        WaveformDrawing::paintPlayhead (g, 700.0f, height);

        savePicture (image, "waveform-overlays.png");
    }

    TEST (Screenshots, OverviewInEachSilenceDisplay)
    {
        const auto document = makeSong();
        const auto state = document->getState();
        const int width = 1000, height = 60;

        TimelineView timeline;
        timeline.setDocumentLength (length);
        timeline.setWidth (800);
        // 800 px at 40 samples show 32,000 samples from 9 s on, so the view box covers x 300 to
        // about 433 of the strip.
        timeline.setView (9.0 * rate, 40.0);

        WaveformSummary::Columns mix;
        // Computed once for the four pictures, since the display mode changes only the painting.
        WaveformSummary::computeMix (*state, document->getMixer()->snapshot(), 0.0, (double) length / width, width, mix);
        // Three of the rests in the main audio, each 1.5 s or 50 px wide. The rests at 16.5 and
        // 28.5 s are not listed, so they are drawn as ordinary audio.
        const std::vector<OverviewDrawing::Range> silences { { (juce::int64) (4.5 * rate), 6 * 8000 },
                                                             { (juce::int64) (10.5 * rate), 12 * 8000 },
                                                             { (juce::int64) (22.5 * rate), 24 * 8000 } };

        const std::pair<int, const char*> modes[] = { { ContentColours::hatched, "hatched" }, { ContentColours::band, "band" },
                                                      { ContentColours::cutOut, "cut-out" }, { ContentColours::notAtAll, "not-at-all" } };
        for (const auto& [mode, name] : modes)
        {
            // Fresh colours for each picture, so that nothing but the mode differs between them.
            ContentColours colours;
            colours.silenceDisplay = mode;
            colours.showSilenceLengths = true;

            auto image = makeImage (width, height);
            juce::Graphics g (image);
            const OverviewDrawing::Scene scene { *state, *document, mix, silences, true, colours, true, true, timeline, 640.0f };
            OverviewDrawing::paint (g, image.getBounds(), scene);
            savePicture (image, juce::String ("overview-") + name + ".png");
        }
    }
}
