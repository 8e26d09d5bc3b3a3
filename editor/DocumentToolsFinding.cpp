/*
 * Finds sounds or whole tracks in the selection, or in all the audio if nothing is selected, and
 * shows them live while the dialog is open. A background thread measures the audio once, and each
 * change of the dialog's values then searches those measurements again on the message thread.
 * Confirming runs a separate operation with the values as the script line reads them. One flag,
 * tracks, picks between the two searches all the way through.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "processing/repair/FrameLevels.h"
#include "processing/repair/Threshold.h"
#include "processing/repair/TrackFinder.h"
#include "operations/MarkerChanges.h"
#include "script/Script.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProcessDialog.h"
#include "controls/dialogs/ProgressRunner.h"

namespace varn
{
    /** What a finding dialog's live view shares between its hooks, its measuring thread and
        the measurement's delivery. Only the thread's inputs and closed are read off the
        message thread. */
    struct DocumentTools::LiveFind
    {
        // Taken from the document as the dialog opens, so measuring and searching work on the same
        // audio.
        EditList audio;
        Range range;
        // Null until the measurement is delivered. It is set on the message thread, so
        // updateLiveFind can test it without a lock.
        std::shared_ptr<const FrameLevels> levels;
        // Empty until the dialog first describes its values.
        std::optional<juce::NamedValueSet> values;
        std::function<void (const juce::String&)> status;
        // Atomic because the message thread sets it while the measuring thread polls it.
        std::atomic<bool> closed { false };
    };

    void DocumentTools::findSounds (bool tracks)
    {
        const auto& form = Script::getCommandForm (tracks ? "define tracks" : "threshold");
        const auto remembered = context.processSettings.find (form.info.id);
        auto values = remembered != context.processSettings.end() ? remembered->second : form.info.getDefaultParams();
        // A level is suggested from the audio just for the threshold search, and just while no
        // values are remembered, so a level the user confirmed earlier is kept.
        if (! tracks && remembered == context.processSettings.end())
        {
            const auto suggested = Threshold::suggest (document->getState()->audio, document->getSelectionOrAll());
            // For example, -37.3 doubles to -74.6, rounds to -75 and gives -37.5.
            values.set ("level", std::nearbyint ((double) suggested * 2.0) / 2.0);   // to 0.5 dB, ties to even
        }

        showProcessDialog (form.info, values,
                           [weak = juce::WeakReference<DocumentEditor> (&owner), tracks, &form] (const juce::NamedValueSet& confirmed)
                           {
                               if (auto* editor = weak.get())
                                   editor->tools.runFindSounds (tracks, form.toLine (confirmed), confirmed, form.info.id);
                           },
                           liveFind (tracks));
    }

    void DocumentTools::runFindSounds (bool tracks, const juce::String& line, const juce::NamedValueSet& confirmed,
                                        const juce::String& id)
    {
        // Stores what the dialog held, not the read-back values, so the dialog reopens as it was
        // left.
        context.processSettings[id] = confirmed;
        // The values as the line reads back, so that the line replays to the same markers.
        const auto values = Script::readBack (Script::getCommandForm (tracks ? "define tracks" : "threshold"), confirmed,
                                              context.processRegistry);
        owner.runOperation (Operations::findSounds (tracks, values, document->getSelectionOrAll(),
                                              tracks ? TRANS ("Auto Define Tracks") : TRANS ("Threshold"), line),
                      {}, tracks ? TRANS ("Unable to Define Tracks") : TRANS ("Unable to Find Sounds"));
    }

    // Starts the measurement and returns the dialog's hooks. The thread, its delivery and both
    // hooks share ownership of the live data, so it lasts until the last of them lets go, even if
    // the dialog or the editor has gone.
    ProcessPreview DocumentTools::liveFind (bool tracks)
    {
        auto live = std::make_shared<LiveFind>();
        live->audio = document->getState()->audio;
        live->range = document->getSelectionOrAll();
        const juce::WeakReference<DocumentEditor> weak (&owner);

        juce::Thread::launch ([live, weak, tracks]
        {
            // The progress callback turns false once the dialog has closed, which asks the
            // measurement to give up.
            auto levels = std::make_shared<const FrameLevels> (
                FrameLevels::measure (live->audio, live->range, tracks, [live] (double) { return ! live->closed.load(); }));
            // Delivery goes through the message thread, where the other users of levels and values
            // run.
            juce::MessageManager::callAsync ([live, weak, tracks, levels]
            {
                live->levels = levels;
                if (auto* editor = weak.get())
                    editor->tools.updateLiveFind (*live, tracks);
            });
        });

        ProcessPreview hooks;
        hooks.describe = [live, weak, tracks] (const juce::NamedValueSet& values, std::function<void (const juce::String&)> status)
        {
            // Values and levels may arrive in either order. Both paths call updateLiveFind, so
            // whichever comes second brings up the first result.
            live->values = values;
            live->status = std::move (status);
            if (auto* editor = weak.get())
                editor->tools.updateLiveFind (*live, tracks);
        };
        hooks.closed = [live, weak]
        {
            // Set first, so that a measurement delivered later draws nothing. The status function
            // is dropped with it, and the found ranges are cleared from the waveform.
            live->closed = true;
            live->status = nullptr;
            if (auto* editor = weak.get())
                editor->waveform.showFound ({}, true);
        };
        return hooks;
    }

    void DocumentTools::updateLiveFind (LiveFind& live, bool tracks)
    {
        // Nothing to show after closing, or before the dialog has given its first values.
        if (live.closed || ! live.values)
            return;
        if (live.levels == nullptr)
        {
            if (live.status)
                live.status (TRANS ("Measuring the audio..."));
            return;
        }
        const auto& values = *live.values;
        std::vector<Range> ranges;
        auto startsOnly = false;
        if (tracks)
        {
            TrackFinder::Settings settings;
            settings.level = (float) (double) values["level"];
            settings.silenceSeconds = values["silence"];
            settings.shortestSeconds = values["shortest"];
            ranges = TrackFinder::find (*live.levels, live.audio.getSampleRate(), settings);
        }
        else
        {
            Threshold::Settings settings;
            settings.level = (float) (double) values["level"];
            settings.gapMs = values["gap"];
            // Unlike the track search, this one reads the audio as well as the levels.
            ranges = Threshold::find (live.audio, *live.levels, settings);
            // Kind 0 shows just where each sound starts; other kinds show the ranges.
            startsOnly = (int) values["kind"] == 0;
        }
        // Counted before the ranges are moved into the waveform, since the vector can't be relied
        // on afterwards.
        const auto count = (juce::int64) ranges.size();
        owner.waveform.showFound (std::move (ranges), startsOnly);
        if (live.status)
            live.status (count > 0 ? (tracks ? trCount (count, "{0} song found", "{0} songs found")
                                             : trCount (count, "{0} sound found", "{0} sounds found"))
                                   : (tracks ? TRANS ("No songs found") : TRANS ("No sounds found")));
    }
}
