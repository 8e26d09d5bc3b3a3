/*
 * Runs the editor's sample rate changes, peak search, clipboard mix, loop crossfade, silence
 * stripping and click repairs. Commands with a form show it with the values last used, store the
 * accepted ones, and then start the work. Most audio changes go through applyPatches, which
 * computes patches from a snapshot in a progress job and commits them only if the document still
 * holds that snapshot. The processing flag is raised during such work, and other operations hold
 * back while it is set. Completions check a weak pointer first, because the editor may have
 * closed.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"
#include "effects/ClickAndCrackle.h"
#include "effects/ClickRepair.h"
#include "effects/repair/StripSilence.h"
#include "operations/DocumentOperations.h"
#include "processing/AudioTools.h"
#include "script/Script.h"
#include "ui/dialogs/Alerts.h"
#include "ui/dialogs/ProcessDialog.h"
#include "ui/dialogs/ProgressRunner.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Weak = juce::Component::SafePointer<DocumentEditor>;

        // The values last accepted for this form, or its defaults if there are none or the stored
        // set is empty. The settings live in the context, not in the editor, and are keyed by the
        // form's id.
        juce::NamedValueSet initialValues (AppContext& context, const ProcessInfo& form)
        {
            const auto found = context.processSettings.find (form.id);
            return found != context.processSettings.end() && ! found->second.isEmpty() ? found->second : form.getDefaultParams();
        }

        /** One flag per main channel: the chosen ones, all without a choice, none for a track's. */
        std::vector<bool> channelMask (const Document& document)
        {
            const auto channels = document.getState()->audio.getNumChannels();
            const auto& chosen = document.getSelectedChannels();
            // Starts all true without a choice and all false with one, so the loop below only has
            // to switch channels on. With two channels and channel 1 chosen, the mask is false,
            // true. Chosen numbers outside the audio are skipped.
            std::vector<bool> mask ((size_t) std::max (channels, 0), chosen.empty());
            if (! chosen.empty() && document.getChannelSource() == 0)
                for (auto c : chosen)
                    if (juce::isPositiveAndBelow (c, channels))
                        mask[(size_t) c] = true;
            return mask;
        }
    }

    //==============================================================================
    void DocumentEditor::changeSampleRate (bool convert)
    {
        // Taken as a copy, because the default rate is changed below and the registered form must
        // stay as it is.
        auto form = Script::getCommandForm (convert ? "convert sample rate" : "modify sample rate").info;
        const auto rate = document->getState()->audio.getSampleRate();
        const auto& rates = scriptdetail::getStandardRates();
        // Suggests a rate that differs from the current one: 44100 for a document at 48000, and
        // 48000 for any other. The parameter holds an index into the list of rates, not the rate.
        // Values remembered from an earlier use take precedence over this default.
        if (! form.parameters.empty())
            form.parameters[0].defaultValue = rates.indexOf (juce::roundToInt (rate) == 48000 ? "44100" : "48000");

        showProcessDialog (form, initialValues (context, form), [weak = Weak (this), form, convert] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.id] = values;
            const auto& list = scriptdetail::getStandardRates();
            // The index is rounded and held to the list, so a stored value that is out of range
            // picks the first or last rate instead of reading outside it.
            const auto newRate = list[juce::jlimit (0, list.size() - 1, juce::roundToInt (getParam (values, "rate", 0.0)))].getDoubleValue();
            const auto oldRate = editor.document->getState()->audio.getSampleRate();
            // Ends here when the rate wouldn't change. The tolerance is relative and tiny, about
            // 0.00000000001 Hz at 44100, so it absorbs no more than floating-point rounding and
            // real differences pass.
            if (newRate <= 0.0 || std::abs (newRate - oldRate) <= std::max (1.0, oldRate) * std::ldexp (1.0, -52))
                return;
            const auto rateText = juce::String (juce::roundToInt (newRate));

            if (! convert)
            {
                const Document::ScopedScriptLine line (*editor.document, "modify sample rate to " + rateText);
                editor.document->modifySampleRate (newRate);
                return;
            }

            if (auto* transport = editor.context.transport.get())
                transport->stop();
            const auto snapshot = editor.document->getState();
            // Raised before the job starts and lowered in its completion, for success and failure
            // alike. The analysis on open polls this flag and waits, so it doesn't commit in the
            // middle and make this conversion's result outdated.
            editor.processing = true;
            editor.commandStatusChanged();

            auto converted = std::make_shared<std::optional<Operations::ConvertedRate>>();
            auto error = std::make_shared<juce::String>();
            auto* scratch = &editor.context.scratch;
            runWithProgress (
                tr ("Converting Sample Rate..."),
                [snapshot, newRate, converted, error, scratch] (const std::function<bool (double)>& progress)
                {
                    *converted = Operations::convertSampleRate (*snapshot, newRate, *scratch, progress, *error);
                    // False stands for both a cancelled and a failed conversion. The completion
                    // tells them apart by the error text, and shows a message only if there is
                    // one.
                    return converted->has_value();
                },
                [weak = Weak (&editor), snapshot, converted, error, rateText] (bool ok)
                {
                    if (weak == nullptr)
                        return;
                    auto& e = *weak;
                    e.processing = false;
                    // A conversion of a state that has since been replaced is dropped, since
                    // committing it would overwrite the newer edit.
                    if (ok && e.document->getState() == snapshot)
                    {
                        const Document::ScopedScriptLine line (*e.document, "convert sample rate to " + rateText);
                        // The document's length in samples changes with its rate, so the timeline
                        // is set to show the whole of the new length.
                        if (Operations::commitSampleRate (*e.document, **converted, tr ("Convert Sample Rate")))
                            e.timeline.showRange ({ 0, std::max<int64> (e.document->getState()->audio.getLength(), 0) });
                    }
                    else if (! ok && error->isNotEmpty())
                        showError (tr ("Unable to Convert Sample Rate"), *error);
                    e.commandStatusChanged();
                });
        }, {});
    }

    void DocumentEditor::findPeak()
    {
        const auto range = document->getSelectionOrAll();
        // Remembered before the search, because the completion sets the selection to the peak and
        // could no longer tell which range was measured.
        const bool wholeDocument = document->getSelection().isEmpty();
        const auto snapshot = document->getState();
        auto peak = std::make_shared<std::optional<AudioTools::PeakInfo>>();

        runWithProgress (
            tr ("Finding the Peak..."),
            [snapshot, range, peak] (const std::function<bool (double)>& progress)
            {
                *peak = AudioTools::findPeak (snapshot->audio, range, progress);
                return peak->has_value();
            },
            [weak = Weak (this), snapshot, peak, wholeDocument] (bool ok)
            {
                if (weak == nullptr || ! ok || ! peak->has_value())
                    return;
                auto& editor = *weak;
                const auto& found = **peak;
                const auto position = found.samplePosition;
                // An empty selection at the peak puts the cursor there without selecting any
                // audio.
                editor.document->setSelection ({ position, position });
                editor.goTo (position);

                const auto magnitude = std::abs ((double) found.sampleValue);
                const auto time = TimeFormat::toString (position, snapshot->audio.getSampleRate(), editor.context.timeUnit);
                const auto value = juce::String ((double) found.sampleValue, 4);
                const auto percent = juce::String (magnitude * 100.0, 1);
                // The sign is kept in the value but dropped for the level: a sample of -0.5 reads
                // as -0.5000, 50.0% and -6.02 dBFS. Silence has no logarithm, so zero gives -144
                // directly, and quieter levels are held to that floor.
                const auto dbfs = juce::String (magnitude > 0.0 ? std::max (-144.0, 20.0 * std::log10 (magnitude)) : -144.0, 2);
                auto message = snapshot->audio.getNumChannels() < 2
                                   ? tr ("The loudest sample is at {0}: {1} ({2}% of full scale, {3} dBFS).", time, value, percent, dbfs)
                                   : tr ("The loudest sample is at {0}, in {1}: {2} ({3}% of full scale, {4} dBFS).", time,
                                         snapshot->getChannelName (found.channel), value, percent, dbfs);
                const auto rms = juce::String ((double) found.rmsDecibels, 2);
                message << "\n\n" << (wholeDocument ? tr ("The RMS level of the document is {0} dB.", rms)
                                                    : tr ("The RMS level of the selection is {0} dB.", rms));
                showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (tr ("Find Peak")).withMessage (message).withButton (tr ("OK")),
                           [] (int) {});
            });
    }

    //==============================================================================
    void DocumentEditor::mixClipboard()
    {
        const auto& form = Script::getCommandForm ("mix");
        showProcessDialog (form.info, initialValues (context, form.info), [weak = Weak (this), form] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.info.id] = values;
            const auto gain = (float) (getParam (values, "amount", 50.0) / 100.0);
            // The position and the clipboard's audio are read when the dialog is accepted, not
            // when it opens, so the mix uses what is current then.
            const auto position = editor.document->getSelection().getStart();
            const auto clip = editor.context.clipboard.audio;
            auto* scratch = &editor.context.scratch;
            editor.applyPatches ([position, clip, gain, scratch] (const DocumentState& snapshot, juce::String& error)
                                     -> std::optional<std::vector<AudioPatch>>
                                 {
                                     // A single patch is wrapped in a list because applyPatches
                                     // works with lists. When none could be made, the empty
                                     // optional makes the job fail, and the error text filled in
                                     // here is shown.
                                     if (auto patch = AudioTools::mix (snapshot.audio, position, clip, gain, *scratch, error))
                                         return std::vector<AudioPatch> { *patch };
                                     return {};
                                 },
                                 tr ("Mix"), form.toLine (values));
        }, {});
    }

    void DocumentEditor::crossfadeLoop()
    {
        const auto& loop = document->getState()->markers.loop;
        if (! loop)
            return;
        // The loop's range is copied before the dialog opens, so the crossfade works on the loop
        // as it was when the command was chosen.
        const auto range = loop->range;
        const auto& form = Script::getCommandForm ("crossfade loop");
        showProcessDialog (form.info, initialValues (context, form.info), [weak = Weak (this), form, range] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.info.id] = values;
            AudioTools::LoopCrossfade settings;
            settings.lengthMs = getParam (values, "length", 50.0);
            const auto where = juce::roundToInt (getParam (values, "where", 0.0));
            // The two tests turn one choice into two switches: 0 fades only the end into the
            // start, 1 only the start from the end, and 2 does both.
            settings.endIntoStart = where != 1;
            settings.startFromEnd = where != 0;
            settings.equalPower = juce::roundToInt (getParam (values, "shape", 0.0)) == 1;
            auto* scratch = &editor.context.scratch;
            editor.applyPatches ([range, settings, scratch] (const DocumentState& snapshot, juce::String& error)
                                 {
                                     return AudioTools::crossfadeLoop (snapshot.audio, range, settings, *scratch, error);
                                 },
                                 tr ("Crossfade Loop"), form.toLine (values));
        }, {});
    }

    void DocumentEditor::stripSilence()
    {
        const auto& form = Script::getCommandForm ("strip silence");
        showProcessDialog (form.info, initialValues (context, form.info), [weak = Weak (this), form] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.info.id] = values;
            StripSilence::Settings settings;
            settings.threshold = (float) getParam (values, "threshold", -50.0);
            settings.shortestMs = getParam (values, "minimum", 500.0);
            settings.keepMs = getParam (values, "keep", 100.0);
            const auto range = editor.document->getSelectionOrAll();
            const auto snapshot = editor.document->getState();
            const auto line = form.toLine (values);
            auto ranges = std::make_shared<std::vector<Range>>();

            runWithProgress (
                tr ("Finding Silence..."),
                [snapshot, range, settings, ranges] (const std::function<bool (double)>& progress)
                {
                    *ranges = StripSilence::find (snapshot->audio, range, settings, progress);
                    // Returns true even when no silence was found, so that the completion can say
                    // so. A cancelled search arrives as false and ends quietly.
                    return true;
                },
                [weak = Weak (&editor), snapshot, ranges, line] (bool ok)
                {
                    // The ranges are positions in the snapshot. In a document changed since then
                    // they would point at other audio and erase the wrong parts, so the result is
                    // dropped.
                    if (weak == nullptr || ! ok || weak->document->getState() != snapshot)
                        return;
                    auto& e = *weak;
                    const Document::ScopedScriptLine scoped (*e.document, line);
                    if (ranges->empty())
                    {
                        showError (tr ("Nothing to Strip"), tr ("There's no silence long enough. Try a higher threshold, or a shorter silence."));
                        return;
                    }
                    juce::String error;
                    // All ranges are erased in one call, so none of them has to be shifted for
                    // audio removed before it.
                    if (! e.document->eraseRanges (*ranges, tr ("Strip Silence"), error) && error.isNotEmpty())
                        showError (tr ("Unable to {0}", tr ("Strip Silence")), error);
                });
        }, {});
    }

    //==============================================================================
    void DocumentEditor::applyPatches (PatchProducer producer, const juce::String& name, const juce::String& scriptLine)
    {
        // Shared path for repairs that replace stretches of audio. The producer runs in the
        // progress job and must work from the snapshot it is given and its own captures, not from
        // the editor. It returns patches, or nothing together with an error text; nothing without
        // a text ends silently. The command name serves as the progress title, the name of the
        // edit and part of the error message.
        JUCE_ASSERT_MESSAGE_THREAD
        if (auto* transport = context.transport.get())
            transport->stop();
        const auto snapshot = document->getState();
        auto patches = std::make_shared<std::vector<AudioPatch>>();
        auto error = std::make_shared<juce::String>();
        const auto line = Script::canonicalLine (scriptLine, context.processRegistry);
        // Set here and cleared in the completion whether or not patches were made. If the editor
        // has closed by then, there is no flag left to clear.
        processing = true;

        runWithProgress (
            name + "...",
            [producer = std::move (producer), snapshot, patches, error] (const std::function<bool (double)>&)
            {
                auto made = producer (*snapshot, *error);
                if (! made)
                    return false;
                *patches = std::move (*made);
                return true;
            },
            [weak = Weak (this), snapshot, patches, error, line, name] (bool ok)
            {
                if (weak == nullptr)
                    return;
                auto& editor = *weak;
                editor.processing = false;
                {
                    const Document::ScopedScriptLine scoped (*editor.document, line);
                    // Patches refer to positions in the snapshot, so they are applied only to that
                    // same state. If the document has moved on, they are dropped without a
                    // message.
                    if (ok && editor.document->getState() == snapshot)
                        editor.document->patchAudio (*patches, name);
                    else if (! ok && error->isNotEmpty())
                        showError (tr ("Unable to {0}", name), *error);
                }
                editor.commandStatusChanged();
            });
    }

    // Picks one of three repairs by the length of the selection. Up to 20 ms, or when a single
    // repair is asked for, the selection itself is taken as the click. Up to 250 ms, clicks are
    // searched for inside it. Anything longer, or no selection at all, opens the form. At 48000 Hz
    // the limits are 960 and 12000 samples, both inclusive.
    void DocumentEditor::repairClicks (bool single)
    {
        const auto selection = document->getSelection();
        const auto start = selection.getStart(), end = selection.getEnd();
        const auto length = end - start;
        const auto rate = document->getState()->audio.getSampleRate();
        const auto mask = channelMask (*document);
        const bool channelsChosen = ! document->getSelectedChannels().empty();
        auto* scratch = &context.scratch;

        if (single || (length > 0 && (double) length <= 0.02 * rate))
        {
            // The bounds and the mask are captured by value, because the repair runs later in the
            // job, when the selection may already be different. The script command names no
            // channels, so it is passed only when none were chosen.
            applyPatches ([start, end, mask, scratch] (const DocumentState& snapshot, juce::String& error)
                          {
                              const ClickRepair::Click click { { start, end }, mask };
                              return ClickRepair::repair (snapshot.audio, { click }, *scratch, {}, error);
                          },
                          tr ("Repair Click"), channelsChosen ? juce::String() : juce::String ("repair click"));
            return;
        }

        if (length > 0 && (double) length <= 0.25 * rate)
        {
            applyPatches ([start, end, mask, scratch] (const DocumentState& snapshot, juce::String& error)
                              -> std::optional<std::vector<AudioPatch>>
                          {
                              auto patches = ClickAndCrackle::repairSelected (snapshot.audio, { start, end }, mask, *scratch, {}, error);
                              // A search that finds nothing succeeds with an empty list. Turning
                              // that into a failure with a text makes applyPatches tell the user,
                              // where it would otherwise commit an edit that changes nothing.
                              if (patches && patches->empty())
                              {
                                  error = tr ("Varn didn't find a click in the selection. Select just the click (20 ms or less) to have it rebuilt as it is.");
                                  return {};
                              }
                              return patches;
                          },
                          tr ("Repair Clicks"), channelsChosen ? juce::String() : juce::String ("repair clicks"));
            return;
        }

        const auto& form = Script::getCommandForm ("repair clicks");
        showProcessDialog (form.info, initialValues (context, form.info), [weak = Weak (this), form] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[form.info.id] = values;
            const auto line = editor.document->getSelectedChannels().empty() ? form.toLine (values) : juce::String();
            const auto amount = (float) (getParam (values, "amount", 25.0) / 100.0);
            // The range and the mask are read again on accepting the dialog. The ones taken at the
            // top of the method belong to the moment the command was chosen and aren't used here.
            const auto range = editor.document->getSelectionOrAll();
            const auto mask = channelMask (*editor.document);
            auto* scratch = &editor.context.scratch;
            editor.applyPatches ([range, amount, mask, scratch] (const DocumentState& snapshot, juce::String& error)
                                     -> std::optional<std::vector<AudioPatch>>
                                 {
                                     auto patches = ClickAndCrackle::repair (snapshot.audio, range, amount, mask, *scratch, {}, error);
                                     if (patches && patches->empty())
                                     {
                                         error = tr ("Varn didn't find any clicks. To find quieter ones, turn the amount up; to repair one you can see, select it and choose Repair Click.");
                                         return {};
                                     }
                                     return patches;
                                 },
                                 tr ("Repair Clicks"), line);
        }, {});
    }

    // Repairs the click nearest to a point in one channel. Unlike the commands above, it searches
    // and patches at once, without a progress job, which the small search window keeps short.
    void DocumentEditor::repairClickAt (int64 position, int channel, double samplesPerPixel)
    {
        const auto& audio = document->getState()->audio;
        const auto length = audio.getLength();
        // Patching while another operation runs would replace the state that operation started
        // from, and its result would then be dropped.
        if (processing || length <= 0)
            return;

        // Reaches three pixels to each side, so the search matches how precisely the user can
        // point, but at least 48 samples. At 100 samples per pixel that is 300 samples; at 0.5 it
        // would be 2, so 48 applies.
        const auto half = std::max<int64> ((int64) std::ceil (3.0 * samplesPerPixel), 48);
        const auto from = std::max<int64> (0, position - half);
        // Cut to the document at both ends. For a position far beyond the end, the outer maximum
        // gives an empty window instead of a reversed one.
        const Range window (from, std::max (from, std::min (position + half, length)));

        ClickRepair::Settings settings;
        settings.sensitivity = 8.0f;
        settings.maxLengthMs = 2.0;
        std::optional<ClickRepair::Click> chosen;
        int64 distance = 0;
        for (const auto& click : ClickRepair::find (audio, window, settings, {}))
        {
            // A click with an empty channel list counts for every channel. Otherwise the
            // pointed-at channel must exist in the list and be marked.
            const bool inChannel = click.channels.empty()
                                   || (juce::isPositiveAndBelow (channel, (int) click.channels.size()) && click.channels[(size_t) channel]);
            if (! inChannel)
                continue;
            const auto middle = click.range.getStart() + click.range.getLength() / 2;
            const auto d = std::abs (middle - position);
            // Distance is measured from the middle of the click. With the point at 1000 and clicks
            // centred on 990 and 1030, the first wins by 10 to 30; on a tie the earlier one found
            // stays.
            if (! chosen || d < distance)
            {
                chosen = click;
                distance = d;
            }
        }

        if (! chosen)
        {
            // With a sample or more to each pixel, the point is too coarse to say what to repair,
            // so the user just hears the alert. Zoomed in further, the window itself is taken as
            // the click; at that zoom it is at most 96 samples long.
            if (samplesPerPixel >= 1.0)
            {
                getLookAndFeel().playAlertSound();
                return;
            }
            chosen = ClickRepair::Click { window, {} };
        }

        const auto channels = audio.getNumChannels();
        // Replaces the channels the search reported with the one pointed at, so a click present in
        // both sides of a stereo file is repaired in one only. A channel number out of range is
        // moved to the nearest existing channel.
        chosen->channels.assign ((size_t) std::max (channels, 0), false);
        if (channels > 0)
            chosen->channels[(size_t) juce::jlimit (0, channels - 1, channel)] = true;

        juce::String error;
        if (auto patches = ClickRepair::repair (audio, { *chosen }, context.scratch, {}, error))
            document->patchAudio (*patches, tr ("Repair Click"));
        else if (error.isNotEmpty())
            showError (tr ("Unable to Repair the Click"), error);
    }
}
