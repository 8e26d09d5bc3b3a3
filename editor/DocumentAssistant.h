#pragma once

#include "assistant/AssistantReply.h"
#include "assistant/AssistantTurn.h"
#include "assistant/agent/ClaudeAgent.h"
#include "operations/ProcessOperation.h"
#include "views/inspector/Inspector.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <deque>
#include <optional>

namespace varn
{
    class AppContext;
    class BackgroundAnalyser;
    class DocumentEditor;
    class InsertPlan;
    class JobQueue;
    struct ContentAnalysis;

    /** The Processing Assistant and Generate of one document editor: a typed request read as
        script lines, by the rules, by Varn's model or by Claude and carried out; the answer it
        shows; the before/after comparison of its changes; and the generated versions of a
        described sound. It asks, shows and routes: every change goes through the editor's one
        road for a change or the script run.

        Owned by its editor, message thread only. Its jobs hold a weak reference to it and do
        nothing once it is gone.
    */
    class DocumentAssistant
    {
    public:
        using Range = juce::Range<juce::int64>;

        explicit DocumentAssistant (DocumentEditor& editor);

        /** The assistant's running before/after comparison. */
        using Comparison = AssistantTurn::Comparison;

        /** The generated versions. */
        struct Generated
        {
            std::vector<EditList> versions;
            juce::int64 start = 0, end = 0;     // the selection, or the cursor twice, when it started
            int mode = 0;                       // the request's placement
            juce::String prompt;                // the description used
        };

        //==============================================================================
        // Generation and the requests (DocumentAssistant.cpp)

        /** force skips the question whether a description that reads like an edit is one. */
        void generateAudio (const Inspector::GenerateRequest& request, bool force);
        void auditionGenerated (int version);
        void useGenerated (int version);
        /** A typed request for the assistant: script lines run as a script, anything else
            goes to the rules. Ignored while the editor is busy. */
        void applyRequest (const juce::String& request);
        /** The offline road: a description of a new sound is generated, anything else is
            read by the rule interpreter. */
        void applyWithRules (const juce::String& request);
        /** Makes the recipe, with a content analysis when it asks for one, and applies it. */
        void applyInterpretation (const juce::String& request, std::function<EffectRecipe (const ContentAnalysis*)> interpret);
        /** Carries out a parsed reply of a language model. */
        void applyReply (const juce::String& request, const AssistantReply& reply);
        /** What the assistants are told about the document. */
        AssistantContext getAssistantContext() const;
        /** The track names in track order, then the named channels of the main audio. */
        juce::StringArray getPartNames() const;
        /** The local model reads the request on a job thread; a failure goes to the rules. */
        void askLocalModel (const juce::String& request);
        void countUsage (const char* counter);

        /** Puts the assistant's description of a new sound into the Generate section, says so
            in the answer, and generates it. */
        void generateFromAssistant (const juce::String& prompt, const juce::String& avoid);
        /** Starts a record of the document before a change that will be put from a worker:
            the history position and mixer now, and every insert slot whose set-up differs
            from `after` (the inserts once the change is in) with its plug-in taken out of the
            chain into the record. */
        std::unique_ptr<Comparison> beginComparison (const InsertPlan* after);
        /** Completes the record once the change is in; it becomes the comparison shown with
            After on when anything changed, and is dropped otherwise. */
        void finishComparison (std::unique_ptr<Comparison> record);
        /** Shows the state before (true) or after the assistant's change. */
        void compareChanges (bool showBefore);
        /** Ends a before/after comparison, keeping the change when keep is true. */
        void endComparison (bool keep);

        //==============================================================================
        // Recipes (DocumentAssistantRecipe.cpp)

        /** Carries out a recipe in its fixed order (word edit, problem fixes, tone, then the
            part or the steps), every edit named after the request; the answer tells what. */
        void applyRecipe (const juce::String& request, const EffectRecipe& recipe);
        /** A recipe whose part is set: on the matching tracks or channels, in the mixer for
            remove and isolate. */
        void applyToPart (const juce::String& undoName, const EffectRecipe& recipe, juce::StringArray messages);
        /** A stem of a mix that no track or channel holds: separated with Demucs in the
            background, then processed, taken out or kept alone, as one step. */
        void editPartOfMix (const juce::String& undoName, const EffectRecipe& recipe, juce::StringArray messages);
        /** Inserts the tone at the cursor and selects it, or writes it over the selection. */
        void makeTone (const EffectRecipe::Tone& tone, const juce::String& undoName, std::function<void()> afterCommit);
        void showToneDialog();
        void sayAnswer (const juce::StringArray& messages);
        /** Adds to the answer still shown what the committed recipe did that it could not say
            beforehand: a loudness the ceiling held back, peaks now over full scale. */
        void addAnswerNotes (int serial, const juce::String& note, Range range, const std::vector<int>& sources);
        /** The steps as one process chain named undoName, one undo step. */
        void runRecipeSteps (const juce::String& undoName, const std::vector<ProcessStep>& steps,
                             std::optional<ProcessTargets> targets);
        /** False when the recipe ends here (no transcript, an empty clipboard). */
        bool applyTranscriptEdit (const juce::String& undoName, const TranscriptEdit& edit, juce::StringArray& messages);

        //==============================================================================
        // Claude (DocumentAssistantClaude.cpp)

        /** Hands the request to Claude by the user's key or the signed-in account, working on a
            worker copy with a status window; says what is missing when there is neither. */
        void askClaude (const juce::String& request);
        /** Puts Claude's steps on the document unless it was edited meanwhile, with a
            before/after comparison, shows the lines, the reply and the error, and remembers
            the exchange when there was no error. */
        void finishClaude (const juce::String& request, const ClaudeAgent::Result& outcome, const Clip& clipboard,
                           AssistantTurn& turn);
        /** Opens the window of each changed insert slot that now holds a mastering suite. */
        void openChangedSuites (const std::array<bool, 8>& changed);

        //==============================================================================
        DocumentEditor& editor;
        AppContext& context;
        const std::unique_ptr<Document>& document;
        Inspector& inspector;
        bool& processing;
        BackgroundAnalyser& analyser;
        JobQueue& analysePool;
        std::unique_ptr<Document>& previewDocument;

        Generated generated;
        std::unique_ptr<Comparison> comparison;
        std::vector<ClaudeAgent::Turn> conversation;    // the last exchanges with Claude, at most 8
        // The answer as last said, and a count of answers, so that a note that comes later
        // joins only the answer it belongs to.
        juce::StringArray shownAnswer;
        int answerSerial = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DocumentAssistant)
        JUCE_DECLARE_NON_COPYABLE (DocumentAssistant)
    };
}
