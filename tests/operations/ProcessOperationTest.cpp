/*
 * Runs processes on small noise documents held in memory and checks three things afterwards: the
 * samples, the undo history and the error text. A process is either built directly or made through
 * Operations::createProcess or processSteps, then handed to applyProcess with a scratch space.
 * Success shows as a new history step and changed audio, failure as a false return with no step
 * added. The tests share one read-only registry but build their own documents, so none depends on
 * another having run.
 */
#include "processing/ProcessTestSupport.h"

#include "document/Clip.h"
#include "document/Document.h"
#include "operations/ProcessOperation.h"
#include "plugins/PluginProcess.h"
#include "processing/ChannelProcesses.h"
#include "processing/PerpetualLooperProcess.h"
#include "processing/ProcessRegistry.h"

using namespace varn;
using namespace varn::test;

namespace
{
    const ProcessRegistry& registry()
    {
        // Built on the first call and kept until the program ends, so the returned reference stays
        // valid for every test.
        static const auto instance = ProcessRegistry::createWithBuiltIns();
        return instance;
    }
}

TEST (ProcessOperation, RendersTheChosenChannelOfTheSelectionAsOneNamedStep)
{
    // Declared before the document so that it is destroyed after it: the document is given a
    // pointer to its space.
    Scratch scratch;
    const auto input = noise (2, 1000);
    Document document (makeList (input), {});
    document.setAppContext (nullptr, &scratch.space);   // where the channels' merge is written
    // The checks compare exact samples right at the selection's edges, which a blend there would
    // alter.
    document.blendSettings.enabled = false;
    // The end is exclusive: of samples 100 to 600, 599 is the last one inverted and 600 keeps its
    // input value.
    document.setSelection ({ 100, 600 });
    document.setSelectedChannels ({ 1 }, 0);

    Invert invert;
    juce::String error;
    ASSERT_TRUE (Operations::applyProcess (document, invert, {}, {}, scratch.space, "invert", {}, error)) << error;

    const auto after = readAll (document.getState()->audio);
    // Channel 0 was not chosen, so it must match the input inside the selection (100, 599) as well
    // as outside it.
    for (int i : { 0, 100, 599, 999 })
        EXPECT_EQ (after.getSample (0, i), input.getSample (0, i)) << i;
    for (int i : { 99, 600 })
        EXPECT_EQ (after.getSample (1, i), input.getSample (1, i)) << i;
    for (int i : { 100, 599 })
        EXPECT_EQ (after.getSample (1, i), -input.getSample (1, i)) << i;
    // An assert, because the next lines index the first step.
    ASSERT_EQ (document.getHistory().size(), 1u);
    EXPECT_EQ (document.getHistory()[0].name, "Invert");
    EXPECT_EQ (document.getHistory()[0].scriptLine, "") << "a line cannot choose channels";

    // An empty list means all channels, so this second run can be written as a script line.
    document.setSelectedChannels ({}, 0);
    ASSERT_TRUE (Operations::applyProcess (document, invert, {}, {}, scratch.space, "invert", {}, error)) << error;
    EXPECT_EQ (document.getHistory().back().scriptLine, "invert");
    // Channel 0 is read because the first run left it alone, so one inversion shows. Channel 1 has
    // been inverted twice by now.
    EXPECT_EQ (readAll (document.getState()->audio).getSample (0, 100), -input.getSample (0, 100));
}

TEST (ProcessOperation, RefusalsAndCancelsLeaveTheDocument)
{
    Scratch scratch;
    Document document (makeList (noise (2, 48000)), {});
    juce::String error;

    // A process that changes the length cannot take one channel.
    document.setSelectedChannels ({ 0 }, 0);
    const auto stretch = registry().create ("PTDR");
    ASSERT_NE (stretch, nullptr);
    // Confirms the precondition, so that the refusal below can be put down to the length rule.
    ASSERT_TRUE (stretch->getInfo().changesLength);
    EXPECT_FALSE (Operations::applyProcess (document, *stretch, {}, {}, scratch.space, {}, {}, error));
    EXPECT_TRUE (error.contains ("changes the length of the audio")) << error;

    // A cancel says nothing.
    document.setSelectedChannels ({}, 0);
    Invert invert;
    // The progress callback returns false, which asks for the cancel. The error string still holds
    // the refusal above, so finding it empty also shows that applyProcess clears it.
    EXPECT_FALSE (Operations::applyProcess (document, invert, {}, {}, scratch.space, {}, [] (double) { return false; }, error));
    EXPECT_TRUE (error.isEmpty()) << error;

    // A target track that is gone is left out.
    EXPECT_FALSE (Operations::applyProcess (document, invert, {}, ProcessTargets { { 99 }, {} }, scratch.space, {}, {}, error));
    // Covers all three failed calls above, since they share this document.
    EXPECT_TRUE (document.getHistory().empty());
}

TEST (ProcessOperation, CreateMakesWhatTheMenuRuns)
{
    Document document (makeList (noise (2, 4800)), {});
    Clip clipboard;
    juce::String title, error;

    for (const auto* id : { "EQUA", "COMP" })
    {
        const auto process = Operations::createProcess (registry(), id, clipboard, document, nullptr, title, error);
        // The cast gives null both for a missing process and for one of another type, so this one
        // check catches either.
        ASSERT_NE (dynamic_cast<PluginProcess*> (process.get()), nullptr) << id;
        EXPECT_EQ (process->getInfo().title.isEmpty(), false);
    }
    EXPECT_EQ (Operations::pluginFor ("EQUA"), "Brimtone-6");
    EXPECT_EQ (Operations::pluginFor ("COMP"), "Kelvane-1");

    // Must come before the clipboard is filled: with no audio there, creation itself fails and the
    // title carries the reason.
    EXPECT_EQ (Operations::createProcess (registry(), "CNVL", clipboard, document, nullptr, title, error), nullptr);
    EXPECT_EQ (title, "Nothing on the Clipboard");

    // One channel is enough, even though the document has two.
    clipboard.audio = makeList (noise (1, 480));
    EXPECT_NE (Operations::createProcess (registry(), "CNVL", clipboard, document, nullptr, title, error), nullptr) << error;
    EXPECT_EQ (Operations::createProcess (registry(), "NOPE", clipboard, document, nullptr, title, error), nullptr);
}

// A process that can't run says why, through what the menu and a script make: never a bare
// "couldn't complete", and never a pass for a cancel that shows nothing.
TEST (ProcessOperation, AProcessThatCannotRunSaysWhy)
{
    Scratch scratch;
    Clip empty;
    juce::String title, error;
    const auto follow = [] { juce::NamedValueSet v; v.set ("target", 1); return v; }();
    const auto room = [] (int space) { juce::NamedValueSet v; v.set ("space", space); return v; };
    const juce::String fitNeedsAudio ("Amplitude Fit follows the loudness of what's on the clipboard: copy some audio first, "
                                      "or fit to a steady level.");
    // Creation succeeds even for the cases that cannot run. Their reason has to come out of
    // applyProcess later.
    const auto made = [&] (const char* id, const Clip& clipboard, const Document& document)
    {
        return Operations::createProcess (registry(), id, clipboard, document, nullptr, title, error);
    };

    // Each row builds its process from the document made for that row, then gives the values to
    // apply it with and the exact error expected.
    const struct Case
    {
        const char* name;
        std::function<std::shared_ptr<AudioProcess> (const Document&)> process;
        juce::NamedValueSet values;
        int channels;
        double seconds;
        juce::String says;      // empty: it runs
    } cases[] = {
        { "fit to an empty clipboard", [&] (const Document& d) { return made ("AMPF", empty, d); }, follow, 2, 1.0, fitNeedsAudio },
        { "fit to a steady level", [&] (const Document& d) { return made ("AMPF", empty, d); }, {}, 1, 1.0, {} },
        { "fit to the clipboard", [&] (const Document& d)
          {
              // This clip is gone once the lambda returns, before the process is applied, so the
              // process must not rely on it still existing. Its rate and channel count also differ
              // from the document's.
              Clip clipboard;
              clipboard.audio = makeList (noise (1, 4800, 3), 44100.0);
              return made ("AMPF", clipboard, d);
          }, follow, 2, 0.5, {} },
        { "a room ImpulseVerb doesn't have", [&] (const Document& d) { return made ("IVRB", empty, d); }, room (999), 1, 0.5,
          "ImpulseVerb has no such space: choose one of its list." },
        { "a chain that fits to an empty clipboard", [&] (const Document&)
          {
              // The first step could run alone; the chain must still report the second step's
              // problem, in the same words as when that step runs by itself.
              return Operations::processSteps (registry(), { { "NORM", {} }, { "AMPF", follow } }, scratch.space, "Recipe");
          }, {}, 2, 1.0, fitNeedsAudio },
        { "a chain ending in the Panner on mono", [&] (const Document&)
          {
              // The expected text is asked of the Panner itself with a mono list, so a change of
              // its wording doesn't break this row.
              return Operations::processSteps (registry(), { { "NORM", {} }, { "PANR", {} } }, scratch.space, "Recipe");
          }, {}, 1, 0.5, registry().create ("PANR")->getProblem (makeList (noise (1, 10)))  },
        { "a Perpetual Looper over more than two minutes", [&] (const Document&)
          {
              // Seconds 60 to 62 at 8000 Hz, the rate the loop below picks for this row. With
              // nothing selected, the whole 130 seconds counts, which is over the limit of 120.
              return std::make_shared<PerpetualLooperProcess> (juce::Range<juce::int64> (8000 * 60, 8000 * 62));
          }, {}, 1, 130.0, "The Perpetual Looper works on up to two minutes: select less around the loop." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Keeps the long row small: 130 seconds is 1,040,000 samples a channel at 8000 Hz, against
        // 6,240,000 at 48000.
        const auto rate = c.seconds > 60.0 ? 8000.0 : 48000.0;
        Document document (makeList (noise (c.channels, (int) (rate * c.seconds), 7), rate), {});
        document.setAppContext (nullptr, &scratch.space);
        // The string is shared by all rows, so text left by the previous one must not show up in
        // this row's messages.
        error.clear();
        const auto process = c.process (document);
        // A failure here leaves the whole test, so the rows after it are not run.
        ASSERT_NE (process, nullptr) << error;
        const bool ran = Operations::applyProcess (document, *process, c.values, {}, scratch.space, {}, {}, error);
        EXPECT_EQ (ran, c.says.isEmpty()) << error;
        // Compared whole, and for rows that run too: success must leave no text behind.
        EXPECT_EQ (error, c.says);
        EXPECT_EQ (document.getHistory().size(), ran ? 1u : 0u);
    }
}
