// The batch window on a script of 10,000 different lines, as one keystroke costs it: the
// check (one parse with the line cache of the check before, the batch rules, the transcript
// question), which the window runs on a thread for a script this long, and the editor's own
// part on the message thread (the character typed, the caret's line that the 5 Hz watch asks).
// Goal: a keystroke under 10 ms on the message thread.

#include "processing/ProcessRegistry.h"
#include "script/Batch.h"
#include "controls/batch/BatchWindow.h"

#include <benchmark/benchmark.h>

namespace
{
    /** 10,000 lines, no two alike: gains, markers at times, and notes. */
    juce::String longScript()
    {
        juce::StringArray lines;
        for (int i = 0; i < 10000; ++i)
            lines.add (i % 3 == 0 ? "gain -" + juce::String (i / 100) + "." + juce::String (i % 100).paddedLeft ('0', 2) + " dB"
                     : i % 3 == 1 ? "marker at " + juce::String (i / 60) + ":" + juce::String (i % 60).paddedLeft ('0', 2)
                                        + " \"Take " + juce::String (i) + "\""
                                  : "# step " + juce::String (i) + " of the long script");
        return lines.joinIntoString ("\n");
    }

    void BM_BatchCheckAfterOneTypedCharacter (benchmark::State& state)
    {
        static const auto registry = varn::ProcessRegistry::createWithBuiltIns();
        const auto base = longScript();
        int typed = 0;
        varn::Script::LineCache cache;
        varn::Script::parse (base, registry, cache);
        for (auto _ : state)
        {
            // a line in the middle as it is typed: its digit changes each time
            const auto text = base.replace ("gain -50.01 dB", "gain -50.0" + juce::String (1 + typed++ % 9) + " dB");
            const auto parsed = varn::Script::parse (text, registry, cache);
            const auto problems = varn::Batch::check (parsed);
            benchmark::DoNotOptimize (problems.empty() && ! varn::Script::needsTranscript (parsed.steps));
        }
        state.counters["problems"] = (double) varn::Batch::check (varn::Script::parse (base, registry)).size();
    }

    void BM_BatchEditorKeystrokeAndCaretLine (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        varn::ScriptEditor editor;
        editor.setBounds (0, 0, 700, 500);
        editor.setText (longScript(), false);
        editor.setCaretPosition (editor.getText().indexOf ("Take 5002"));
        int line = 0;
        for (auto _ : state)
        {
            editor.insertTextAtCaret ("x");
            editor.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
            line += editor.getCaretLineNumber();
        }
        benchmark::DoNotOptimize (line);
        state.counters["line"] = editor.getCaretLineNumber();
    }
}

BENCHMARK (BM_BatchCheckAfterOneTypedCharacter)->Unit (benchmark::kMillisecond)->MinTime (2.0);
BENCHMARK (BM_BatchEditorKeystrokeAndCaretLine)->Unit (benchmark::kMillisecond)->MinTime (2.0);
