/*
 * Supplies the processes that alter pitch, duration or both, and registers them. Each one pairs a
 * description, holding its parameters and presets, with a render that reads values from the
 * parameter set, converts them to engine settings and hands source and writer to TimeStretch or
 * PhaseVocoder. Parameter ids tie these together: the string in the spec, in the presets and in
 * render must be the same, or render works with its fallback value instead of the user's.
 */
#include "processing/ProcessRegistry.h"

#include "document/EditList.h"
#include "document/WorkspaceWriter.h"
#include "processing/ParameterCurve.h"
#include "processing/PhaseVocoder.h"
#include "processing/TimeStretch.h"

namespace varn
{
    namespace
    {
        // Takes the spec by value, so an ordinary number spec can be built inline and flagged as a
        // curve while keeping its range, default and step.
        ParameterSpec curve (ParameterSpec param)
        {
            param.isCurve = true;
            return param;
        }

        // Puts the processes here into one category. changesLength is false just for the variable
        // pitch process, whose settings leave the length alone.
        ProcessInfo pitchAndTimeInfo (const char* id, const char* title, bool changesLength)
        {
            return ProcessInfo::builtIn (id, title, "Pitch & Time", changesLength);
        }

        // Stores the breakpoints in text form under the parameter's id, the same slot from which
        // ChangeVariable::render rebuilds the curve with fromVar. In each point the first number
        // is the position from 0 to 1, the second the value in the parameter's own unit.
        ProcessInfo::Preset curvePreset (const char* name, const char* id, std::vector<ParameterCurve::Point> points)
        {
            ProcessInfo::Preset p;
            p.name = name;
            p.params.set (id, ParameterCurve (std::move (points)).toString());
            return p;
        }

        // An empty preset, without name or values, that stands between groups in a preset list.
        ProcessInfo::Preset divider() { return {}; }

        // The stored value is the index into this list, not the size. Render computes 1024 <<
        // index, so the entries must keep doubling from 1024; the default index 3 is 8192,
        // matching render's fallback.
        ParameterSpec windowChoice()
        {
            auto param = ParameterSpec::choice ("window", "Window", { "1024", "2048", "4096", "8192" }, 3);
            param.unit = "samples";
            return param;
        }

        // One list serves both processes that offer the choice. The order matters because
        // keepsFormants tests for index 1, "Keep".
        const juce::StringArray& formantChoices()
        {
            static const juce::StringArray choices { "Shift with pitch", "Keep" };
            return choices;
        }

        // A missing value reads as 0, so formants then shift with the pitch.
        bool keepsFormants (const juce::NamedValueSet& params) { return (int) getParam (params, "formants", 0.0) == 1; }

        // Copies the source to the writer in blocks, so memory use doesn't grow with its length:
        // 150000 frames go out as 65536, 65536 and 18928. An empty source writes nothing and
        // succeeds; a failed write stops the copy and returns false.
        bool copyUnchanged (const EditList& source, WorkspaceWriter& writer)
        {
            constexpr int block = 65536;
            juce::AudioBuffer<float> buffer (juce::jmax (1, source.getNumChannels()), block);
            for (juce::int64 pos = 0; pos < source.getLength(); pos += block)
            {
                // The minimum is taken in 64 bits and narrowed afterwards, since the remaining
                // length may not fit an int.
                const int n = (int) juce::jmin ((juce::int64) block, source.getLength() - pos);
                source.read (buffer, 0, pos, n);
                if (! writer.write (buffer, 0, n))
                    return false;
            }
            return true;
        }

        //==============================================================================
        class ChangePitchAndDuration : public AudioProcess
        {
        public:
            const ProcessInfo& getInfo() const override
            {
                // Built by the lambda on the first call and kept for the program's life, so the
                // returned reference stays valid.
                static const ProcessInfo info = []
                {
                    auto i = pitchAndTimeInfo ("PTDR", "Change Pitch and Duration...", true);
                    i.parameters = {
                        ParameterSpec::number ("length", "Length", "%", 25.0, 400.0, 100.0, 0.0001),
                        ParameterSpec::number ("pitch", "Pitch", "semitones", -24.0, 24.0, 0.0, 0.01),
                        ParameterSpec::choice ("formants", "Formants", formantChoices()),
                    };
                    // Every preset apart from the dividers sets both pitch and length, so neither
                    // depends on what was chosen before. The tape presets tie the two as a changed
                    // playback speed does: half the length is twice the speed, and 12 * log2 (2) =
                    // 12 semitones up.
                    i.presets = {
                        ProcessInfo::Preset::make ("Up an Octave", { { "pitch", 12 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Up a Fifth", { { "pitch", 7 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Up a Fourth", { { "pitch", 5 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Up a Major Third", { { "pitch", 4 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Up a Minor Third", { { "pitch", 3 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Up a Whole Step", { { "pitch", 2 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Up a Half Step", { { "pitch", 1 }, { "length", 100 } }),
                        divider(),
                        ProcessInfo::Preset::make ("Down a Half Step", { { "pitch", -1 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Down a Whole Step", { { "pitch", -2 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Down a Minor Third", { { "pitch", -3 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Down a Major Third", { { "pitch", -4 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Down a Fourth", { { "pitch", -5 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Down a Fifth", { { "pitch", -7 }, { "length", 100 } }),
                        ProcessInfo::Preset::make ("Down an Octave", { { "pitch", -12 }, { "length", 100 } }),
                        divider(),
                        ProcessInfo::Preset::make ("Double Speed (Same Pitch)", { { "length", 50 }, { "pitch", 0 } }),
                        ProcessInfo::Preset::make ("Half Speed (Same Pitch)", { { "length", 200 }, { "pitch", 0 } }),
                        ProcessInfo::Preset::make ("Tape: Double Speed (Up an Octave)", { { "length", 50 }, { "pitch", 12 } }),
                        ProcessInfo::Preset::make ("Tape: Half Speed (Down an Octave)", { { "length", 200 }, { "pitch", -12 } }),
                    };
                    return i;
                }();
                return info;
            }

            bool render (const EditList& source, const juce::NamedValueSet& params,
                         WorkspaceWriter& writer, const ProgressCallback& progress) override
            {
                TimeStretch::Settings settings;
                settings.lengthRatio = getParam (params, "length", 100.0) / 100.0;
                settings.pitchSemitones = getParam (params, "pitch", 0.0);
                settings.keepFormants = keepsFormants (params);

                // Exact comparison is fine here: 100.0 / 100.0 is exactly 1.0. With nothing to
                // change, the samples bypass the engine and the formant choice has no effect.
                if (settings.lengthRatio == 1.0 && settings.pitchSemitones == 0.0)
                    return copyUnchanged (source, writer);

                juce::String error;
                const bool done = TimeStretch::render (source, settings, writer, progress, error);
                // Handed on before returning, whatever the outcome, because the text is local to
                // this call.
                keepRenderError (error);
                return done;
            }
        };

        //==============================================================================
        /** The duration (true) or the pitch (false) follows a curve over the selection. */
        template <bool curveIsLength>
        class ChangeVariable : public AudioProcess
        {
        public:
            const ProcessInfo& getInfo() const override
            {
                // Each instantiation of the template has its own static, so the length and pitch
                // versions don't share a description.
                static const ProcessInfo info = []
                {
                    if constexpr (curveIsLength)
                    {
                        auto i = pitchAndTimeInfo ("TICV", "Change Duration (Variable)...", true);
                        i.parameters = { curve (ParameterSpec::number ("length", "Length", "%", 25.0, 400.0, 100.0, 1.0)) };
                        // Values are percentages of the original length, so 200 means half speed.
                        // In "Slow Down at the End" the repeated 100 at 0.7 places the change in
                        // the last 30% of the selection.
                        i.presets = {
                            curvePreset ("Slow Down to Half Speed", "length", { { 0, 100 }, { 1, 200 } }),
                            curvePreset ("Speed Up to Double Speed", "length", { { 0, 100 }, { 1, 50 } }),
                            curvePreset ("Slow Down at the End", "length", { { 0, 100 }, { 0.7, 100 }, { 1, 250 } }),
                            curvePreset ("Stretch the Middle", "length", { { 0, 100 }, { 0.3, 200 }, { 0.7, 200 }, { 1, 100 } }),
                        };
                        return i;
                    }
                    else
                    {
                        auto i = pitchAndTimeInfo ("TICP", "Change Pitch (Variable)...", false);
                        i.parameters = {
                            curve (ParameterSpec::number ("pitch", "Pitch", "semitones", -24.0, 24.0, 0.0, 0.01)),
                            ParameterSpec::choice ("formants", "Formants", formantChoices()),
                        };
                        // Values are semitones relative to the original pitch. The wobble swings
                        // half a semitone each way and repeats every 0.5 of the selection, giving
                        // two full cycles.
                        i.presets = {
                            curvePreset ("Bend Up a Whole Step", "pitch", { { 0, 0 }, { 1, 2 } }),
                            curvePreset ("Bend Down a Whole Step", "pitch", { { 0, 0 }, { 1, -2 } }),
                            curvePreset ("Rise an Octave", "pitch", { { 0, 0 }, { 1, 12 } }),
                            curvePreset ("Fall an Octave", "pitch", { { 0, 0 }, { 1, -12 } }),
                            curvePreset ("Vibrato-ish Wobble", "pitch", { { 0, 0 }, { 0.125, 0.5 }, { 0.25, 0 }, { 0.375, -0.5 }, { 0.5, 0 },
                                                                         { 0.625, 0.5 }, { 0.75, 0 }, { 0.875, -0.5 }, { 1, 0 } }),
                        };
                        return i;
                    }
                }();
                return info;
            }

            bool render (const EditList& source, const juce::NamedValueSet& params,
                         WorkspaceWriter& writer, const ProgressCallback& progress) override
            {
                TimeStretch::Settings settings;
                // The length version declares no formants parameter, so this normally yields false
                // there.
                settings.keepFormants = keepsFormants (params);

                // The curve functions own their copy of the breakpoints for the whole render.
                if constexpr (curveIsLength)
                {
                    // The fallback is a plain number, which fromVar accepts as well as the text
                    // that presets store. The local name hides the curve() helper within this
                    // branch.
                    const auto curve = ParameterCurve::fromVar (params.getWithDefault ("length", 100.0), 100.0);
                    // Turns percent into the ratio the engine works with, as the constant-length
                    // process does: a curve value of 250 becomes 2.5.
                    settings.lengthCurve = [curve] (double t) { return curve.getValueAt (t) / 100.0; };
                }
                else
                {
                    const auto curve = ParameterCurve::fromVar (params.getWithDefault ("pitch", 0.0), 0.0);
                    // Semitones pass through unscaled. Only one of the two curves is set per
                    // instantiation; the other keeps its default.
                    settings.pitchCurve = [curve] (double t) { return curve.getValueAt (t); };
                }

                juce::String error;
                const bool done = TimeStretch::render (source, settings, writer, progress, error);
                keepRenderError (error);
                return done;
            }
        };

        //==============================================================================
        class PhaseVocoderProcess : public AudioProcess
        {
        public:
            const ProcessInfo& getInfo() const override
            {
                static const ProcessInfo info = []
                {
                    auto i = pitchAndTimeInfo ("PHVC", "Phase Vocoder...", true);
                    i.parameters = {
                        ParameterSpec::number ("length", "Length", "%", 25.0, 400.0, 100.0, 0.1),
                        ParameterSpec::number ("pitch", "Pitch", "semitones", -24.0, 24.0, 0.0, 0.01),
                        windowChoice(),
                        ParameterSpec::choice ("fft", "FFT Size", { "512", "1024", "2048" }, 1),
                    };
                    // Choice parameters are preset by index: window 3 is 8192 samples, window 0 is
                    // 1024, and fft 0 is 512.
                    i.presets = {
                        ProcessInfo::Preset::make ("Up an Octave", { { "pitch", 12 } }),
                        ProcessInfo::Preset::make ("Up a Fifth", { { "pitch", 7 } }),
                        ProcessInfo::Preset::make ("Up a Fourth", { { "pitch", 5 } }),
                        ProcessInfo::Preset::make ("Down a Fourth", { { "pitch", -5 } }),
                        ProcessInfo::Preset::make ("Down a Fifth", { { "pitch", -7 } }),
                        ProcessInfo::Preset::make ("Down an Octave", { { "pitch", -12 } }),
                        divider(),
                        ProcessInfo::Preset::make ("Smooth (Long Window)", { { "window", 3 }, { "fft", 1 } }),
                        ProcessInfo::Preset::make ("Crisp (Short Window)", { { "window", 0 }, { "fft", 1 } }),
                        ProcessInfo::Preset::make ("Smeared", { { "window", 3 }, { "fft", 0 } }),
                    };
                    return i;
                }();
                return info;
            }

            bool render (const EditList& source, const juce::NamedValueSet& params,
                         WorkspaceWriter& writer, const ProgressCallback& progress) override
            {
                PhaseVocoder::Settings settings;
                // Unlike ChangePitchAndDuration there is no shortcut for 100% and 0 semitones;
                // those settings still go through the phase vocoder.
                settings.lengthRatio = getParam (params, "length", 100.0) / 100.0;
                settings.pitchSemitones = getParam (params, "pitch", 0.0);
                // Clamping keeps a stray index from producing an invalid shift or an unlisted
                // size: 9 becomes 3 and gives 8192, -1 becomes 0 and gives 1024. The two indices
                // are limited separately, so the window may be longer than the FFT, as it is with
                // the defaults of 8192 and 1024.
                settings.windowSize = 1024 << juce::jlimit (0, 3, (int) getParam (params, "window", 3.0));
                settings.fftSize = 512 << juce::jlimit (0, 2, (int) getParam (params, "fft", 1.0));

                juce::String error;
                const bool done = PhaseVocoder::render (source, settings, writer, progress, error);
                keepRenderError (error);
                return done;
            }
        };
    }

    // The two ChangeVariable instantiations are distinct types, so each is registered as a process
    // of its own. A new process class in this group needs a line here, since the classes are local
    // to this source file.
    void addStretchProcesses (ProcessRegistry& registry)
    {
        registry.add<ChangePitchAndDuration>();
        registry.add<ChangeVariable<true>>();
        registry.add<ChangeVariable<false>>();
        registry.add<PhaseVocoderProcess>();
    }
}
