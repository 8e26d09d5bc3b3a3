/*
 * Runs the pitch and duration processes by their registry ids and checks their descriptions, the
 * length and frequency their presets give, and their refusal of short selections. Most tests go
 * through run(), which renders a whole list and leaves success or failure in the ScratchRender, to
 * be checked before the audio is used. The last test goes through renderProcess instead, with a
 * selection inside a longer source, and looks at the error text.
 */
#include "processing/ParameterCurve.h"
#include "processing/ProcessRegistry.h"
#include "processing/RenderProcess.h"
#include "processing/TimeStretch.h"
#include "RenderFixtures.h"

#include <gtest/gtest.h>

namespace varn::test
{
    namespace
    {
        const ProcessRegistry& registry()
        {
            // Built on first use and kept until the program ends, so references into it, such as
            // the presets handed out below, stay valid.
            static const auto r = ProcessRegistry::createWithBuiltIns();
            return r;
        }

        juce::AudioBuffer<float> run (const char* id, const EditList& source, const juce::NamedValueSet& params, ScratchRender& render)
        {
            auto process = registry().create (id);
            // EXPECT with an early return, because the fatal ASSERT macros work only in functions
            // that return void.
            EXPECT_NE (process, nullptr) << id;
            if (process == nullptr)
                return {};
            return render.run (source.getNumChannels(), source.getSampleRate(), [&] (WorkspaceWriter& w)
                               { return process->render (source, params, w, {}); });
        }

        const juce::NamedValueSet& presetOf (const char* id, const char* name)
        {
            // The id must be registered, since the result of find() is used without a check.
            for (const auto& p : registry().find (id)->presets)
                if (p.name == name)
                    return p.params;
            ADD_FAILURE() << "no preset " << name;
            // Static so that the reference returned after a failed search does not dangle.
            static const juce::NamedValueSet none;
            return none;
        }

        // The whole span must lie inside the buffer: centre 8000 with a span of 4096 reads frames
        // 5952 to 10047. The rate is fixed at 48 kHz.
        double frequencyAt (const juce::AudioBuffer<float>& b, int centre, int span = 8192)
        {
            return peakFrequency (b.getReadPointer (0, centre - span / 2), span, 48000.0);
        }
    }

    TEST (StretchProcesses, AreRegisteredInOrderWithTheirDescriptions)
    {
        // Only the order from this id on is checked, so other processes may be registered before
        // it.
        const int first = registry().indexOf ("PTDR");
        ASSERT_GE (first, 0);
        EXPECT_EQ (registry().indexOf ("TICV"), first + 1);
        EXPECT_EQ (registry().indexOf ("TICP"), first + 2);
        EXPECT_EQ (registry().indexOf ("PHVC"), first + 3);

        // The preset counts include dividers, which are presets with an empty name.
        struct Case { const char* id; const char* title; bool changesLength; size_t parameters, presets; };
        for (const auto& c : { Case { "PTDR", "Change Pitch and Duration...", true, 3, 20 },
                               Case { "TICV", "Change Duration (Variable)...", true, 1, 4 },
                               Case { "TICP", "Change Pitch (Variable)...", false, 2, 5 },
                               Case { "PHVC", "Phase Vocoder...", true, 4, 10 } })
        {
            const auto* info = registry().find (c.id);
            ASSERT_NE (info, nullptr);
            EXPECT_EQ (info->title, c.title);
            EXPECT_EQ (info->category, "Pitch & Time");
            EXPECT_TRUE (info->inScripts);
            EXPECT_EQ (info->changesLength, c.changesLength);
            EXPECT_EQ (info->parameters.size(), c.parameters);
            EXPECT_EQ (info->presets.size(), c.presets);
        }

        EXPECT_TRUE (registry().find ("TICV")->parameters[0].isCurve);
        EXPECT_TRUE (registry().find ("TICP")->parameters[0].isCurve);
        EXPECT_FALSE (registry().find ("TICP")->parameters[1].isCurve);
        const auto& window = registry().find ("PHVC")->parameters[2];
        EXPECT_EQ (window.unit, "samples");
        EXPECT_EQ (window.maximum, 3.0);
        EXPECT_EQ (window.defaultValue, 3.0);
        EXPECT_EQ (registry().find ("PHVC")->parameters[3].defaultValue, 1.0);
        EXPECT_EQ (registry().find ("PTDR")->parameters[0].step, 0.0001);
        EXPECT_TRUE (registry().find ("PTDR")->presets[7].name.isEmpty()); // divider
        EXPECT_EQ (ParameterCurve::fromVar (presetOf ("TICV", "Slow Down at the End")["length"], 100.0).getValueAt (1.0), 250.0);
    }

    TEST (StretchProcesses, UnchangedSettingsCopyTheInputBitForBit)
    {
        const auto buffer = makeSine (2, 30000);
        const auto source = makeEditList (buffer);
        // With length at 100 percent and pitch at 0, the formant setting must make no difference:
        // either way the samples pass through unchanged.
        for (int formants : { 0, 1 })
        {
            ScratchRender render;
            juce::NamedValueSet params;
            params.set ("length", 100);
            params.set ("pitch", 0);
            params.set ("formants", formants);
            const auto out = run ("PTDR", source, params, render);
            ASSERT_TRUE (render.ok);
            ASSERT_EQ (out.getNumSamples(), 30000);
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (0, std::memcmp (out.getReadPointer (c), buffer.getReadPointer (c), sizeof (float) * 30000));
        }
    }

    TEST (StretchProcesses, PresetsChangePitchAndDuration)
    {
        struct Case { const char* id; const char* preset; int frames; double startHz, endHz; };
        // The source is one second at 48000 frames, so half speed gives 96000. Rising an octave
        // passes 2 semitones (about 494 Hz) a sixth of the way through and 10 semitones (about 784
        // Hz) at five sixths; down a fifth is 7 semitones, about 294 Hz.
        const std::vector<Case> cases {
            { "PTDR", "Tape: Half Speed (Down an Octave)", 96000, 220.0, 220.0 },
            { "PTDR", "Half Speed (Same Pitch)", 96000, 440.0, 440.0 },
            { "PTDR", "Up an Octave", 48000, 880.0, 880.0 },
            { "TICV", "Slow Down to Half Speed", 72000, 440.0, 440.0 },
            { "TICP", "Rise an Octave", 48000, 440.0 * std::pow (2.0, 2.0 / 12.0), 440.0 * std::pow (2.0, 10.0 / 12.0) },
            { "PHVC", "Up an Octave", 48000, 880.0, 880.0 },
            { "PHVC", "Down a Fifth", 48000, 440.0 * std::pow (2.0, -7.0 / 12.0), 440.0 * std::pow (2.0, -7.0 / 12.0) },
        };

        const auto source = makeSineList (1, 48000);
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.id) + " " + c.preset);
            ScratchRender render;
            const auto out = run (c.id, source, presetOf (c.id, c.preset), render);
            ASSERT_TRUE (render.ok);
            // Integer division gives a tolerance of 0.2 percent: 96 frames for 48000 and 192 for
            // 96000.
            EXPECT_NEAR (out.getNumSamples(), c.frames, c.frames / 500);
            // At a sixth and five sixths of the way (2 and 10 semitones into a rising octave).
            EXPECT_NEAR (frequencyAt (out, out.getNumSamples() / 6, 4096), c.startHz, c.startHz * 0.02);
            // 2 percent is about a third of a semitone, so a result one semitone off fails.
            EXPECT_NEAR (frequencyAt (out, out.getNumSamples() * 5 / 6, 4096), c.endHz, c.endHz * 0.02);
        }
    }

    TEST (StretchProcesses, FlatDurationCurveStillRunsTheStretcher)
    {
        const auto buffer = makeSine (1, 30000);
        ScratchRender render;
        juce::NamedValueSet params;
        params.set ("length", 100);
        const auto out = run ("TICV", makeEditList (buffer), params, render);
        ASSERT_TRUE (render.ok);
        ASSERT_EQ (out.getNumSamples(), 30000);
        // The frame count matches the input but the samples must not: unlike PTDR above, this
        // process has no plain copy for a setting that changes nothing.
        EXPECT_NE (0, std::memcmp (out.getReadPointer (0), buffer.getReadPointer (0), sizeof (float) * 30000));
    }

    TEST (StretchProcesses, TooShortSelectionsFailWithoutWriting)
    {
        ScratchRender render;
        juce::NamedValueSet params;
        // A length other than 100 percent is needed here, because unchanged settings are copied
        // rather than stretched.
        params.set ("length", 150);
        const auto out = run ("PTDR", makeSineList (1, 1000), params, render);
        EXPECT_FALSE (render.ok);
        EXPECT_EQ (out.getNumSamples(), 0);
    }
}

namespace varn::test
{
    TEST (StretchProcesses, ShortSelectionsAreRefusedWithTheEnginesReason)
    {
        const auto source = makeSineList (2, 48000);
        const auto minimum = TimeStretch::getMinimumLength (48000.0);
        const juce::String tooShort ("The selection is too short to change its pitch or duration: select at least a quarter of a second.");
        TempFolder folder;
        ScratchSpace scratch (folder.get());

        TimeStretch::Settings rising;
        // The same curve as the TICV case below, written as a factor from 1 to 2 where the
        // parameter uses percent from 100 to 200. The expected length is asked of the engine, so
        // the two must be changed together.
        rising.lengthCurve = [] (double t) { return 1.0 + t; };

        // The 150 percent case expects minimum * 3 / 2 in whole frames, while the pitch cases keep
        // the length of the selection.
        struct Case { const char* id; const char* param; juce::var value; juce::int64 outputOfMinimum; };
        for (const auto& c : { Case { "PTDR", "length", 150, minimum * 3 / 2 }, Case { "PTDR", "pitch", 3, minimum },
                               Case { "TICV", "length", ParameterCurve ({ { 0, 100 }, { 1, 200 } }).toString(),
                                      TimeStretch::getOutputLength (minimum, rising) },
                               Case { "TICP", "pitch", 2, minimum } })
        {
            juce::NamedValueSet params;
            params.set (c.param, c.value);

            // From next to nothing up to one frame below the limit; with the run at exactly the
            // minimum further down, this fixes the border to a single frame. The casts give the
            // list one element type, which the braces need.
            for (const juce::int64 frames : { (juce::int64) 1000, (juce::int64) 3, (juce::int64) 1, minimum - 1 })
            {
                auto process = registry().create (c.id);
                juce::String error;
                // The selection starts at frame 100 of a source that is long enough by itself, so
                // it must be the selected length that is judged, not the source's.
                EXPECT_FALSE (renderProcess (*process, params, source, { 100, 100 + frames }, scratch, {}, error).has_value());
                EXPECT_EQ (error, tooShort) << c.id << " " << c.param << " over " << frames;
            }

            // The shortest selection the engine takes runs through.
            auto process = registry().create (c.id);
            juce::String error;
            const auto result = renderProcess (*process, params, source, { 100, 100 + minimum }, scratch, {}, error);
            ASSERT_TRUE (result.has_value()) << c.id << ": " << error;
            EXPECT_EQ (result->getLength(), c.outputOfMinimum) << c.id;
        }
    }
}
