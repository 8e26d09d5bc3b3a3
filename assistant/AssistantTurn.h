#pragma once

#include "document/Document.h"
#include "document/Progress.h"
#include "script/ScriptStep.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>
#include <memory>
#include <set>

namespace varn
{
    class InsertPlan;
    class PluginHost;
    class ScriptRunner;

    /** One turn of the assistant (or one script run) on a document, with no window: begun on the
        thread that owns the document, which makes the private worker copy; the steps run on the
        worker on any thread; finished on the owning thread, which puts every step back as its
        own undo step, unless the document was edited meanwhile, and keeps what the history does
        not (the mixer, the plug-ins) for the before/after comparison.
    */
    class AssistantTurn
    {
    public:
        /** One step done on the worker, as it is put back into the document. */
        struct Step
        {
            juce::String line;
            std::shared_ptr<const DocumentState> state;
            juce::Range<juce::int64> selection;
            std::set<int> tracks, channels;
            std::map<int, TrackControls> mix;
            std::shared_ptr<const InsertPlan> inserts;
            bool changed = false;   // the line changed the document's state (not only what is selected)
            bool saved = false;     // the line saved the document
        };

        /** The worker's step as it now stands, after a line that began from `before`. */
        static Step recordStep (Document& worker, const juce::String& line, const std::shared_ptr<const DocumentState>& before,
                                bool saved);

        //==============================================================================
        /** Makes the worker copy; on the thread that owns the document. */
        explicit AssistantTurn (const Document& document);

        /** The private copy the steps run on (null once a step closed it). */
        std::unique_ptr<Document>& getWorker() noexcept             { return worker; }

        /** Runs the steps in order on the worker, stopping at the first that fails (its line and
            reason in getMessage(), the runner's reason in getFailure()). Any thread. */
        void runSteps (const ScriptRunner& runner, const std::vector<ScriptStep>& steps, const ProgressCallback& progress,
                       const std::function<void (const juce::String&)>& status);

        const std::vector<Step>& getSteps() const noexcept          { return steps; }
        const juce::String& getMessage() const noexcept             { return message; }
        const juce::String& getFailure() const noexcept             { return failure; }
        bool closedTheDocument() const noexcept                     { return closed; }

        //==============================================================================
        /** Whether the document is still as it was when the turn began, by the rule every
            commit keeps; when it is not, error holds the commit's refusal. */
        bool isUnchanged (const Document& document, juce::String& error) const;

        /** Puts the steps into the document, each as the undo step its line names, and the
            worker's file names and saved state after them (true when the last step saved).
            The answer lines, "Not done: ..." after them when a step failed; plug-ins that
            didn't load in pluginErrors. Nothing when the document was edited meanwhile, with
            the commit's refusal in refusal. On the owning thread. */
        struct Finished
        {
            bool applied = false;
            juce::String refusal;
            bool saved = false;
            juce::StringArray lines;
            juce::StringArray pluginErrors;
        };
        Finished finish (Document& document, const PluginHost* host);

        /** Puts the steps into the document (one undo step each that changed something); the
            plug-ins that didn't load. */
        static juce::StringArray putSteps (Document& document, const std::vector<Step>& steps, const PluginHost* host);

        //==============================================================================
        /** The before and after of the turn, for switching between them: the history positions,
            and both sides of what the history does not hold (the mixer, the insert plug-ins). */
        struct Comparison
        {
            int positionBefore = 0;
            int positionAfter = 0;
            std::map<int, TrackControls> mixerBefore, mixerAfter;
            std::array<bool, 8> slotChanged {};
            /** For a changed slot, the plug-in of the side not in the chain now, and its bypass. */
            std::array<std::unique_ptr<juce::AudioPluginInstance>, 8> storedPlugin;
            std::array<bool, 8> storedBypass {};
            bool showingBefore = false;
            bool switching = false;

            int shownPosition() const noexcept     { return showingBefore ? positionBefore : positionAfter; }

            /** Before the steps go in: the plug-ins the steps will replace (after is the last
                step's insert plan, or null) are taken out of the chain and kept. */
            static std::unique_ptr<Comparison> begin (Document& document, const InsertPlan* after);
            /** After the steps went in; false when the turn changed nothing to compare. */
            bool finish (Document& document);
            /** Shows one side; false when the history no longer reaches it. */
            bool show (Document& document, bool before);
        };

        /** The inserts of the last step that has a plan, or null. */
        static const InsertPlan* lastInserts (const std::vector<Step>& steps);

    private:
        std::unique_ptr<Document> worker;
        const std::shared_ptr<const DocumentState> snapshot;
        std::vector<Step> steps;
        juce::String message, failure;
        bool closed = false;

        JUCE_DECLARE_NON_COPYABLE (AssistantTurn)
    };
}
