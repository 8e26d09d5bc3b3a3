// The local language model on the tests' tiny random model (the real one is not here): the
// assistant's real system prompt and 45 examples, a first request that evaluates the whole
// prompt against a second that reuses it, and generation with and without the grammar.
#include "assistant/AssistantPrompt.h"
#include "assistant/TinyLanguageModel.h"

#include <benchmark/benchmark.h>

namespace varn
{
    namespace
    {
        const AssistantContext assistantContext { { "Vocals" }, "Stereo, 44.1 kHz, 3:10.000 long. Nothing selected (changes apply to all of it)." };

        LanguageModel& model()
        {
            static testing::TinyModel tiny (true);
            static LanguageModel m (tiny.model);
            return m;
        }

        std::optional<juce::String> ask (const juce::String& user, const juce::String& grammar, int maxTokens,
                                         const std::function<bool()>& keepGoing = {})
        {
            juce::String error;
            auto text = model().complete (getAssistantSystemPrompt (assistantContext), getAssistantExamples(),
                                          "[" + assistantContext.description + "]\n" + user, grammar, maxTokens, keepGoing, error);
            if (! text.has_value() && keepGoing == nullptr)
                std::fprintf (stderr, "%s\n", error.toRawUTF8());
            return text;
        }

        /** A cancel empties the kept tokens, so the next request evaluates its whole prompt. */
        void forget()
        {
            ask ("x", {}, 1, [] { return false; });
        }
    }

    static void firstRequest (benchmark::State& state)
    {
        int evaluated = 0;
        for (auto _ : state)
        {
            state.PauseTiming();
            forget();
            state.ResumeTiming();
            benchmark::DoNotOptimize (ask ("make it brighter", {}, 1));
            evaluated = model().getLastPromptTokensEvaluated();
        }
        state.counters["prompt tokens"] = evaluated;
    }
    BENCHMARK (firstRequest)->Unit (benchmark::kMillisecond);

    static void secondRequest (benchmark::State& state)
    {
        ask ("make it darker", {}, 1);
        int evaluated = 0, n = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (ask (++n % 2 == 0 ? "make it brighter" : "turn the vocals up", {}, 1));
            evaluated = model().getLastPromptTokensEvaluated();
        }
        state.counters["prompt tokens"] = evaluated;
    }
    BENCHMARK (secondRequest)->Unit (benchmark::kMillisecond);

    // 64 tokens after a prompt already evaluated; the grammar ends a reply where its JSON ends.
    static void generate (benchmark::State& state)
    {
        const auto grammar = state.range (0) != 0 ? getAssistantGrammar (assistantContext) : juce::String();
        ask ("make it brighter", grammar, 1);
        double tokens = 0;
        for (auto _ : state)
        {
            benchmark::DoNotOptimize (ask ("make it brighter", grammar, 64));
            tokens += model().getLastTokensGenerated();
        }
        state.counters["tokens/s"] = benchmark::Counter (tokens, benchmark::Counter::kIsRate);
        state.counters["tokens"] = tokens / (double) state.iterations();
    }
    BENCHMARK (generate)->Arg (0)->Arg (1)->ArgName ("grammar")->Unit (benchmark::kMillisecond);
}
