/*
 * Deletes and combines tracks, and converts the document between mono and stereo. Deletion goes
 * straight to the document, while combining and converting take a snapshot of the mixer, stop
 * playback and pass a change to runOperation. convertChannelCount only decides whether to ask a
 * question first; runChannelConversion does the work in both cases.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Mix.h"
#include "audio/Transport.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"
#include "operations/TrackChanges.h"
#include "controls/dialogs/ProcessDialog.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Weak = juce::Component::SafePointer<DocumentEditor>;

        /** The question Convert to Mono asks of a stereo document without tracks. */
        ProcessInfo monoDescription()
        {
            // The mix must stay first: the caller subtracts 1 from the index to get the channel to
            // keep, and the mix becomes -1.
            auto info = ProcessInfo::builtIn ("MONO", tr ("Convert to Mono"), "Convert");
            auto source = ParameterSpec::choice ("source", tr ("Mono from"),
                                                 { tr ("Mix of Both Channels"), tr ("Left Channel"), tr ("Right Channel") });
            source.minimum = 0.0;
            source.maximum = 2.0;
            source.step = 1.0;
            info.parameters = { source };
            return info;
        }
    }

    void DocumentTools::deleteSelectedTracks()
    {
        auto ids = document->getSelectedTracks();
        // Id 0 is never passed to removeTracks, even when it is among the selected ones. ids is a
        // copy, so the selection itself isn't changed here.
        ids.erase (0);
        document->removeTracks (ids);
    }

    void DocumentTools::combineTracks()
    {
        const auto mixer = document->getMixer()->snapshot();
        const auto sources = document->getTracksToCombine();
        // Checked before the transport is stopped, so a request with too little to combine doesn't
        // interrupt playback.
        if (sources.size() < 2)
            return;

        if (auto* transport = context.transport.get())
            transport->stop();
        owner.runOperation (Operations::combineTracks (sources, mixer, context.scratch, tr ("Combine Tracks")));
    }

    void DocumentTools::convertChannelCount (int channels)
    {
        const auto state = document->getState();
        // The question is asked only for stereo to mono without tracks. Other conversions go
        // straight on with -1, which keeps no single channel.
        if (state->audio.getNumChannels() == 2 && channels == 1 && state->tracks.empty())
        {
            const auto info = monoDescription();
            const auto found = context.processSettings.find (info.id);
            const auto initial = found != context.processSettings.end() && ! found->second.isEmpty() ? found->second
                                                                                                     : info.getDefaultParams();
            showProcessDialog (info, initial, [weak = Weak (&owner), id = info.id] (const juce::NamedValueSet& values)
            {
                if (weak == nullptr)
                    return;
                weak->context.processSettings[id] = values;
                // Turns the choice into a channel: 0 becomes -1 for the mix, 1 becomes 0 for left
                // and 2 becomes 1 for right.
                weak->tools.runChannelConversion (1, juce::roundToInt (getParam (values, "source", 0.0)) - 1);
            }, {});
            // The callback does the converting. Without this return, a mix would start before the
            // user had answered.
            return;
        }
        runChannelConversion (channels, -1);
    }

    void DocumentTools::runChannelConversion (int channels, int keep)
    {
        const auto mixer = document->getMixer()->snapshot();
        // Kept in English because it also yields the script line, "convert to mono" for one
        // channel; tr is applied only to the displayed name. The line names no channel, so it is
        // left empty when a single one is kept.
        const juce::String name (channels == 1 ? "Convert to Mono" : "Convert to Stereo");

        if (auto* transport = context.transport.get())
            transport->stop();
        // Only over the state it was made from: an edit made meanwhile is kept.
        owner.runOperation (Operations::convertChannelCount (channels, keep, mixer, context.scratch, tr (name),
                                                       keep < 0 ? name.toLowerCase() : juce::String()));
    }
}
