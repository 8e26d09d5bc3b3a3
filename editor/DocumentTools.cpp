/*
 * Runs processes and plug-ins on a document, with their settings dialogs and live previews. A
 * process confirmed in its dialog and a plug-in applied from its window both end in
 * runProcessInstance, which checks the targets and commits the change. Process previews render in
 * a job, come back to the message thread and play from a separate preview document. A generation
 * counter ties them together: each new preview or stop raises it, and a job that finds another
 * number than its own drops its work. Callbacks hold the editor weakly, since dialogs and jobs can
 * outlast it.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/UsageStats.h"
#include "audio/Transport.h"
#include "document/Diagnostics.h"
#include "document/DocumentEdits.h"
#include "document/Localization.h"
#include "effects/builtins/BuiltInPlugin.h"
#include "plugins/InsertChain.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginProcess.h"
#include "plugins/PluginSettings.h"
#include "operations/ProcessOperation.h"
#include "controls/plugins/PluginProcessWindow.h"
#include "processing/ProcessRegistry.h"
#include "processing/RenderProcess.h"
#include "script/Script.h"
#include "controls/dialogs/Alerts.h"
#include "controls/dialogs/ProcessDialog.h"
#include "controls/dialogs/ProgressRunner.h"
#include "controls/dialogs/TimeForms.h"
#include "controls/SpeedButton.h"

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Weak = juce::Component::SafePointer<DocumentEditor>;

        // Counts only when the statistics object exists and the user's option to send summaries is
        // on.
        void countUse (AppContext& context, const juce::String& name)
        {
            if (context.usageStats != nullptr && context.options.sendUsageSummaries)
                context.usageStats->count (name, 1);
        }

        /** A name that reads back inside a quoted script value. */
        bool quotable (const juce::String& text)
        {
            return ! text.containsAnyOf ("\"\r\n");
        }
    }

    //==============================================================================
    DocumentTools::DocumentTools (DocumentEditor& editor)
        : owner (editor), context (editor.context), document (editor.document), inspector (editor.inspector),
          processing (editor.processing)
    {
    }

    // Takes one of three ways: an id that stands for a plug-in goes to the plug-in window, a
    // process without parameters runs at once, and any other opens its dialog.
    void DocumentTools::runProcess (int index)
    {
        const auto& descriptions = context.processRegistry.getDescriptions();
        // With 5 descriptions, 0 to 4 pass, while -1 and 5 do nothing.
        if (! juce::isPositiveAndBelow (index, (int) descriptions.size()))
            return;
        // A copy, because the OK callback keeps it for longer than this call.
        const auto info = descriptions[(size_t) index];
        const auto id = info.id;

        if (const auto plugin = Operations::pluginFor (id); plugin.isNotEmpty())
        {
            applyPlugin (BuiltInPlugin::describe (plugin));
            return;
        }

        juce::String problemTitle, problem;
        // A null process with an empty problem text ends the command silently; only a text brings
        // up an alert.
        const auto process = Operations::createProcess (context.processRegistry, id, context.clipboard, *document,
                                                        context.pluginHost.get(), problemTitle, problem);
        if (process == nullptr)
        {
            if (problem.isNotEmpty())
                showError (problemTitle, problem);
            return;
        }

        if (info.parameters.empty())
        {
            runProcessInstance (process, {}, {}, Script::lineFor (info, {}, context.processRegistry), {});
            return;
        }

        // A remembered set without values is treated like none, and the defaults are used.
        const auto remembered = context.processSettings.find (id);
        const auto initial = remembered != context.processSettings.end() && ! remembered->second.isEmpty()
                                 ? remembered->second : info.getDefaultParams();

        const Weak weak (&owner);
        ProcessPreview hooks;
        // The hook passes the id, not the process made above: previewProcess creates its own
        // instance, so a preview rendering in a job never shares the one that OK will run.
        hooks.play = [weak, id] (const juce::NamedValueSet& values)
        {
            if (weak != nullptr)
                weak->tools.previewProcess (id, values);
        };
        hooks.stop = [weak]
        {
            if (weak != nullptr)
                weak->tools.stopPreview();
        };

        // This process alone gets the button that turns a wanted length into a percentage.
        if (id == "PTDR")
        {
            hooks.askLabel = tr ("Fit to");
            hooks.askButton = tr ("A Length...");
            hooks.ask = [weak] (const juce::NamedValueSet& values, std::function<void (const juce::NamedValueSet&)> apply)
            {
                if (weak == nullptr)
                    return;
                const auto length = weak->document->getSelectionOrAll().getLength();
                const auto rate = weak->document->getState()->audio.getSampleRate();
                // The length is a divisor below, so an empty document or stretch can't be fitted.
                if (length == 0)
                    return;
                // Offers the length that the current percentage would give: 150 percent of 48000
                // samples is 72000.
                const auto percent = getParam (values, "length", 100.0);
                askForDuration (tr ("Fit to a Length"), tr ("New length"), weak->context, rate,
                                (int64) std::llround (percent * (double) length / 100.0),
                                [length, apply] (int64 duration)
                                {
                                    // The same sum backwards, over the length captured when the
                                    // question was asked: 72000 of 48000 gives 150. For that
                                    // stretch, 12000 to 192000 samples stay within the limits of
                                    // 25 and 400 percent.
                                    const auto share = (double) duration * 100.0 / (double) length;
                                    if (share < 25.0 || share > 400.0)
                                    {
                                        showError (tr ("Unable to Fit to That Length"),
                                                   tr ("Change Pitch and Duration makes audio from a quarter as long to four times as long: choose a length in that range."));
                                        return;
                                    }
                                    juce::NamedValueSet fitted;
                                    fitted.set ("length", share);
                                    apply (fitted);
                                },
                                false);
            };
        }

        // Shared because the dialog's hook sets it and the OK callback, a separate closure, reads
        // it later.
        auto suggestionUsed = std::make_shared<bool> (false);
        if (auto* transport = context.transport.get(); id == "PTDR" && transport != nullptr)
        {
            const auto speed = transport->getSpeed();
            const auto pitch = transport->getPitch();
            // Two to the power of -52 is the rounding step of a double at 1, scaled up for larger
            // speeds. A speed that differs from 1 by no more than that counts as normal, and with
            // a pitch of 0 there is nothing to suggest.
            if (std::abs (speed - 1.0) > std::max (1.0, std::abs (speed)) * std::ldexp (1.0, -52) || pitch != 0.0)
            {
                hooks.setLabel = tr ("Transport");
                hooks.setButton = pitch == 0.0 ? tr ("Use {0}", SpeedButton::speedText (speed))
                                                      : tr ("Use {0}, {1}", SpeedButton::speedText (speed), SpeedButton::pitchText (pitch));
                // Faster playback means shorter audio, hence the reciprocal: speed 2 gives a
                // length of 50 percent, speed 0.8 gives 125.
                hooks.setValues.set ("length", 100.0 / speed);
                hooks.setValues.set ("pitch", pitch);
                hooks.onSetAccepted = [suggestionUsed] { *suggestionUsed = true; };
            }
        }

        // Captures the process created before the dialog opened, so OK runs that very instance.
        auto onOK = [weak, id, info, process, suggestionUsed] (const juce::NamedValueSet& values)
        {
            if (weak == nullptr)
                return;
            auto& editor = *weak;
            editor.context.processSettings[id] = values;

            std::function<void()> afterCommit;
            if (auto* transport = editor.context.transport.get(); *suggestionUsed && transport != nullptr)
            {
                // Read now because afterCommit sets the transport back to normal, and the old
                // speed and pitch have to be kept in bakedTransport.
                const auto speed = transport->getSpeed(), pitch = transport->getPitch();
                // Runs only after the commit. Resetting the transport any earlier would lose the
                // user's speed and pitch if the process were refused or failed.
                afterCommit = [weak, speed, pitch]
                {
                    if (weak == nullptr)
                        return;
                    const auto position = weak->document->getHistoryPosition();
                    // Records the history positions on both sides of the commit, 6 and 7 when the
                    // commit made position 7, with the state that now contains the speed and
                    // pitch.
                    weak->bakedTransport = BakedTransport { position - 1, position, weak->document->getState(), speed, pitch, false };
                    // The audio now carries the change itself, so leaving the transport as it was
                    // would apply it twice.
                    if (auto* t = weak->context.transport.get())
                        t->setSpeed (1.0, 0.0);
                    Diagnostics::log ("The transport's speed and pitch made the audio's (history " + juce::String (position)
                                      + "): the transport normal");
                };
            }
            // afterCommit is empty unless the transport's suggestion was taken.
            editor.tools.runProcessInstance (process, values, {}, Script::lineFor (info, values, editor.context.processRegistry),
                                       std::move (afterCommit));
        };

        showProcessDialog (info, initial, std::move (onOK), std::move (hooks));
    }

    void DocumentTools::runProcessInstance (std::shared_ptr<AudioProcess> process, const juce::NamedValueSet& values,
                                             std::optional<ProcessTargets> targets, const juce::String& scriptLine,
                                             std::function<void()> afterCommit)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        if (process == nullptr)
            return;
        const auto title = Operations::titleOf (process->getInfo());
        // Targets passed in win; otherwise they are worked out from the document as it is now.
        if (! targets)
            targets = Operations::targetsOf (*document);
        // A refusal text ends the run before a change is built, so the document stays as it was.
        if (const auto refusal = Operations::checkTargets (*process, *targets); refusal.isNotEmpty())
        {
            showError (tr ("Unable to Complete {0}", tr (title)), refusal);
            return;
        }
        auto change = Operations::processChange (process, values, document->getSelectionOrAll(), *targets, context.scratch, scriptLine);
        change.progressTitle = tr (title) + "...";
        owner.runOperation (std::move (change),
                      [weak = Weak (&owner), title, afterCommit = std::move (afterCommit)]
                      {
                          // Only the count needs the editor here. afterCommit is called either
                          // way, so it has to check its own weak reference, as the one from
                          // runProcess does.
                          if (weak != nullptr)
                              countUse (weak->context, "process: " + title);
                          if (afterCommit != nullptr)
                              afterCommit();
                      },
                      tr ("Unable to Complete {0}", tr (title)));
    }

    //==============================================================================
    void DocumentTools::previewProcess (const juce::String& id, const juce::NamedValueSet& values)
    {
        // The generation goes up before anything else, so an earlier render becomes stale even if
        // this call returns below without starting a new one.
        JUCE_ASSERT_MESSAGE_THREAD
        const auto generation = ++owner.jobFlags->previewGeneration;
        // The job holds this snapshot, so edits made while it renders don't change what it reads.
        const auto snapshot = document->getState();
        const auto rate = snapshot->audio.getSampleRate();
        const auto length = snapshot->audio.getLength();
        const auto selection = document->getSelection();

        std::shared_ptr<AudioProcess> process (context.processRegistry.create (id));
        if (process == nullptr)
            return;
        // As Play does: a device that is not open yet (or came up since) is opened first.
        if (! owner.playback.readyToPlay())
            return;

        const auto tenSeconds = (int64) (rate * 10.0);
        int64 start = 0, end = 0;
        if (! selection.isEmpty())
        {
            start = selection.getStart();
            end = selection.getEnd();
        }
        else
        {
            // Without a selection the preview starts at the insertion point, or at 0 when that
            // lies at or past the end.
            start = selection.getStart() < length ? selection.getStart() : 0;
            // Tests by subtraction, because adding ten seconds to a start near the largest int64
            // would overflow.
            end = start > std::numeric_limits<int64>::max() - tenSeconds ? start : start + tenSeconds;
        }
        start = std::max<int64> (start, 0);
        // Caps the stretch at ten seconds and at the end of the audio. At 48 kHz, a selection from
        // 100000 to 900000 ends at 580000. An empty document gives 0 to 0, which the next test
        // turns away.
        end = std::min (std::max (std::min (end, start + tenSeconds), start), length);
        if (start >= end)
            return;

        // The registry was given only an id, so a process that needs an impulse has to get the
        // clipboard's audio here.
        if (auto* impulse = dynamic_cast<ImpulseProcess*> (process.get()))
            impulse->setImpulse (context.clipboard.audio);

        const Range range (start, end);
        // Copied so that the job can read the generation without touching the editor, which is
        // only reached through weak on the message thread.
        auto flags = owner.jobFlags;
        auto* scratch = &context.scratch;
        owner.previewPool.addJob ([weak = Weak (&owner), flags, generation, process, values, snapshot, range, scratch]
                            (const std::function<bool()>& shouldExit)
        {
            // Skips the render when a newer preview or a stop came while the job was waiting.
            if (generation != flags->previewGeneration.load())
                return;
            juce::String error;
            // The progress callback answers whether the render is still wanted: it turns false
            // once the generation has moved on or the pool asks the job to exit.
            auto rendered = renderProcess (*process, values, snapshot->audio, range, *scratch,
                                           [flags, generation, &shouldExit] (double)
                                           {
                                               return generation == flags->previewGeneration.load() && ! shouldExit();
                                           },
                                           error);
            if (rendered)
                ++flags->previewsRendered;
            // Held by a shared pointer so that the posted callback, which must be copyable, can
            // carry the result without copying the audio list.
            auto result = std::make_shared<std::optional<EditList>> (std::move (rendered));
            juce::MessageManager::callAsync ([weak, flags, generation, result, range]
            {
                // Checked once more, because a stop can arrive between the end of the render and
                // this callback.
                if (weak == nullptr || ! result->has_value() || generation != flags->previewGeneration.load())
                    return;
                auto& editor = *weak;
                auto* transport = editor.context.transport.get();
                int64 position = 0;
                if (transport != nullptr && editor.previewDocument != nullptr)
                {
                    if (transport->getDocument() == editor.previewDocument.get() && transport->isPlaying())
                        position = transport->getPosition();   // the preview plays from 0
                    // Has to come before previewDocument is replaced below, which destroys the
                    // document the transport may still be playing.
                    transport->documentClosing (*editor.previewDocument);
                }
                editor.previewDocument = std::make_unique<Document> (**result, MarkerList());
                const auto n = std::max<int64> (editor.previewDocument->getState()->audio.getLength(), 0);
                // Carries the play position into the new loop, so changing a setting doesn't
                // restart it. With n at 480000, position 500000 wraps to 20000; adding n before
                // the second remainder keeps a negative position in range.
                position = n > 0 ? ((position % n) + n) % n : 0;
                if (transport != nullptr)
                {
                    transport->play (*editor.previewDocument, { 0, n }, true, position, {});
                    // The document's play line, clock and meters follow the preview.
                    transport->showPlayingAs (*editor.document, range);
                }
            });
        });
    }

    void DocumentTools::stopPreview()
    {
        // Raising the generation also cancels a render that has nothing playing yet, which is why
        // it comes before the early return.
        JUCE_ASSERT_MESSAGE_THREAD
        ++owner.jobFlags->previewGeneration;
        if (owner.previewDocument == nullptr)
            return;
        // The transport lets go of the preview document before it is destroyed.
        if (auto* transport = context.transport.get())
            transport->documentClosing (*owner.previewDocument);
        owner.previewDocument.reset();
    }

    //==============================================================================
    void DocumentTools::applyPlugin (const juce::PluginDescription& description)
    {
        // Closes an open plug-in window first, so that two never edit this document side by side.
        JUCE_ASSERT_MESSAGE_THREAD
        owner.pluginWindow.reset();

        const Weak weak (&owner);
        // The settings last applied with this plug-in come back with it, as a process's do.
        const auto settingsKey = "plug-in " + description.createIdentifierString();
        // Shared by both ways of getting an instance: built-in ones arrive at once, others from an
        // asynchronous load, by which time the editor may be gone.
        auto open = [weak, settingsKey] (std::unique_ptr<juce::AudioPluginInstance> instance)
        {
            if (weak == nullptr || instance == nullptr)
                return;
            const auto remembered = weak->context.processSettings.find (settingsKey);
            if (remembered != weak->context.processSettings.end())
            {
                juce::MemoryBlock state;
                // A stored state that doesn't decode, or decodes to nothing, is skipped and the
                // plug-in keeps the settings it was created with.
                if (state.fromBase64Encoding (remembered->second["state"].toString()) && state.getSize() > 0)
                    instance->setStateInformation (state.getData(), (int) state.getSize());
            }
            PluginProcessWindow::Callbacks callbacks;
            // Unlike a process preview, this renders nothing: the live plug-in is put into the
            // document's insert chain and the document itself plays, so turning a knob is heard
            // directly.
            callbacks.preview = [weak] (juce::AudioPluginInstance& plugin, bool on)
            {
                if (weak == nullptr)
                    return;
                auto& editor = *weak;
                auto chain = InsertChain::of (*editor.document);
                auto* transport = editor.context.transport.get();
                if (on)
                {
                    // Set before playback starts, so the plug-in is part of the sound from the
                    // first block.
                    if (chain != nullptr)
                        chain->setPreview (&plugin);
                    const auto range = editor.document->getSelectionOrAll();
                    if (transport != nullptr && editor.playback.readyToPlay())
                        transport->play (*editor.document, range, true, range.getStart(), {});
                }
                else
                {
                    // Stops the transport only when it is on this document, leaving another
                    // document's playback alone.
                    if (transport != nullptr && transport->getDocument() == editor.document.get())
                        transport->stop();
                    // The chain was given a plain pointer to the window's plug-in, so it has to be
                    // cleared before that plug-in goes away.
                    if (chain != nullptr)
                        chain->setPreview (nullptr);
                }
            };
            callbacks.apply = [weak, settingsKey] (std::unique_ptr<juce::AudioPluginInstance> plugin)
            {
                if (weak == nullptr || plugin == nullptr)
                    return;
                auto& editor = *weak;
                juce::MemoryBlock state;
                // State, name and changed parameters are all read before the instance is moved
                // into the process at the end of this callback.
                plugin->getStateInformation (state);
                juce::NamedValueSet remembered;
                remembered.set ("state", state.toBase64Encoding());
                editor.context.processSettings[settingsKey] = remembered;
                const auto name = plugin->getName();
                countUse (editor.context, "plug-in applied: " + name + " (" + plugin->getPluginDescription().pluginFormatName + ")");

                // A name with a quote mark or a line break would read back as another line,
                // so such a run records no line.
                auto line = "plug-in " + scriptdetail::quoted (name);
                bool recordable = quotable (name);
                for (const auto& [parameter, value] : PluginSettings::getChanged (*plugin))
                {
                    // Once false it stays false, so a single unquotable name drops the whole line.
                    // The value is written without quotes, so only line breaks matter there.
                    recordable = recordable && quotable (parameter) && ! value.containsAnyOf ("\r\n");
                    line << ", " << scriptdetail::quoted (parameter) << " " << value;
                }
                const auto canonical = recordable ? Script::canonicalLine (line, editor.context.processRegistry) : juce::String();

                // No values are passed, as the settings live in the instance itself, and no
                // targets, so the document's current ones apply.
                editor.tools.runProcessInstance (Operations::pluginProcess (std::move (plugin), *editor.document, editor.context.pluginHost.get()),
                                           {}, {}, canonical, {});
            };
            callbacks.closed = [weak]
            {
                if (weak != nullptr)
                    weak->pluginWindow.reset();
            };
            // The editor's own listener is handed over so that its shortcuts can work while the
            // plug-in window has the focus.
            callbacks.keyListener = weak->shortcutForwarder.get();
            weak->pluginWindow = std::make_unique<PluginProcessWindow> (std::move (instance), std::move (callbacks));
        };

        // Built-in effects are created directly and need no format manager; a null instance is
        // dropped by open.
        if (description.pluginFormatName == "Varn")
        {
            open (BuiltInPlugin::create (description.name));
            return;
        }

        // The device's rate wins over the document's when a device is open, since the preview
        // plays through it.
        double rate = document->getState()->audio.getSampleRate();
        if (auto* device = context.deviceManager.getCurrentAudioDevice())
            rate = device->getCurrentSampleRate();
        const auto name = description.name;
        // The load finishes after this method has returned, so the callback takes copies of open
        // and the name and not the description reference. 4096 is the initial block size in
        // samples.
        context.formatManager.createPluginInstanceAsync (
            description, rate, 4096,
            [open, name] (std::unique_ptr<juce::AudioPluginInstance> instance, const juce::String& error)
            {
                if (instance == nullptr)
                {
                    showError (tr ("Unable to Load Plug-In"), tr ("Varn couldn't load \"{0}\".\n\n{1}", name, error));
                    return;
                }
                open (std::move (instance));
            });
    }
}
