// The Analysis section: its rows, its spinning Re-Analyze button and its pictures.

#include "InspectorTestSupport.h"

#include "views/inspector/AnalysisSection.h"

namespace varn
{
    namespace
    {
        using namespace test;
        using Rows = std::vector<std::pair<juce::String, juce::String>>;

        /** A measured minute of speech over a quiet room. */
        ContentAnalysis speech()
        {
            // The figures are picked so that rounding shows in the expected rows: a pitch of 118.4
            // reads 118, -19.04 LUFS reads -19.0 and -14.26 reads -14.3. Changing one here means
            // changing the first expected list, and the second where it keeps that figure.
            ContentAnalysis a;
            // The frames stay at their defaults, but there must be some: the "no frames" case
            // shows that an analysis without them gives no rows, whatever else it holds.
            a.frames.resize (100);
            a.speechFraction = 0.62f;
            // Rounds to 0%, so music is left out of the Content row instead of being listed as "0%
            // music".
            a.musicFraction = 0.004f;
            a.noiseFraction = 0.1f;
            a.silenceFraction = 0.276f;
            a.voice = ContentAnalysis::lower;
            a.pitchMedian = 118.4f;
            a.pitchLow = 84.6f;
            a.pitchHigh = 201.2f;
            a.integratedLufs = -19.04f;
            a.maxShortTermLufs = -14.26f;
            a.peakDb = -1.23f;
            a.rmsDb = -22.47f;
            a.speechLevelDb = -18.5f;
            a.noiseFloorDb = -61.06f;
            a.humFrequency = 50.0f;
            a.humLevelDb = 12.6f;
            a.clipCount = 3;
            a.dcOffset = -0.0012f;
            return a;
        }

        // Has frames, so the section lists its rows, but has no figure worth printing: both
        // fractions round to 0%, which leaves Content empty, and the levels keep their defaults,
        // which are shown as "-".
        ContentAnalysis silent()
        {
            ContentAnalysis a;
            a.frames.resize (10);
            a.silenceFraction = 0.004f;
            a.speechFraction = 0.003f;
            return a;
        }
    }

    TEST (AnalysisSection, FormatsTheFiguresItIsGiven)
    {
        auto oneClip = speech();
        oneClip.clipCount = 1;
        // An offset of 0.001 gets no row, while the -0.0012 of speech() is shown as -0.12%, so the
        // two cases hold the limit between them.
        oneClip.dcOffset = 0.001f;
        oneClip.voice = ContentAnalysis::higher;
        // A frequency of zero means no hum. It takes the Hum row away even though humLevelDb still
        // holds 12.6.
        oneClip.humFrequency = 0.0f;

        // Everything but the frames is still filled in, so the empty row list can only come from
        // the missing frames.
        ContentAnalysis noFrames = speech();
        noFrames.frames.clear();

        struct Case { const char* name; std::optional<ContentAnalysis> analysis; Rows expected; };
        const Case cases[] = {
            { "speech", speech(), { { "Content", "62% speech, 10% noise, 28% silence" },
                                    { "Voice", "Lower, 118 Hz (85-201)" },
                                    { "Loudness", "-19.0 LUFS (loudest -14.3)" },
                                    { "Peak", "-1.2 dB" },
                                    { "RMS", "-22.5 dB" },
                                    { "Speaking", "-18.5 dB" },
                                    { "Noise floor", "-61.1 dB" },
                                    { "Hum", "50 Hz, 13 dB over its surroundings" },
                                    { "Clipping", "3 places" },
                                    { "DC offset", "-0.12%" } } },
            { "one clip, tiny offset", oneClip, { { "Content", "62% speech, 10% noise, 28% silence" },
                                                  { "Voice", "Higher, 118 Hz (85-201)" },
                                                  { "Loudness", "-19.0 LUFS (loudest -14.3)" },
                                                  { "Peak", "-1.2 dB" },
                                                  { "RMS", "-22.5 dB" },
                                                  { "Speaking", "-18.5 dB" },
                                                  { "Noise floor", "-61.1 dB" },
                                                  { "Clipping", "1 place" } } },
            { "below -120", silent(), { { "Content", "" }, { "Loudness", "-" }, { "Peak", "-" }, { "RMS", "-" }, { "Noise floor", "-" } } },
            { "no frames", noFrames, {} },
            { "none", std::nullopt, {} },
        };

        InspectorFixture f;
        auto& section = f.section<Inspector::AnalysisSection> ("Analysis");
        for (const auto& c : cases)
        {
            // An empty optional is handed over as a null pointer. The second argument marks the
            // values as stale, and is false throughout this table.
            f.inspector->setAnalysis (c.analysis ? std::make_shared<const ContentAnalysis> (*c.analysis) : nullptr, false);
            EXPECT_EQ (section.getRows(), c.expected) << c.name;
            // The height is 36 plus 18 for each row, with room for at least one: ten rows give
            // 216, eight give 180, and an empty list still gives 54.
            EXPECT_EQ (section.getPreferredHeight(), 36 + 18 * std::max<int> ((int) c.expected.size(), 1)) << c.name;
        }
        // The table ended on a null analysis at 54, so five rows (36 + 18 * 5 = 126) force a real
        // change of height for the next check to see.
        f.inspector->setAnalysis (std::make_shared<const ContentAnalysis> (silent()), false);
        EXPECT_EQ (section.getPreferredHeight(), 126);
        EXPECT_EQ (section.getHeight(), section.getPreferredHeight()) << "the Inspector lays out again";
    }

    TEST (AnalysisSection, ReanalyzeSpinsWhileBusyAndAsksTheEditor)
    {
        InspectorFixture f;
        auto& section = f.section<Inspector::AnalysisSection> ("Analysis");
        int asked = 0;
        f.inspector->onReanalyze = [&] { ++asked; };

        f.inspector->setAnalysisBusy (true);
        // Being told twice that it is busy must leave the button spinning, not toggle it off.
        f.inspector->setAnalysisBusy (true);
        EXPECT_TRUE (section.isSpinning());
        // The angle moves only as messages are handled, so the test lets some time pass before
        // reading it.
        settleMessages (200);
        EXPECT_GT (section.reanalyzeButton.angle, 0.0f);
        // The angle stays within one turn.
        EXPECT_LT (section.reanalyzeButton.angle, juce::MathConstants<float>::twoPi);

        f.inspector->setAnalysisBusy (false);
        EXPECT_FALSE (section.isSpinning());
        // Stopping puts the picture back upright at exactly zero, not at wherever the turn had got
        // to.
        EXPECT_EQ (section.reanalyzeButton.angle, 0.0f);

        section.reanalyzeButton.triggerClick();
        // triggerClick only posts a message, so the callback has not run until the queue is
        // emptied.
        settleMessages();
        EXPECT_EQ (asked, 1);
        EXPECT_FALSE (section.reanalyzeButton.getWantsKeyboardFocus());
        EXPECT_EQ (section.reanalyzeButton.getTooltip(),
                   "Re-Analyze: the content and problems now, and a song's tempo and sections again");
    }

    TEST (AnalysisSection, Pictures)
    {
        InspectorFixture f;
        f.show();
        auto& section = f.section<Inspector::AnalysisSection> ("Analysis");
        const auto snapshot = [&] (const char* name)
        {
            // Each change of analysis can change the section's height, so the sections are laid
            // out before the picture is taken.
            f.inspector->layoutSections (false);
            savePicture (onPanel (section), name);
            // The returned image holds the section alone, without the panel behind it, so its
            // alpha tells how strongly the values were painted.
            return section.createComponentSnapshot (section.getLocalBounds());
        };

        snapshot ("InspectorAnalysisNone.png");
        // With no analysis to show, the true flag gives the picture of a first analysis under way.
        f.inspector->setAnalysis (nullptr, true);
        snapshot ("InspectorAnalysisAnalysing.png");

        f.inspector->setAnalysis (std::make_shared<const ContentAnalysis> (speech()), false);
        const auto fresh = snapshot ("InspectorAnalysis.png");
        EXPECT_EQ (section.getHeight(), 36 + 18 * 10);
        f.inspector->setAnalysis (std::make_shared<const ContentAnalysis> (speech()), true);
        const auto stale = snapshot ("InspectorAnalysisStale.png");
        // Stale values are drawn at half alpha over the panel.
        const auto strongest = [] (const juce::Image& image)
        {
            // Finds the most opaque pixel right of x = 90 and below y = 30. What lies above or to
            // the left is skipped, so an opaque pixel there cannot decide the result.
            float best = 0.0f;
            for (int y = 30; y < image.getHeight(); ++y)
                for (int x = 90; x < image.getWidth(); ++x)
                    best = std::max (best, image.getPixelAt (x, y).getFloatAlpha());
            return best;
        };
        EXPECT_GT (strongest (fresh), 0.9f);
        // Half alpha gives about 0.5, so 0.6 leaves some room and still fails if any value is
        // drawn at full strength.
        EXPECT_LT (strongest (stale), 0.6f);
    }
}
