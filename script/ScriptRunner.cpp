#include "script/ScriptRunner.h"

#include "document/Clip.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "operations/ProcessOperation.h"
#include "plugins/PluginSettings.h"
#include "processing/ProcessRegistry.h"
#include "script/OperationSteps.h"
#include "script/Script.h"
#include "script/ScriptRunnerSteps.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;

        std::optional<int64> timeOf (const ScriptStep& step, const char* name, double rate, int64 length)
        {
            return Script::parseTime (step.params[name].toString(), rate, length);
        }

        bool commitMarkers (Document& document, MarkerList markers, const juce::String& name)
        {
            auto state = *document.getState();
            state.markers = std::move (markers);
            document.perform (name, std::move (state), document.getSelection());
            return true;
        }

        bool regionsFromMarkers (Document& document, juce::String& error)
        {
            const auto state = document.getState();
            auto markers = state->markers;
            if (markers.markers.empty())
            {
                error = TRANS ("There are no markers to make regions from.");
                return false;
            }
            markers.sortMarkers();
            const auto length = state->audio.getLength();
            const auto old = markers.markers;
            for (size_t i = 0; i < old.size(); ++i)
            {
                const auto end = i + 1 < old.size() ? old[i + 1].position : length;
                const Range range (old[i].position, std::max (old[i].position, end));
                if (! range.isEmpty())
                    markers.addRegion (range, old[i].name.isNotEmpty() ? old[i].name
                                                                       : TRANS ("Region") + " " + juce::String ((int) i + 1));
            }
            for (const auto& m : old)
                markers.removeMarker (m.id);
            return commitMarkers (document, std::move (markers), TRANS ("Regions from Markers"));
        }

        bool deleteExceptAudio (Document& document, juce::String& error)
        {
            auto markers = document.getState()->markers;
            const auto selection = document.getSelection();
            if (markers.removeAllIn (selection) == 0)
            {
                error = selection.isEmpty() ? TRANS ("There are no markers, regions or loop to delete.")
                                            : TRANS ("There are no markers, regions or loop in the selection to delete.");
                return false;
            }
            return commitMarkers (document, std::move (markers), TRANS ("Delete Except Audio"));
        }

        /** A "plug-in" step: one of Varn's own plug-ins with the step's settings. */
        std::shared_ptr<AudioProcess> pluginOf (const Document& document, const ScriptStep& step,
                                                const ScriptRunner::Environment& environment, juce::String& error)
        {
            const auto name = step.params["name"].toString();
            auto plugin = BuiltInPlugin::create (name);
            if (plugin == nullptr)
            {
                error = tr ("Scripts run only Varn's own plug-ins: \"{0}\" isn't one.", name);
                return {};
            }
            if (const auto* settings = step.params["settings"].getArray())
                for (const auto& setting : *settings)
                    if (! PluginSettings::set (*plugin, setting["setting"].toString(), setting["value"].toString(), error))
                        return {};
            return Operations::pluginProcess (std::move (plugin), document, environment.pluginHost);
        }

        /** A "process", "normalize" or "plug-in" step; null with error empty for another step. */
        std::shared_ptr<AudioProcess> processOf (const Document& document, const ScriptStep& step,
                                                 const ScriptRunner::Environment& environment, juce::NamedValueSet& values,
                                                 juce::String& error)
        {
            if (step.action == "plug-in")
                return pluginOf (document, step, environment, error);
            const auto& registry = *environment.processes;
            juce::String id;
            if (const auto form = Script::getForm (step, registry))
            {
                id = form->info.id;
                values = form->fromStep (step);
            }
            else
            {
                for (const auto& info : registry.getDescriptions())
                    if (scriptdetail::processName (info) == step.params["process"].toString())
                    {
                        id = info.id;
                        break;
                    }
            }
            if (id.isEmpty())
                return {};
            juce::String title;
            return Operations::createProcess (registry, id, *environment.clipboard, document,
                                              environment.pluginHost, title, error);
        }
    }

    ScriptRunner::ScriptRunner (Environment e)
        : environment (e)
    {
        jassert (environment.processes != nullptr && environment.scratch != nullptr && environment.clipboard != nullptr);
    }

    bool ScriptRunner::run (Document& document, const ScriptStep& step, const ProgressCallback& progress, juce::String& error) const
    {
        error.clear();
        const auto text = step.toText();
        const Document::ScopedScriptLine line (document, text);
        const auto state = document.getState();
        const auto rate = state->audio.getSampleRate();
        const auto length = state->audio.getLength();
        const auto selection = document.getSelection();
        const auto& action = step.action;

        if (scriptdetail::isRunnerStep (step))
            return scriptdetail::runRunnerStep (document, step, environment, text, progress, error);
        if (scriptdetail::isOperationStep (step))
            return scriptdetail::runOperationStep (document, step, text, progress, error);
        if (action == "process" || action == "normalize" || action == "plug-in")
        {
            juce::NamedValueSet values;
            const auto process = processOf (document, step, environment, values, error);
            if (process == nullptr)
            {
                if (error.isEmpty())
                    error = TRANS ("Varn doesn't know how to {0}.").replace ("{0}", "\"" + text + "\"");
                return false;
            }
            return Operations::applyProcess (document, *process, values, {}, *environment.scratch, text, progress, error);
        }
        if (action == "delete except audio")
            return deleteExceptAudio (document, error);
        if (action == "regions from markers")
            return regionsFromMarkers (document, error);

        if (action == "loop" || action == "region")
        {
            auto range = selection;
            if (step.params.contains ("from"))
            {
                const auto from = timeOf (step, "from", rate, length);
                const auto to = timeOf (step, "to", rate, length);
                if (! from || ! to || *to < *from)
                {
                    error = TRANS ("The range's end lies before its start.");
                    return false;
                }
                range = { std::min (*from, length), std::min (*to, length) };
            }
            if (range.isEmpty())
            {
                error = action == "loop" ? TRANS ("Select the audio to loop first.") : TRANS ("Select the audio of the region first.");
                return false;
            }
            if (action == "loop")
                document.setLoop (Loop { range, Loop::forward }, TRANS ("Loop"));
            else
                document.addRegion (range, {});
            return true;
        }

        if (action == "marker")
        {
            auto at = std::optional<int64> (selection.getStart());
            if (step.params.contains ("time"))
                at = timeOf (step, "time", rate, length);
            if (! at)
            {
                error = TRANS ("That isn't a time.");
                return false;
            }
            document.addMarker (std::min (*at, length), {});
            return true;
        }

        if (action == "insert silence")
        {
            const auto amount = timeOf (step, "length", rate, length);
            if (! amount || *amount <= 0)
            {
                error = TRANS ("That isn't a length.");
                return false;
            }
            document.insertSilence (selection.getStart(), *amount);
            return true;
        }

        if (action == "delete")
            return document.erase (selection, TRANS ("Delete"), error);
        if (action == "silence")
            return document.silence (selection, error);
        if (action == "crop")
        {
            document.crop (selection);
            return true;
        }
        if (action == "undo")
            return document.undo();
        if (action == "redo")
            return document.redo();

        error = TRANS ("Varn doesn't know how to {0}.").replace ("{0}", "\"" + text + "\"");
        return false;
    }
}
