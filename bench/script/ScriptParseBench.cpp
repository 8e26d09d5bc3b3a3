// Script::parse of a long script: valid lines (every example and catalogue line, repeated) and
// lines no command knows, which search the examples for a suggestion.

#include "processing/ProcessRegistry.h"
#include "script/Script.h"

#include <benchmark/benchmark.h>

namespace
{
    const varn::ProcessRegistry& registry()
    {
        // Built at the first call and then shared by all the benchmarks here.
        static const auto r = varn::ProcessRegistry::createWithBuiltIns();
        return r;
    }

    juce::String scriptOf (const juce::StringArray& lines, int count)
    {
        juce::StringArray script;
        for (int i = 0; i < count; ++i)
            script.add (lines[i % lines.size()]);
        return script.joinIntoString ("\n");
    }

    // Every line added here has to parse, because both benchmarks of valid lines report an error
    // for one that does not. Adding lines also changes the mix, so lines/s is only comparable
    // between runs with the same list.
    juce::StringArray validLines()
    {
        auto lines = varn::Script::getExamples (registry());
        for (const auto& entry : varn::Script::getCatalogue (registry()))
            lines.add (entry.example);
        // These add forms with several parts to the examples: padded word selections, an envelope
        // with two points, and quoted names and values.
        lines.addArray ({ "delete every word \"um\" padded by 50 ms before, 300 ms after",
                          "normalize to -1 dB on every word \"um\" padded by 100 ms",
                          "gain envelope gain -6 dB at 25% then 0 dB", "transpose up from C to A",
                          "insert 2 \"X\", \"Mode\" \"Vintage\"", "select tracks 1, \"Vocals\"" });
        return lines;
    }

    void parseValidLines (benchmark::State& state)
    {
        // The text is joined once, before the loop, so only the parse is timed.
        const auto text = scriptOf (validLines(), 100000);
        for (auto _ : state)
        {
            const auto parsed = varn::Script::parse (text, registry());
            if (! parsed.errors.empty())
                state.SkipWithError (parsed.errors.front().message.toRawUTF8());
            benchmark::DoNotOptimize (parsed);
        }
        // The library divides a rate counter by the measured time: 20 passes in 10 s give 200,000
        // lines/s. The 100000.0 must equal the number of lines in the script above.
        state.counters["lines/s"] = benchmark::Counter (100000.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }

    // Every line through the parser itself: Script::parse reads a line it has already met in the
    // same text from that reading, which the repeated script above mostly measures.
    void parseEachValidLine (benchmark::State& state)
    {
        const auto source = validLines();
        juce::StringArray lines;
        // The same sequence scriptOf would give, but kept as separate strings, so splitting a text
        // into lines is not part of this measurement.
        for (int i = 0; i < 100000; ++i)
            lines.add (source[i % source.size()]);
        for (auto _ : state)
        {
            for (const auto& line : lines)
            {
                juce::String error;
                // An empty result marks a line that was not understood, with the reason in error.
                auto step = varn::Script::parseLine (line, registry(), error);
                if (! step)
                    state.SkipWithError (error.toRawUTF8());
                benchmark::DoNotOptimize (step);
            }
        }
        state.counters["lines/s"] = benchmark::Counter (100000.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }

    void parseEachUnknownLine (benchmark::State& state)
    {
        // Near misses of real commands beside words that resemble none. Nothing here checks that
        // they fail, so they must stay lines no command accepts.
        const juce::StringArray source { "slect all", "normalise the whole thing louder please", "frobnicate 3 times",
                                         "put a fade on the end of it", "xyzzy" };
        for (auto _ : state)
        {
            // Ten thousand lines, a tenth of the valid benchmarks' count; the rate below uses the
            // same number.
            for (int i = 0; i < 10000; ++i)
            {
                juce::String error;
                auto step = varn::Script::parseLine (source[i % source.size()], registry(), error);
                benchmark::DoNotOptimize (step);
                benchmark::DoNotOptimize (error);
            }
        }
        state.counters["lines/s"] = benchmark::Counter (10000.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }

    void parseUnknownLines (benchmark::State& state)
    {
        // The same five lines as in parseEachUnknownLine, each 2,000 times in one text, so that
        // the two results show what Script::parse saves on repeated lines. Errors are expected
        // here and not reported.
        const auto text = scriptOf ({ "slect all", "normalise the whole thing louder please", "frobnicate 3 times",
                                      "put a fade on the end of it", "xyzzy" }, 10000);
        for (auto _ : state)
        {
            const auto parsed = varn::Script::parse (text, registry());
            benchmark::DoNotOptimize (parsed);
        }
        state.counters["lines/s"] = benchmark::Counter (10000.0 * (double) state.iterations(), benchmark::Counter::kIsRate);
    }
}

// No iteration count is set, so the library repeats each benchmark until its time is long enough
// to trust.
BENCHMARK (parseValidLines)->Unit (benchmark::kMillisecond);
BENCHMARK (parseUnknownLines)->Unit (benchmark::kMillisecond);
BENCHMARK (parseEachValidLine)->Unit (benchmark::kMillisecond);
BENCHMARK (parseEachUnknownLine)->Unit (benchmark::kMillisecond);
