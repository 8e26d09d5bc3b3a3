/*
 * Sends requests to a DocumentEditor's Processing Assistant and checks what comes back: the answer
 * text, the undo history, the samples, the mixer and the plugin inserts. A test opens a document
 * with openWith, then either types into the section with ask or hands the editor's assistant a
 * recipe, reply or script directly. Edits may arrive later through the message loop, so the
 * history is read after waitForSteps or another pump. A pump whose condition is constantly false
 * just lets a fixed time pass, which gives an unwanted step or answer the chance to appear. The
 * comparison tests need beginComparison before the change and finishComparison after it.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "app/UsageStats.h"
#include "assistant/TinyLanguageModel.h"
#include "assistant/RuleInterpreter.h"
#include "plugins/InsertChain.h"
#include "plugins/InsertPlan.h"
#include "plugins/PluginHost.h"
#include "processing/ProcessChain.h"
#include "processing/RenderProcess.h"
#include "views/inspector/AskSection.h"
#include "DisplaySupport.h"
#include "EditorFixture.h"
#include "LoudnessReference.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;

        // The object below is built during static initialisation, so the display is ready before a
        // test in this program creates its first component.
        struct Prepare
        {
            Prepare() { test::prepareDisplay(); }
        } prepare;

        /** Noise at that rate and channel count: every sample differs, so a wrong chain shows. */
        std::unique_ptr<Document> noise (int channels, double rate, double seconds)
        {
            // The fixed seed makes the same noise on every run. The lambda holds this local by
            // reference, so the samples have to be drawn before makeDocument returns. nextFloat
            // gives 0 up to 1, so the values lie between -0.4 and 0.4, about 8 dB under full
            // scale.
            juce::Random random (7);
            return test::makeDocument (channels, (int64) (rate * seconds), rate,
                                       [&random] (int, int) { return 0.4f * (random.nextFloat() * 2.0f - 1.0f); });
        }

        struct AssistantEditor : test::EditorFixture
        {
            // Belongs to the editor's inspector. It is null until openWith has run, and ask and
            // the direct uses of it in the tests don't check for that.
            Inspector::AskSection* section = nullptr;

            DocumentEditor& openWith (std::unique_ptr<Document> document)
            {
                // The fixture's open takes over the document; doc() then refers to the one inside
                // the editor.
                auto& editor = open (std::move (document));
                editor.setBounds (0, 0, 1000, 500);
                editor.addToDesktop (0);        // Return gives the keyboard back to the editor
                editor.setVisible (true);
                // The section is found by its title and then cast, so a changed title or another
                // class leaves a null pointer here and the next use of it crashes rather than
                // failing an expectation.
                section = dynamic_cast<Inspector::AskSection*> (editor.inspector.findSection ("Processing Assistant"));
                return editor;
            }

            juce::String ask (const juce::String& request)
            {
                // The text is set without a change message, and the Return handler is called
                // directly, so no keyboard focus is needed. The returned text is the answer at
                // that moment; when a run finishes later, tests read section->answer again.
                section->requestField.setText (request, false);
                section->requestField.onReturnKey();
                return section->answer.getText();
            }

            bool waitForSteps (size_t count, int timeoutMs = 20000)
            {
                // The comparison is >= so that a run which puts too many steps ends the wait as
                // well. Tests that need an exact number check the size afterwards. The result is
                // false when the time runs out first.
                return test::runMessagesUntil ([&] { return doc().getHistory().size() >= count; }, timeoutMs);
            }
        };

        float largestDifference (const EditList& a, const EditList& b)
        {
            const auto x = test::samplesOf (a), y = test::samplesOf (b);
            // The loops below follow the channels and length of the first list, so the second must
            // have at least as many of both; whatever it has beyond them is not compared. An empty
            // first list gives 0.
            float most = 0.0f;
            for (int c = 0; c < x.getNumChannels(); ++c)
                for (int i = 0; i < x.getNumSamples(); ++i)
                    most = std::max (most, std::abs (x.getSample (c, i) - y.getSample (c, i)));
            return most;
        }
    }

    // The wish for two effects must end up as one undo step. The expected audio is rendered here
    // with a ProcessChain outside the editor and compared with what the editor put on the
    // document.
    TEST (DocumentAssistant, BrighterWithALittleReverbIsOneStepOfTheChain)
    {
        AssistantEditor e;
        auto& editor = e.openWith (noise (2, 44100.0, 1.0));
        // Copied before the request, because the edit replaces the document's state and the
        // reference render needs the unedited audio.
        const auto original = e.doc().getState()->audio;

        const auto answer = e.ask ("make it brighter and add a little reverb");
        EXPECT_EQ (answer, "Brighter: high shelf +3 dB at 6 kHz\nReverb: medium room, 12% level");
        ASSERT_TRUE (e.waitForSteps (1));
        // waitForSteps returns at the first step. This extra time lets a second one arrive if the
        // two effects were applied separately, and the exact size is checked after it.
        test::runMessagesUntil ([] { return false; }, 100);
        ASSERT_EQ (e.doc().getHistory().size(), 1u);
        EXPECT_EQ (e.doc().getHistory().back().name, "Make it brighter and add a little reverb");

        // The recipe comes from the rules again, so the sample comparison shows that the chain was
        // applied as interpreted. Whether the rules chose well is pinned by the answer text above,
        // with its +3 dB and 12%.
        const auto recipe = interpretRequest ("make it brighter and add a little reverb", nullptr, {});
        ProcessChain chain (e.context.processRegistry, recipe.steps, e.context.scratch, "chain");
        juce::String error;
        // The range covers the whole audio since the test selects nothing, and without a selection
        // a request applies to everything.
        const auto expected = renderProcess (chain, {}, original, { 0, original.getLength() }, e.context.scratch, {}, error);
        ASSERT_TRUE (expected.has_value()) << error;
        // A tolerance of one millionth, 120 dB under full scale, allows for rounding between the
        // two renders but not for a missing or reordered effect.
        EXPECT_LT (largestDifference (e.doc().getState()->audio, *expected), 1.0e-6f);

        juce::ignoreUnused (editor);
        test::savePicture (e.section->createComponentSnapshot (e.section->getLocalBounds()), "editor-assistant-answer.png");
    }

    TEST (DocumentAssistant, AnswersWithoutEdits)
    {
        AssistantEditor e;
        e.openWith (noise (1, 48000.0, 0.5));
        // A single unknown word reads as a description of a new sound; the recipe it makes
        // alone does nothing and says so.
        e.editor->assistant.applyRecipe ("hello", interpretRequest ("hello", nullptr, {}));
        const auto hello = e.section->answer.getText();
        EXPECT_EQ (hello, "Not understood: hello\nTry e.g. \"make it brighter\", \"add a little reverb\", \"less boomy\", "
                          "\"sound like a telephone\"...");
        EXPECT_EQ (e.ask ("   "), "") << "a blank request clears the answer and does nothing else";
        // The answer has two parts: what was understood, then what stands in the way. The source's
        // name is asked of the document, so the test doesn't depend on what makeDocument calls it.
        EXPECT_EQ (e.ask ("remove the ums"), "Delete every filler words (um, uh, er ...)\n"
                                             "There's no transcript of " + e.doc().getSourceName (0)
                                                 + " yet: choose Transcribe (in the DSP menu) first.");
        EXPECT_EQ (e.ask ("make the guitar louder"), "Gain +6 dB\nChanging the guitar in a mix needs Demucs to separate them.");
        // Checked once after all four requests, so a step left by one of them fails the test.
        EXPECT_TRUE (e.doc().getHistory().empty());
    }

    // Two deletions from one request have to make a single undo step, and only words inside the
    // selection count.
    TEST (DocumentAssistant, WordEditsAreOneStepInsideTheSelection)
    {
        AssistantEditor e;
        e.openWith (noise (1, 44100.0, 3.0));
        // Turns seconds into a sample position at 44.1 kHz, dropping any fraction: 0.5 s becomes
        // 22050.
        const auto at = [] (double seconds) { return (int64) (seconds * 44100.0); };
        // "basically" occurs three times, but the one from 2.2 to 2.5 s lies outside the selection
        // of 0.1 to 1.9 s set below. That leaves the two places the answer reports.
        e.doc().setTranscript (e.doc().getState()->audio,
                               { { { at (0.2), at (0.5) }, "basically", 1.0f }, { { at (0.8), at (1.0) }, "yes", 1.0f },
                                 { { at (1.2), at (1.5) }, "basically", 1.0f }, { { at (2.2), at (2.5) }, "basically", 1.0f } },
                               {}, 0);
        e.doc().setSelection ({ at (0.1), at (1.9) });
        // Length and step count are taken after the transcript is set, so the checks below measure
        // the request alone.
        const auto length = e.doc().getState()->audio.getLength();
        const auto steps = e.doc().getHistory().size();
        const auto answer = e.ask ("delete every \"basically\"");
        // The literal is split before basically because b and a are hexadecimal digits and would
        // be read as part of the \x9c escape. The answer has curly quotes, while the step's name
        // below keeps the straight ones that were typed.
        EXPECT_EQ (answer, juce::String (juce::CharPointer_UTF8 ("Delete every \xe2\x80\x9c" "basically\xe2\x80\x9d\n2 places.")));
        ASSERT_EQ (e.doc().getHistory().size(), steps + 1);
        EXPECT_EQ (e.doc().getHistory().back().name, "Delete every \"basically\"");
        // The two words last 0.3 s each, 0.6 s together. Asking for more than 0.55 s leaves 0.05 s
        // of room at the cuts, while deleting just one word would fall short.
        EXPECT_LT (e.doc().getState()->audio.getLength(), length - at (0.55));
    }

    TEST (DocumentAssistant, PartsAndTones)
    {
        AssistantEditor e;
        e.openWith (noise (1, 48000.0, 1.0));
        // A copy of the state is changed and handed to perform, which makes it the document's next
        // undo step. The track's audio is the document's own, so the lengths agree.
        auto state = *e.doc().getState();
        Track drums;
        // The mixer is asked for this id further down, so the two numbers must stay the same.
        drums.id = 1;
        drums.name = "Drums";
        drums.audio = state.audio;
        state.tracks.push_back (drums);
        e.doc().perform ("Add Track", state, {});
        const auto steps = e.doc().getHistory().size();

        EXPECT_EQ (e.ask ("mute the drums"), "Muted track \"Drums\" (click M in its header to undo).");
        EXPECT_TRUE (e.doc().getMixer()->get (1).muted);
        // Muting lives in the mixer and not in the undo history, which is why the answer tells the
        // user to click M instead of choosing Undo.
        EXPECT_EQ (e.doc().getHistory().size(), steps);

        // An empty selection marks the place where the tone goes in.
        e.doc().setSelection ({ 100, 100 });
        e.ask ("1khz beep");
        ASSERT_TRUE (e.waitForSteps (steps + 1)) << "the tone renders off the message thread";
        // Half a second at 48 kHz is 24000 samples. The new tone is left selected, and the total
        // length below grows by the same 24000, so the tone is inserted and overwrites nothing.
        EXPECT_EQ (e.doc().getSelection(), juce::Range<int64> (100, 100 + 24000));
        EXPECT_EQ (e.doc().getHistory().size(), steps + 1);
        EXPECT_EQ (e.doc().getState()->audio.getLength(), 48000 + 24000);
    }

    TEST (DocumentAssistant, TheContextDescribesTheAudioAndTheSelection)
    {
        AssistantEditor e;
        // 12 * 60 + 5 is 725 s, which must read as 12:05.000. Silence is enough because the
        // description speaks of format, length and selection only.
        e.openWith (test::makeDocument (1, 48000 * (12 * 60 + 5), 48000.0, [] (int, int) { return 0.0f; }));
        // 120000 samples at 48 kHz are 2.5 s, shown as 0:02.500.
        e.doc().setSelection ({ 0, 120000 });
        EXPECT_EQ (e.editor->assistant.getAssistantContext().description, "Mono, 48 kHz, 12:05.000 long. 0:02.500 selected.");

        AssistantEditor s;
        s.openWith (test::makeDocument (2, 44100 * 190, 44100.0, [] (int, int) { return 0.0f; }));
        // Just the start is compared, up to and including " long"; the wording for an empty
        // selection is checked on its own below. 190 s must read as 3:10.000.
        EXPECT_EQ (s.editor->assistant.getAssistantContext().description.upToFirstOccurrenceOf (" long", true, false),
                   "Stereo, 44.1 kHz, 3:10.000 long");
        EXPECT_TRUE (s.editor->assistant.getAssistantContext().description.endsWith (". Nothing selected (changes apply to all of it)."));
    }

    // Requests written as script lines run line by line. A line that changes the document gets its
    // own undo step, and a failing line ends the run but leaves the earlier steps in place.
    TEST (DocumentAssistant, ScriptRunsPutEachChangingStepAsItsOwnUndoStep)
    {
        AssistantEditor e;
        e.openWith (noise (1, 44100.0, 0.5));
        // A small selection to begin with, so that "select all" really has something to change and
        // still must not add a step.
        e.doc().setSelection ({ 10, 20 });
        e.editor->assistant.applyRequest ("select all\ngain +3 dB");
        ASSERT_TRUE (e.waitForSteps (1));
        test::runMessagesUntil ([] { return false; }, 100);
        EXPECT_EQ (e.doc().getHistory().size(), 1u) << "selecting makes no undo step";
        EXPECT_EQ (e.doc().getHistory().back().name, "gain +3 dB");
        EXPECT_EQ (e.section->answer.getText(), "select all\ngain +3 dB");

        // The second line names a region the document doesn't have, so the run stops there and the
        // third line is not reached. The history then holds two steps: +3 dB from the first
        // request and -3 dB from this one.
        e.editor->assistant.applyRequest ("gain -3 dB\nselect region \"Nowhere\"\ngain +1 dB");
        ASSERT_TRUE (e.waitForSteps (2));
        test::runMessagesUntil ([] { return false; }, 100);
        EXPECT_EQ (e.doc().getHistory().size(), 2u) << "the step before the failing one is kept";
        const auto lines = juce::StringArray::fromLines (e.section->answer.getText());
        // The line that ran, the line that failed and at least one more. The text of that last one
        // is not pinned.
        ASSERT_GE (lines.size(), 3);
        EXPECT_EQ (lines[0], "gain -3 dB");
        EXPECT_EQ (lines[1], "Not done: select region \"Nowhere\"");
    }

    // A script that comes from a model is refused as a whole when one of its lines would touch a
    // file. The harmless gain line in front of the save must not run either.
    TEST (DocumentAssistant, AModelsLinesNeverReachAFile)
    {
        AssistantEditor e;
        e.openWith (noise (1, 44100.0, 0.5));
        const auto target = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("x.wav");
        // The line points into the real home folder, where such a file may already be. The test
        // therefore compares its existence before and after instead of expecting it to be absent.
        const bool existed = target.existsAsFile();
        AssistantReply reply;
        reply.kind = AssistantReply::script;
        reply.lines = { "gain +3 dB", "save as \"~/x.wav\"" };
        e.editor->assistant.applyReply ("save it", reply);
        // There is no event to wait for when nothing should happen, so a fixed 300 ms passes
        // before the checks.
        test::runMessagesUntil ([] { return false; }, 300);
        EXPECT_TRUE (e.section->answer.getText().endsWith ("you can't open, save or close files. Nothing was run."));
        EXPECT_TRUE (e.doc().getHistory().empty());
        EXPECT_EQ (target.existsAsFile(), existed);

        reply.lines = { "gain +3 dB" };
        // The kind decides what is done with a reply: this one still carries a gain line, but the
        // answer is a question back to the user.
        reply.kind = AssistantReply::unclear;
        e.editor->assistant.applyReply ("x", reply);
        EXPECT_EQ (e.section->answer.getText(), "Could you say more about what you'd like?");
    }

    // Follows the choice between the language model and the rules through four states of the
    // model's file: absent, right size but unusable, a loadable tiny model, and one byte short.
    // The usage counts tell which route a request took.
    TEST (DocumentAssistant, TheInstalledModelTakesRequestsAndTheRulesAnswerWhenItFails)
    {
        AssistantEditor e;
        auto options = e.context.options;
        // Switched on because the test reads the usage counts to see the routes.
        options.sendUsageSummaries = true;
        e.context.setOptions (options);
        auto& editor = e.openWith (noise (2, 44100.0, 1.0));
        auto count = [&] (const char* name) { return e.context.usageStats->getCounts()[name]; };
        EXPECT_EQ (editor.getAssistantModels().front().second, "Varn's rules (offline)");

        // A file of the model's size that isn't a model: offered, but it won't load, so the
        // rules answer, silently.
        const auto file = LanguageModel::getModelFile (LanguageModel::getModel());
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.create());
        // Stretches the empty file to the full model size without writing its contents. The size
        // alone makes the editor offer the model, as the byte-short case at the end confirms.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) LanguageModel::getModel().size), 0);
        EXPECT_EQ (editor.getAssistantModels().front().second, "Varn's language model (offline)");
        e.ask ("make it darker");
        ASSERT_TRUE (e.waitForSteps (1));
        // The count names the route taken, not who answered in the end: it rises here although the
        // model doesn't load and the rules write the answer.
        EXPECT_EQ (count ("assistant: Varn's model"), 1.0);
        EXPECT_FALSE (e.context.languageModel.isLoaded());
        EXPECT_TRUE (e.section->answer.getText().startsWith ("Darker")) << e.section->answer.getText();

        // The tiny model lacks the prompt's words, so the prompt is too long for it: it loads,
        // fails on the request, and the rules answer instead.
        testing::installTinyModel();
        EXPECT_EQ (editor.getAssistantModels().front(), std::make_pair (juce::String(), juce::String ("Varn's language model (offline)")));
        e.ask ("make it brighter");
        // Read straight after ask, before waiting for the edit, so the count has to be made while
        // the request is being taken. The fallback that follows is not counted as "rules".
        EXPECT_EQ (count ("assistant: Varn's model"), 2.0);
        EXPECT_EQ (count ("assistant: rules"), 0.0);
        // llama.cpp maps the whole 2.5 GB file in before the first request; under load that
        // alone can take longer than an ordinary step.
        ASSERT_TRUE (e.waitForSteps (2, 90000));
        // The text equals a plain rules answer; the user isn't told that the model failed.
        EXPECT_EQ (e.section->answer.getText(), "Brighter: high shelf +3 dB at 6 kHz");
        EXPECT_TRUE (e.context.languageModel.isLoaded());

        // Script lines never reach the model.
        e.ask ("fade in");
        // "fade in" is itself a valid script line, so it has a count of its own and the model's
        // stays at 2.
        EXPECT_EQ (count ("assistant: script lines"), 1.0);
        ASSERT_TRUE (e.waitForSteps (3));

        // A byte short is not installed: the rules, and their label.
        ASSERT_EQ (::truncate (file.getFullPathName().toRawUTF8(), (off_t) LanguageModel::getModel().size - 1), 0);
        EXPECT_EQ (editor.getAssistantModels().front().second, "Varn's rules (offline)");
        e.ask ("make it darker");
        // The first request counted under "rules": earlier ones were answered by the rules too,
        // but had been taken by the model.
        EXPECT_EQ (count ("assistant: rules"), 1.0);
        EXPECT_EQ (count ("assistant: Varn's model"), 2.0);
        file.deleteFile();
    }

    // Checks how a structured reply is turned into one script line: part "vocals", action remove
    // and a word edit become remove vocals on every word "um". applyReply is called directly, so
    // no model is needed.
    TEST (DocumentAssistant, AWordEditInOnePartIsRunAsItsScriptLine)
    {
        AssistantEditor e;
        auto& editor = e.openWith (noise (2, 44100.0, 1.0));
        AssistantReply reply;
        reply.kind = AssistantReply::edit;
        reply.part = "vocals";
        reply.partAction = EffectRecipe::remove;
        reply.actions = { "delete the word 'um'" };
        editor.assistant.applyReply ("take the vocals out on um", reply);
        // No transcript here, so the line stops at once; the answer names the line that ran.
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.section->answer.getText().isNotEmpty(); }, 20000));
        EXPECT_TRUE (e.section->answer.getText().startsWith ("Not done: remove vocals on every word \"um\"")) << e.section->answer.getText();
    }
}

namespace varn
{
    namespace
    {
        /** Clicks a comparison button as the user does and lets the editor answer. */
        void click (juce::Button& button)
        {
            // triggerClick only posts the click. The handler runs when messages are handled, so
            // without the pump below the checks would see the old state.
            button.triggerClick();
            test::runMessagesUntil ([] { return false; }, 50);
        }
    }

    // One change touches all three places a comparison has to switch: the history (a new track),
    // the mixer (its level) and the inserts (slot 0 emptied, slot 7 filled). Slots count from 0,
    // so these are inserts 1 and 8 to the user.
    TEST (DocumentAssistant, BeforeAndAfterSwitchTheHistoryTheMixerAndTheInserts)
    {
        AssistantEditor e;
        auto& editor = e.openWith (noise (1, 44100.0, 0.5));
        juce::String error;
        auto chain = InsertChain::of (e.doc());
        ASSERT_NE (chain, nullptr);
        chain->setPlugin (0, e.context.pluginHost->create ("Brimtone-6", 44100.0, error));
        // Kept to recognise the instance. When Before is shown again this same object must return,
        // with whatever settings it holds, not a newly created plugin of the same name.
        auto* brimtone = chain->getPlugin (0);
        ASSERT_NE (brimtone, nullptr) << error;

        // As a run on a worker does: its change adds a track with its own level, takes insert 1
        // out and puts a compressor in insert 8; then it is put on the document inside a record.
        AssistantTurn turn (e.doc());
        // The turn's worker is a document of its own. Changes to it don't show in the open one
        // until putSteps below.
        auto& w = *turn.getWorker();
        ASSERT_NE (w.insertPlan, nullptr);
        EXPECT_TRUE (w.insertPlan->slots[0].has_value()) << "the worker carries the inserts as a plan";
        EXPECT_FALSE (w.hasInserts()) << "and no live chain";
        const auto pad = w.addTrack ("Pad", w.getState()->audio, false);
        TrackControls quiet;
        quiet.gain = 0.3f;
        w.getMixer()->set (pad, quiet);
        // The plan is copied and edited, then shared as const, because both the comparison and the
        // step point to it.
        auto plan = *w.insertPlan;
        plan.slots[0].reset();
        plan.slots[7] = InsertPlan::Slot { "Kelvane-1" };
        const auto inserts = std::make_shared<const InsertPlan> (plan);

        // Has to come before putSteps, as the record must capture how things were before the
        // change.
        auto record = editor.assistant.beginComparison (inserts.get());
        auto step = AssistantTurn::recordStep (w, "add a pad", e.doc().getState(), false);
        step.selection = {};
        step.tracks = {};
        step.inserts = inserts;
        // putSteps returns a text that is empty when everything was put.
        EXPECT_TRUE (AssistantTurn::putSteps (e.doc(), { step }, e.context.pluginHost.get()).isEmpty());
        editor.assistant.finishComparison (std::move (record));

        ASSERT_NE (editor.assistant.comparison, nullptr);
        EXPECT_EQ (e.doc().getHistoryPosition(), 1);
        EXPECT_EQ (chain->getPlugin (0), nullptr);
        ASSERT_NE (chain->getPlugin (7), nullptr);
        auto* kelvane = chain->getPlugin (7);
        EXPECT_EQ (kelvane->getName(), "Kelvane-1");
        EXPECT_EQ (e.doc().getMixer()->get (pad).gain, 0.3f);
        EXPECT_TRUE (e.section->isComparing());
        EXPECT_TRUE (e.section->afterButton.getToggleState());
        // The section is resized to its preferred height first, so the picture shows it with the
        // comparison buttons.
        e.section->setSize (290, e.section->getPreferredHeight());
        test::savePicture (e.section->createComponentSnapshot (e.section->getLocalBounds()), "editor-assistant-comparison.png");

        click (e.section->beforeButton);
        EXPECT_EQ (e.doc().getHistoryPosition(), 0);
        EXPECT_EQ (chain->getPlugin (0), brimtone) << "the same instance comes back";
        EXPECT_EQ (chain->getPlugin (7), nullptr) << "slot 8 swaps like slot 1";
        EXPECT_EQ (e.doc().getMixer()->get (pad), TrackControls()) << "a track only After has goes to the defaults";
        EXPECT_TRUE (e.section->beforeButton.getToggleState());
        ASSERT_NE (editor.assistant.comparison, nullptr);

        click (e.section->afterButton);
        EXPECT_EQ (e.doc().getHistoryPosition(), 1);
        EXPECT_EQ (chain->getPlugin (7), kelvane);
        EXPECT_EQ (chain->getPlugin (0), nullptr);
        EXPECT_EQ (e.doc().getMixer()->get (pad).gain, 0.3f);

        // Pressed while After is showing, so it has to switch everything back itself and then end
        // the comparison, unlike Before, which leaves it open.
        click (e.section->undoAllButton);
        EXPECT_EQ (editor.assistant.comparison, nullptr);
        EXPECT_FALSE (e.section->isComparing());
        EXPECT_EQ (e.doc().getHistoryPosition(), 0);
        EXPECT_EQ (chain->getPlugin (0), brimtone);
        EXPECT_EQ (chain->getPlugin (7), nullptr);
    }

    TEST (DocumentAssistant, AMixerOnlyChangeComparesInPlaceAndAnEditEndsIt)
    {
        AssistantEditor e;
        auto& editor = e.openWith (noise (1, 44100.0, 0.5));
        const auto mixer = e.doc().getMixer();
        TrackControls half;
        half.gain = 0.5f;

        // Nothing changed: no comparison.
        editor.assistant.finishComparison (editor.assistant.beginComparison (nullptr));
        EXPECT_EQ (editor.assistant.comparison, nullptr);
        EXPECT_FALSE (e.section->isComparing());

        auto record = editor.assistant.beginComparison (nullptr);
        mixer->set (0, half);
        editor.assistant.finishComparison (std::move (record));
        ASSERT_NE (editor.assistant.comparison, nullptr);
        click (e.section->beforeButton);
        // 1.0 is the level the track had before the record was begun. The history position stays
        // at 0 on both sides, since a mixer change makes no undo step.
        EXPECT_EQ (mixer->get (0).gain, 1.0f);
        EXPECT_EQ (e.doc().getHistoryPosition(), 0);
        ASSERT_NE (editor.assistant.comparison, nullptr);
        // Pressed while Before is showing. Keep must bring back the 0.5 before it drops the
        // comparison, or the user would lose the change.
        click (e.section->keepButton);
        EXPECT_EQ (mixer->get (0).gain, 0.5f) << "Keep shows the change and stays there";
        EXPECT_EQ (editor.assistant.comparison, nullptr);
        EXPECT_FALSE (e.section->isComparing());

        // An undo by hand ends the comparison: the buttons go.
        record = editor.assistant.beginComparison (nullptr);
        auto state = *e.doc().getState();
        // Cuts the audio to its first 1000 samples, which gives this comparison a history step to
        // switch.
        state.audio = state.audio.extract ({ 0, 1000 });
        e.doc().perform ("Trim", state, {});
        editor.assistant.finishComparison (std::move (record));
        ASSERT_TRUE (e.section->isComparing());
        ASSERT_TRUE (e.doc().undo());
        test::runMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (editor.assistant.comparison, nullptr);
        EXPECT_FALSE (e.section->isComparing());
    }
}

namespace varn
{
    TEST (DocumentAssistant, ScriptRunsCarryTheInsertsAndLeaveADocumentEditedMeanwhile)
    {
        AssistantEditor e;
        auto& editor = e.openWith (noise (1, 44100.0, 0.5));
        // Relies on processing being set by the time applyRequest returns; if it were set later,
        // this wait would end at once and the checks would run too early.
        const auto waitForRun = [&] { return test::runMessagesUntil ([&] { return ! editor.processing; }, 20000); };

        // The worker's inserts come back to the document's own chain.
        editor.assistant.applyRequest ("insert 8 \"Brimtone-6\"");
        ASSERT_TRUE (waitForRun());
        const auto chain = InsertChain::existingOf (e.doc());
        ASSERT_NE (chain, nullptr) << e.section->answer.getText();
        ASSERT_NE (chain->getPlugin (7), nullptr) << e.section->answer.getText();
        EXPECT_EQ (chain->getPlugin (7)->getName(), "Brimtone-6");
        EXPECT_TRUE (e.doc().getHistory().empty()) << "inserts are not in the undo history";
        auto* brimtone = chain->getPlugin (7);
        // A run that doesn't touch the inserts must leave the live plugin alone instead of
        // rebuilding it from the plan.
        editor.assistant.applyRequest ("gain +1 dB");
        ASSERT_TRUE (waitForRun());
        EXPECT_EQ (chain->getPlugin (7), brimtone) << "an unchanged insert keeps its instance";

        // An edit made while the run works on its copy: nothing of the run is put.
        const auto steps = e.doc().getHistory().size();
        editor.assistant.applyRequest ("gain +3 dB");
        // The marker is added before any messages are handled, so it lands while the run is still
        // under way. It makes one undo step itself, which is the single extra step expected below.
        e.doc().addMarker (100, {});
        ASSERT_TRUE (waitForRun());
        EXPECT_EQ (e.section->answer.getText(), "The document was edited while the script ran, so nothing was done.");
        EXPECT_EQ (e.doc().getHistory().size(), steps + 1);
        EXPECT_NE (e.doc().getHistory().back().name, "gain +3 dB");
    }
}

namespace varn
{
    namespace
    {
        float peakOf (const EditList& audio)
        {
            const auto samples = test::samplesOf (audio);
            // getMagnitude takes the largest absolute sample over all channels of the range.
            return samples.getMagnitude (0, samples.getNumSamples());
        }

        /** Pink noise with a few hits that peak at -3 dBFS: its loudness is far under its peaks. */
        std::unique_ptr<Document> peaky (double seconds, double rate = 44100.0)
        {
            // Hits are frames / 7 apart, starting one spacing in. 3 s at 44.1 kHz gives 132300
            // frames and six hits, the first at 18900. 6 s at 48 kHz gives 288000 frames, a
            // spacing of 41142 and a seventh hit at 287994. From 1 to 6 frames the spacing would
            // be 0 and the loop would not end.
            const auto frames = (int) (rate * seconds);
            auto noise = test::pinkNoise (1, frames, 0.1f, 5);
            for (int at = frames / 7; at < frames; at += frames / 7)
                noise.setSample (0, at, 0.7079f);
            return test::makeDocument (1, frames, rate, [&noise] (int, int i) { return noise.getSample (0, i); });
        }
    }

    TEST (DocumentAssistant, ARecipeThatTakesPeaksOverFullScaleSaysSo)
    {
        for (const auto* request : { "make it louder", "compress it", "podcast loudness", "remove rumble, less boomy and compress it" })
        {
            AssistantEditor e;
            e.openWith (peaky (3.0));
            e.ask (request);
            ASSERT_TRUE (e.waitForSteps (1)) << request;
            const auto peak = peakOf (e.doc().getState()->audio);
            // +6 dB nearly doubles 0.7079 to about 1.41, so this request is certain to pass full
            // scale and exercise the note. For the others the measured peak decides which branch
            // applies.
            if (juce::String (request) == "make it louder")
                ASSERT_GT (peak, 1.0f) << "+6 dB takes -3 dBFS peaks over full scale";
            // The expected wording is built from the measured peak: 1.41 gives 20 * log10 (1.41),
            // which reads "+3.0 dBFS".
            const auto note = "Peaks now reach +" + juce::String (20.0 * std::log10 ((double) peak), 1) + " dBFS";
            if (peak > 1.0f)
                EXPECT_TRUE (test::runMessagesUntil ([&] { return e.section->answer.getText().contains (note); }, 5000))
                    << request << ": " << e.section->answer.getText();
            else
            {
                // Gives a note that shouldn't come the time to appear before its absence is
                // checked.
                test::runMessagesUntil ([] { return false; }, 300);
                EXPECT_FALSE (e.section->answer.getText().contains ("Peaks now reach")) << request;
            }
            EXPECT_EQ (e.doc().getHistory().size(), 1u) << request;
        }
    }

    TEST (DocumentAssistant, ALoudnessTargetTheCeilingHoldsBackIsAnsweredWithTheLoudnessReached)
    {
        AssistantEditor e;
        e.openWith (peaky (6.0, 48000.0));
        e.ask ("make it -16 LUFS");
        ASSERT_TRUE (e.waitForSteps (1));
        const auto result = test::samplesOf (e.doc().getState()->audio);
        const auto reached = test::referenceLoudness (result, 48000.0);
        // Guards the test itself: unless the result stays more than 1 dB short of the -16 target,
        // there would be nothing to report.
        ASSERT_LT (reached, -17.0) << "the hits must keep this material from the target";
        ASSERT_TRUE (test::runMessagesUntil ([&] { return e.section->answer.getText().contains ("LUFS: the peaks reached"); }, 5000))
            << e.section->answer.getText();
        const auto answer = e.section->answer.getText();
        // Takes the number that opens the answer's last line. From "-19.2 LUFS: the peaks reached
        // ..." it reads -19.2, which is then compared with the separately measured loudness.
        const auto said = answer.fromLastOccurrenceOf ("\n", false, false).upToFirstOccurrenceOf (" LUFS", false, false).getDoubleValue();
        EXPECT_NEAR (said, reached, 0.1) << answer;
    }

    TEST (DocumentAssistant, EditsOfAStretchAndRequestsThatAreNoSoundChangeNothingAndGenerateNothing)
    {
        AssistantEditor e;
        e.openWith (noise (1, 8000.0, 60.0));
        // Keeps the state object itself. The loop compares pointers, so even an edit that left
        // equal audio behind would be noticed.
        const auto original = e.doc().getState();
        const auto letters = test::randomLetters (500, 11);

        for (const auto& request : { juce::String ("fade out the second half"), juce::String ("cut the silence at the start"),
                                     juce::String ("undo that"), juce::String ("save it as mp3"),
                                     juce::String ("delete /etc/passwd"), letters, juce::String ("export the regions as flac"),
                                     juce::String ("open interview.wav"), juce::String ("select everything"),
                                     juce::String ("what is this"), juce::String ("louder from 1:30") })
        {
            const auto answer = e.ask (request);
            // Time for an edit or a generated sound to arrive late, after the immediate answer.
            test::runMessagesUntil ([] { return false; }, 100);
            EXPECT_TRUE (answer.contains ("Not understood")) << request << ": " << answer;
            EXPECT_FALSE (answer.contains ("Generating new audio")) << request;
            EXPECT_TRUE (e.doc().getHistory().empty()) << request;
            EXPECT_EQ (e.doc().getState(), original) << request;
        }
        EXPECT_TRUE (e.ask ("louder from 1:30").contains ("from 1:30 (a stretch of time"));
    }

    TEST (DocumentAssistant, AnEditOfTheFirstOrLastSecondsChangesOnlyThoseSeconds)
    {
        const struct { const char* request; double from, to; } cases[] {
            { "fade out the last 3 seconds", 57.0, 60.0 },
            { "fade in the first 2 seconds", 0.0, 2.0 },
        };
        for (const auto& c : cases)
        {
            // A new editor for each case, so that the wait for one step starts from an empty
            // history.
            AssistantEditor e;
            e.openWith (noise (1, 8000.0, 60.0));
            const auto before = test::samplesOf (e.doc().getState()->audio);
            e.ask (c.request);
            ASSERT_TRUE (e.waitForSteps (1)) << c.request << ": " << e.section->answer.getText();
            test::runMessagesUntil ([] { return false; }, 100);
            EXPECT_EQ (e.doc().getHistory().size(), 1u) << c.request;
            const auto after = test::samplesOf (e.doc().getState()->audio);
            ASSERT_EQ (after.getNumSamples(), before.getNumSamples());
            const auto from = (int) (c.from * 8000.0), to = (int) (c.to * 8000.0);
            // Samples outside the range must be exactly equal, with no tolerance. For the fade-out
            // that is everything before sample 456000, which is 57 s at 8 kHz.
            int changedOutside = 0;
            for (int i = 0; i < after.getNumSamples(); ++i)
                if ((i < from || i >= to) && after.getSample (0, i) != before.getSample (0, i))
                    ++changedOutside;
            EXPECT_EQ (changedOutside, 0) << c.request;
            // The silent end of the fade: the first sample for a fade-in, the last one for a
            // fade-out.
            const auto edge = c.from == 0.0 ? 0 : after.getNumSamples() - 1;
            EXPECT_NEAR (after.getSample (0, edge), 0.0f, 1.0e-4f) << c.request;
            // The middle of the range, sample 468000 for the fade-out, must differ too, so a
            // change at the very edge alone doesn't pass for a fade.
            EXPECT_GT (std::abs (after.getSample (0, (from + to) / 2) - before.getSample (0, (from + to) / 2)), 0.0f) << c.request;
        }
    }
}
