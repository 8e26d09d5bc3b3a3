#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/CommandTable.h"
#include "audio/Transport.h"
#include "document/Snap.h"
#include "editor/ScriptEnvironment.h"
#include "script/Script.h"
#include "script/ScriptRunner.h"
#include "ui/dialogs/Alerts.h"
#include "ui/dialogs/ProgressRunner.h"
#include "ui/dialogs/TimeForms.h"

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        bool isFirstProcess (int id)    { return id >= CommandIds::firstProcess && id < 0x30000; }
    }

    //==============================================================================
    juce::ApplicationCommandTarget* DocumentEditor::getNextCommandTarget()
    {
        return juce::JUCEApplication::getInstance();
    }

    void DocumentEditor::getAllCommands (juce::Array<juce::CommandID>& commands)
    {
        commands.addArray (getDocumentCommands());
        const auto count = (int) context.processRegistry.getDescriptions().size();
        for (int n = 0; n < count; ++n)
            commands.add (CommandIds::firstProcess + n);
    }

    DocumentEditor::CommandContext DocumentEditor::makeCommandContext() const
    {
        CommandContext c;
        c.state = document->getState();
        c.selection = document->getSelection();
        c.length = c.state->audio.getLength();
        c.rate = c.state->audio.getSampleRate();
        c.free = ! processing;
        c.emptySelection = c.selection.isEmpty();
        c.withAudio = c.free && c.length != 0;
        c.withSelection = c.free && ! c.emptySelection;
        c.hasLoop = c.state->markers.loop.has_value();
        c.clipboardAudio = context.clipboard.audio.getLength() != 0;
        c.hasTracks = ! c.state->tracks.empty();
        c.mainTargeted = document->isTrackTargeted (0);
        c.tool = context.options.tool;
        return c;
    }

    void DocumentEditor::getCommandInfo (juce::CommandID id, juce::ApplicationCommandInfo& info)
    {
        if (isFirstProcess (id))
        {
            const auto& descriptions = context.processRegistry.getDescriptions();
            const auto n = (size_t) (id - CommandIds::firstProcess);
            if (n >= descriptions.size())
                return;
            info.setInfo (TRANS (descriptions[n].title), descriptions[n].title, "DSP", 0);
            info.setActive (! processing && document->getState()->audio.getLength() != 0);
            return;
        }

        const auto* row = findCommandRow (id);
        if (row == nullptr)
            return;
        getVarnCommandInfo (id, info);
        const auto c = makeCommandContext();
        if (row->name != nullptr)
            row->name (*this, c, info);
        info.setActive (row->perform != nullptr && (row->enabledWhen != nullptr ? row->enabledWhen (*this, c) : c.free));
    }

    //==============================================================================
    bool DocumentEditor::perform (const InvocationInfo& invocation)
    {
        const auto id = invocation.commandID;
        if (isFirstProcess (id))
        {
            if (id - CommandIds::firstProcess >= (int) context.processRegistry.getDescriptions().size())
                return false;
            runProcess (id - CommandIds::firstProcess);
            return true;
        }
        const auto* row = findCommandRow (id);
        if (row == nullptr)
            return false;
        if (row->perform != nullptr)
            row->perform (*this, makeCommandContext());
        return true;
    }

    //==============================================================================
    void DocumentEditor::setSelectionDialog (int field)
    {
        const auto& audio = document->getState()->audio;
        askForSelection (context, audio.getSampleRate(), audio.getLength(), document->getSelection(),
                         [weak = juce::Component::SafePointer<DocumentEditor> (this)] (Range range)
                         {
                             if (weak == nullptr)
                                 return;
                             weak->document->setSelection (range);
                             weak->timeline.showRange (range.isEmpty() ? Range (range.getStart(), range.getStart() + 1) : range);
                         },
                         (SelectionField) field);
    }

    void DocumentEditor::nudgeLoop (bool forward, bool toZeroCrossing)
    {
        const auto state = document->getState();
        if (! state->markers.loop)
            return;
        auto loop = *state->markers.loop;
        if (const auto range = Snap::nudge (state->audio, loop.range, forward, toZeroCrossing))
        {
            loop.range = *range;
            document->setLoop (loop, forward ? TRANS ("Nudge Loop Forward") : TRANS ("Nudge Loop Backward"));
        }
    }

    bool DocumentEditor::refuseOnSomeChannels (const juce::String& actionName)
    {
        if (document->getSelectedChannels().empty())
            return false;
        const auto* focused = document->getTrackAudio (document->getChannelSource());
        const auto channels = focused != nullptr ? focused->getNumChannels() : document->getState()->audio.getNumChannels();
        showError (TRANS ("Unable to {0}").replace ("{0}", actionName),
                   channels == 2 ? TRANS ("This can't be done to just one side of a stereo document. Make a stereo selection and try again.")
                                 : TRANS ("This can't be done to just some of a document's channels. Select all of them and try again."));
        return true;
    }

    //==============================================================================
    void DocumentEditor::runLine (const juce::String& line)
    {
        juce::String error;
        if (auto step = Script::parseLine (line, context.processRegistry, error))
            runScript ({ *step });
        else
            showError (TRANS ("Unable to Run"), error);
    }

    void DocumentEditor::runScript (std::vector<ScriptStep> steps, bool fromAssistant)
    {
        // The steps run on a private copy, so a long step never holds the message thread and a
        // cancel leaves the document as it was; the result goes in only over the state it began
        // from. A step that opens a file would leave this document: the run stops before it.
        const auto seen = document->getState();
        const auto selection = document->getSelection();
        struct Worker
        {
            std::unique_ptr<Document> document;
            Document::StatePtr state;       // after the last step that left a document
            Range selection;
            bool changed = false;
            juce::String failure;
            size_t failedStep = 0;
        };
        auto worker = std::make_shared<Worker>();
        worker->document = std::make_unique<Document> (DocumentState (*seen));
        worker->document->setSelection (selection);
        auto clipboard = std::make_shared<Clip> (context.clipboard);

        runWithProgress (
            TRANS ("Running..."),
            [worker, steps, clipboard, runner = makeScriptRunner (context, *clipboard)] (const std::function<bool (double)>& progress)
            {
                for (size_t i = 0; i < steps.size() && steps[i].action != "open"; ++i)
                {
                    const auto slice = progressSlice (progress, (double) i / (double) steps.size(), 1.0 / (double) steps.size());
                    worker->failedStep = i;
                    if (! runner.run (worker->document, steps[i], slice, worker->failure))
                        return false;
                    if (worker->document == nullptr)
                        break;
                    worker->state = worker->document->getState();
                    worker->selection = worker->document->getSelection();
                    worker->changed = ! worker->document->getHistory().empty();
                }
                return true;
            },
            [weak = juce::Component::SafePointer<DocumentEditor> (this), worker, steps, seen, fromAssistant] (bool done)
            {
                if (weak == nullptr)
                    return;
                juce::StringArray lines;
                for (const auto& step : steps)
                    lines.add (step.toText());

                if (! done)
                {
                    const auto why = worker->failure.isNotEmpty() ? worker->failure : TRANS ("Stopped.");
                    weak->inspector.setAskResult (TRANS ("Not done: {0}").replace ("{0}", lines[(int) worker->failedStep] + "\n" + why));
                    if (worker->failure.isNotEmpty() && ! fromAssistant)
                        showError (TRANS ("Unable to Run"), worker->failure);
                    return;
                }
                auto& doc = *weak->document;
                if (doc.getState() != seen)
                {
                    weak->inspector.setAskResult (TRANS ("The document was edited while the script ran, so nothing was done."));
                    return;
                }
                weak->inspector.setAskResult (lines.joinIntoString ("\n"));
                if (! worker->changed || worker->state == nullptr)
                    return;

                const auto name = steps.size() == 1 && worker->document != nullptr ? worker->document->getHistory().back().name
                                                                                     : TRANS ("Script");
                const Document::ScopedScriptLine line (doc, lines.joinIntoString ("\n"));
                doc.perform (name, *worker->state, worker->selection);
            });
    }
}
