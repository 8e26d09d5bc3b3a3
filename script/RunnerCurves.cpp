/*
 * Runs the steps that set a track's volume or pan and those that draw or clear automation curves.
 * Written values become numbers through panOf, gainOf or, for a plug-in's setting, insertValue.
 * drawCurve chooses the tracks, the parameter and a reader for the values first, then treats each
 * kind of curve alike. It reads all points before it changes an envelope, so a bad point leaves
 * the document as it was.
 */
#include "document/Localization.h"
#include "plugins/InsertChain.h"
#include "plugins/MessageThreadTasks.h"
#include "plugins/PluginSettings.h"
#include "script/RunnerSteps.h"
#include "script/Script.h"

#include <cmath>

namespace varn
{
    using namespace scriptdetail;

    namespace
    {
        // Pan from -1 (left) to 1 (right): "30% left" is -0.3 and "center" is 0. Without "left" at
        // the end the amount goes to the right.
        float panOf (const juce::String& text)
        {
            if (text.trim() == "center")
                return 0.0f;
            const auto amount = (float) text.getDoubleValue() / 100.0f;
            return text.trim().endsWith ("left") ? -amount : amount;
        }

        // Linear gain from a percentage or decibels: "50%" is 0.5, and "-6 dB" is 10 to the power
        // -0.3, about 0.501.
        float gainOf (const juce::String& text)
        {
            const auto t = text.trim();
            if (t.endsWith ("%"))
                return (float) t.dropLastCharacters (1).getDoubleValue() / 100.0f;
            const auto decibels = t.getDoubleValue();
            // At -96 dB and below the gain is exactly 0, so the track is silent rather than very
            // quiet.
            return decibels > -96.0 ? (float) std::pow (10.0, decibels * 0.05) : 0.0f;
        }

        /** The text as the parameter's normalised value, read without setting the parameter. */
        std::optional<float> insertValue (juce::AudioPluginInstance& plugin, juce::AudioProcessorParameter& parameter,
                                          const juce::String& setting, const juce::String& text, juce::String& error)
        {
            std::optional<float> value;
            const auto read = [&] { value = PluginSettings::read (parameter, setting, text.unquoted(), error); };
            // The reading is handed over only when the plug-in needs the message thread and this
            // thread isn't fit to do it; otherwise it runs right here.
            if (MessageThreadTasks::needsMessageThread (plugin) && MessageThreadTasks::mustHandOver())
            {
                if (! MessageThreadTasks().call (read))
                    error = tr ("{0} didn't answer in time.", plugin.getName().quoted());
            }
            else
                read();
            return value;
        }
    }

    bool scriptdetail::setVolumeOrPan (const RunnerStep& run)
    {
        auto& mixer = *run.document.getMixer();
        const auto volume = run.step.action == "set volume";
        for (const auto track : run.contentTracks())
        {
            // The track's present controls are read first and one field is changed, so setting the
            // volume keeps the pan and the other way round.
            auto controls = mixer.get (track);
            if (volume)
                controls.gain = gainOf (run.textOf ("level"));
            else
                controls.pan = panOf (run.textOf ("pan"));
            mixer.set (track, controls);
        }
        return true;
    }

    bool scriptdetail::drawCurve (const RunnerStep& run)
    {
        auto& document = run.document;
        std::vector<int> tracks = run.contentTracks();
        AutomationParam parameter = run.textOf ("param") == "pan" ? panParam : volumeParam;
        // Volume points keep the number as written; they don't pass through gainOf as in
        // setVolumeOrPan.
        std::function<std::optional<float> (const juce::String&)> valueOf = [&] (const juce::String& text) -> std::optional<float>
        {
            return parameter == panParam ? panOf (text) : (float) text.getDoubleValue();
        };

        if (run.step.action == "insert curve")
        {
            // Scripts count slots from 1, the chain from 0. The range is checked before the chain
            // is asked, so slot 0 or one too high gets the same message as an empty slot.
            const auto slot = (int) run.get ("slot") - 1;
            auto* plugin = slot >= 0 && slot < InsertChain::numSlots ? run.runner.getInserts (document).getPlugin (slot) : nullptr;
            if (plugin == nullptr)
                return run.fail (tr ("Insert {0} is empty: put a plug-in in it first.", slot + 1));
            const auto setting = run.textOf ("setting");
            auto* found = PluginSettings::find (*plugin, setting);
            if (found == nullptr)
                return run.fail (tr ("{0} has no setting called {1}.", plugin->getName(), setting.quoted()));
            // A plug-in's curve is kept once, under track 0, not once for each content track.
            tracks = { 0 };
            parameter = insertParam (slot, found->getParameterIndex());
            // The plug-in, the parameter and the setting's name are captured by value, since found
            // and setting are gone when this block ends and the reader is called later.
            valueOf = [&run, plugin, found, setting] (const juce::String& text)
            {
                return insertValue (*plugin, *found, setting, text, run.error);
            };
        }

        std::vector<Breakpoint> points;
        if (const auto* list = run.get ("points").getArray())
            for (const auto& point : *list)
            {
                const auto time = point["time"].toString();
                const auto position = Script::parseTime (time, run.rate, run.length);
                // A point exactly at the end is allowed; only one beyond it is refused.
                if (! position || *position > run.length)
                    return run.fail (tr ("{0} is past the end.", time));
                const auto value = valueOf (point["value"].toString());
                // No fail call here: the one reader that can return nothing is the plug-in's, and
                // it was given run.error for the reason.
                if (! value)
                    return false;
                points.push_back ({ std::max<int64> (0, *position), *value });
            }
        // Points may be written in any order. The stable sort keeps two points at one position in
        // written order, so a sudden jump keeps its direction.
        std::stable_sort (points.begin(), points.end(),
                          [] (const Breakpoint& a, const Breakpoint& b) { return a.position < b.position; });

        for (const auto track : tracks)
        {
            // Looked up for each track, as one may have a curve already and another none: the
            // points are drawn into an existing envelope, or become a new one.
            const auto* existing = document.getState()->automation.find (track, parameter);
            document.setEnvelope (track, parameter, existing != nullptr ? existing->withDrawn (points) : Envelope (points), run.text);
        }
        return true;
    }

    bool scriptdetail::clearCurve (const RunnerStep& run)
    {
        // With a slot, the step clears that insert's automation by slot alone. Otherwise the
        // volume or pan envelope of each content track is replaced by an empty one.
        if (run.has ("slot"))
        {
            run.document.removePluginAutomation ((int) run.get ("slot") - 1, run.text);
            return true;
        }
        const auto parameter = run.textOf ("param") == "pan" ? panParam : volumeParam;
        for (const auto track : run.contentTracks())
            run.document.setEnvelope (track, parameter, Envelope(), run.text);
        return true;
    }
}
