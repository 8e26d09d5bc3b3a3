// The user guide's search as typed in the help window, for one, two and three words over the
// thirteen built-in chapters (scored sections with their snippets), against counting each word's
// case-insensitive occurrences in the same chapters' plain text, as `grep -c -i -F` would, and
// `grep -c -i -F` itself run on the first word over the chapter files (wall time: the work is
// another process's); and one layout of the longest chapter at the page's 760-pixel width.

#include "ui/HelpWindow.h"
#include "ui/UserGuide.h"

#include "TestPaths.h"

#include <benchmark/benchmark.h>

namespace
{
    using namespace varn;

    const char* const queries[] = { "loop", "loop tuner", "remove the noise" };

    void guideSearch (benchmark::State& state)
    {
        const auto& guide = UserGuide::getBuiltIn();
        const juce::String query (queries[state.range (0)]);
        size_t found = 0;
        for (auto _ : state)
            found += guide.search (query, 50).size();
        benchmark::DoNotOptimize (found);
        state.SetLabel (query.toStdString());
    }

    /** The peer: every word's occurrences in every block's text, ignoring case, unscored. */
    void substringCount (benchmark::State& state)
    {
        const auto& guide = UserGuide::getBuiltIn();
        const auto words = juce::StringArray::fromTokens (queries[state.range (0)], " ", "");
        int found = 0;
        for (auto _ : state)
            for (const auto& chapter : guide.getChapters())
                for (const auto& block : chapter.blocks)
                    for (const auto& word : words)
                        for (int at = block.text.indexOfIgnoreCase (word); at >= 0; at = block.text.indexOfIgnoreCase (at + 1, word))
                            ++found;
        benchmark::DoNotOptimize (found);
        state.SetLabel (queries[state.range (0)]);
    }

    /** The peer the same run names: `grep -c -i -F` of the first word over the chapter files,
        a process started per query as a search box calling out would. */
    void grepFirstWord (benchmark::State& state)
    {
        juce::StringArray command { "grep", "-c", "-i", "-F",
                                    juce::StringArray::fromTokens (queries[state.range (0)], " ", "")[0] };
        for (const auto& file : juce::File (test::sourceFolder()).getChildFile ("resources/help").findChildFiles (juce::File::findFiles, false, "*.md"))
            command.add (file.getFullPathName());
        int lines = 0;
        for (auto _ : state)
        {
            juce::ChildProcess grep;
            if (grep.start (command))
                lines += juce::StringArray::fromLines (grep.readAllProcessOutput()).size();
        }
        benchmark::DoNotOptimize (lines);
        state.SetLabel (queries[state.range (0)]);
    }

    void layOutLongestChapter (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        const auto& chapters = UserGuide::getBuiltIn().getChapters();
        int longest = 0;
        size_t most = 0;
        for (size_t i = 0; i < chapters.size(); ++i)
        {
            size_t size = 0;
            for (const auto& block : chapters[i].blocks)
                size += (size_t) block.text.length();
            if (size > most)
                std::tie (most, longest) = std::make_pair (size, (int) i);
        }
        HelpWindow::Page page;
        for (auto _ : state)
        {
            page.setChapter (longest, {});
            page.layOut (760);
        }
        state.SetLabel (chapters[(size_t) longest].title.toStdString() + ", " + std::to_string (most) + " characters");
    }
}

BENCHMARK (guideSearch)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (substringCount)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond);
BENCHMARK (grepFirstWord)->DenseRange (0, 2)->Unit (benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK (layOutLongestChapter)->Unit (benchmark::kMillisecond);
