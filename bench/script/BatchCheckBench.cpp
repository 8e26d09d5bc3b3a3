// The batch window's script check after one typed character, on a script of 5,000 valid lines:
// the work of the check line (one parse, the batch rules, the transcript question) without
// drawing the label; the lines that did not change come from the line cache of the check
// before. Goal: at most 10 ms.

#include "processing/ProcessRegistry.h"
#include "script/Batch.h"
#include "script/ScriptCatalogue.h"

#include <benchmark/benchmark.h>

namespace
{
    void BM_BatchCheckAfterOneTypedCharacter (benchmark::State& state)
    {
        static const auto registry = varn::ProcessRegistry::createWithBuiltIns();
        juce::StringArray lines;
        for (const auto& entry : varn::Script::getCatalogue (registry))
            if (! entry.example.startsWith ("open") && ! entry.example.startsWith ("close") && ! entry.example.startsWith ("save"))
                lines.add (entry.example);
        juce::StringArray script;
        for (int i = 0; i < 5000; ++i)
            script.add (lines[i % lines.size()]);
        const auto base = script.joinIntoString ("\n");
        bool empty = true;
        int typed = 0;
        varn::Script::LineCache cache;
        varn::Script::parse (base, registry, cache);
        for (auto _ : state)
        {
            // the last line as it is typed: its digit changes each time
            const auto text = base + "\nnormalize to -" + juce::String (1 + typed++ % 9) + " dB";
            const auto parsed = varn::Script::parse (text, registry, cache);
            const auto problems = varn::Batch::check (parsed);
            empty = problems.empty() && ! varn::Script::needsTranscript (parsed.steps);
            benchmark::DoNotOptimize (empty);
        }
        state.counters["problems"] = (double) varn::Batch::check (varn::Script::parse (base, registry)).size();
    }
}

BENCHMARK (BM_BatchCheckAfterOneTypedCharacter)->Unit (benchmark::kMillisecond)->MinTime (2.0);
