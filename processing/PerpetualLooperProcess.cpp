/*
 * Offers the perpetual looper engine as a process: it describes the dialog, turns stored parameter
 * values into engine settings, checks the loop against the audio and starts the render. The loop
 * range is fixed when the object is built and counts samples of the source, so getProblem and
 * render must get the audio it was measured on. The parameter ids link the description to
 * getSettings, so a renamed id must change in both places.
 */
#include "processing/PerpetualLooperProcess.h"

#include "document/EditList.h"
#include "document/Localization.h"

namespace varn
{
    namespace
    {
        // The searched ranges after the engine's clamping of the lowest fundamental.
        constexpr float pitchRanges[4][2] = { { 30.0f, 120.0f }, { 100.0f, 600.0f }, { 500.0f, 1200.0f }, { 1000.0f, 3000.0f } };
    }

    const ProcessInfo& PerpetualLooperProcess::getInfo() const
    {
        // Built once, on the first call, and shared by every instance, so the returned reference
        // stays valid after the process object is gone.
        static const ProcessInfo info = []
        {
            ProcessInfo i;
            i.id = "PETL";
            i.title = "Perpetual Looper...";
            i.category = "Loops & Regions";
            i.inScripts = false;
            i.changesLength = false;
            i.parameters = {
                ParameterSpec::choice ("pitch", "Pitch Range",
                                       { "Low (50 to 120 Hz)", "Middle (100 to 600 Hz)",
                                         "High (400 to 1200 Hz)", "Very High (400 to 3000 Hz)" }, 1),
                ParameterSpec::number ("window", "Analysis Window", "ms", 10, 80, 40, 1),
                ParameterSpec::number ("freq", "Steady Pitch", "%", 0, 100, 50, 1),
                ParameterSpec::number ("ampl", "Steady Level", "%", 0, 100, 50, 1),
                ParameterSpec::number ("release", "Release", "s", 0, 2, 0.2, 0.01),
                ParameterSpec::number ("noise", "Noise in Loop", "%", 0, 100, 100, 1),
                ParameterSpec::number ("fade", "Noise Fade", "s", 0, 2, 0.5, 0.01),
                ParameterSpec::choice ("output", "Output", { "The loop", "Harmonics only", "Noise only" }, 0),
            };
            // A preset holds only the values it names; of these three, just the last one touches
            // the noise.
            i.presets = { ProcessInfo::Preset::make ("Gentle", { { "freq", 30 }, { "ampl", 30 } }),
                          ProcessInfo::Preset::make ("Typical", { { "freq", 50 }, { "ampl", 50 } }),
                          ProcessInfo::Preset::make ("Very Steady", { { "freq", 90 }, { "ampl", 90 }, { "noise", 50 } }) };
            return i;
        }();

        return info;
    }

    PerpetualLooper::Settings PerpetualLooperProcess::getSettings (const juce::NamedValueSet& params)
    {
        PerpetualLooper::Settings s;
        // The clamp keeps the index inside the four rows of the table: a stored 7 picks row 3.
        const int pitch = juce::jlimit (0, 3, (int) getParam (params, "pitch", 1));
        s.pitchLow = pitchRanges[pitch][0];
        s.pitchHigh = pitchRanges[pitch][1];
        s.windowMs = (float) getParam (params, "window", 40);
        // Percentages become fractions here, so 50 turns into 0.5.
        s.steadyPitch = (float) (getParam (params, "freq", 50) / 100.0);
        s.steadyLevel = (float) (getParam (params, "ampl", 50) / 100.0);
        s.release = (float) getParam (params, "release", 0.2);
        s.noise = (float) (getParam (params, "noise", 100) / 100.0);
        s.fade = (float) getParam (params, "fade", 0.5);
        s.output = juce::jlimit (0, 2, (int) getParam (params, "output", 0));
        return s;
    }

    juce::String PerpetualLooperProcess::getProblem (const EditList& source) const
    {
        if (loop.isEmpty())
            return tr ("The Perpetual Looper needs a loop: set one (Loop This Selection), then try again.");

        // The lead-in is worked out from the sample rate, while the tail is a fixed 1024 samples:
        // a loop ending at 50000 needs a source of at least 51024.
        if (loop.getStart() < PerpetualLooper::getLeadIn (source.getSampleRate())
            || source.getLength() < loop.getEnd() + 1024)
            return tr ("The Perpetual Looper needs a little audio before the loop and after it.");

        return {};
    }

    bool PerpetualLooperProcess::render (const EditList& source, const juce::NamedValueSet& params,
                                         WorkspaceWriter& writer, const ProgressCallback& progress)
    {
        juce::String error;
        const bool done = PerpetualLooper::render (source, loop, getSettings (params), writer, progress, error);
        // The text is handed over whatever the outcome. It is empty after a cancel, which is how
        // that differs from a failure.
        keepRenderError (error);
        return done;
    }
}
