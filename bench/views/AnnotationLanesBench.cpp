// The annotation lanes and the Transcript section with a long transcript: one paint of the
// lanes at 1600 x 78 (a transcript lane, a label lane, the problems row) of an hour at 48 kHz
// with 10,000 words and 5,000 problems, viewed whole, at one minute and at five seconds, beside
// the same paint of a 100-word transcript at five seconds (only visible words are drawn, so
// the two should cost about the same); then the Transcript section taking the 10,000 words
// (`setWords`) and searching them as one keystroke does (`findMatches`). No peer exists.
// Run under xvfb-run.

#include "app/AppContext.h"
#include "views/inspector/AnnotationLaneView.h"
#include "views/inspector/Inspector.h"
#include "views/inspector/TranscriptSection.h"
#include "DisplaySupport.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
    using namespace varn;

    constexpr double rate = 48000.0;
    // 172,800,000 samples, the length of both documents and the span that words and problems are
    // spread over.
    constexpr juce::int64 hour = (juce::int64) (3600 * rate);

    // Spreads count words evenly over the hour, each filling two thirds of its step. With 10,000 a
    // step is 17,280 samples, 0.36 s, and a word 0.24 s; with 100 a step is 36 s. The fixed seed
    // repeats the confidences. count must not be 0.
    std::vector<Annotation> words (int count)
    {
        static const char* const texts[] = { "so", "the", "um", "recording", "we", "made", "yesterday", "uh", "sounds", "better" };
        std::mt19937 random (3);
        std::uniform_real_distribution<float> confidence (0.3f, 1.0f);
        std::vector<Annotation> result;
        const auto step = hour / count;
        for (int i = 0; i < count; ++i)
            result.push_back ({ { i * step, i * step + step * 2 / 3 }, texts[i % 10], confidence (random) });
        return result;
    }

    std::vector<Problem> problems (int count)
    {
        std::vector<Problem> result;
        const auto step = hour / count;
        for (int i = 0; i < count; ++i)
        {
            Problem p;
            p.kind = (Problem::Kind) (i % 4);
            // With 5,000 problems a step is 34,560 samples, so even the long range, ending 10,600
            // samples in, stops before the next problem. The short one lasts 10 ms, the long one
            // 200 ms.
            p.range = { i * step + 1000, i * step + 1000 + (p.kind == Problem::damagedAudio ? 9600 : 480) };
            p.level = 6.0f;
            result.push_back (p);
        }
        return result;
    }

    // Everything the benchmarks share, built once. Members are constructed in the order written
    // and destroyed in reverse, so gui comes first to outlast the components, and the documents
    // and timelines come before the views that refer to them.
    struct Bench
    {
        juce::ScopedJuceInitialiser_GUI gui;
        // The time in the name gives each run a folder of its own, which the destructor removes.
        const juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("varn-lanes-bench-" + juce::String (juce::Time::currentTimeMillis()));
        std::unique_ptr<AppContext> context;
        Document document { EditList::silence (1, rate, hour), MarkerList() };
        Document shortDocument { EditList::silence (1, rate, hour), MarkerList() };
        TimelineView timeline, shortTimeline;
        std::unique_ptr<AnnotationLaneView> lanes, shortLanes;
        std::unique_ptr<Inspector> inspector;
        juce::Image image { juce::Image::ARGB, 1600, 78, true };

        Bench()
        {
            test::prepareDisplay();
            home.createDirectory();
            // The variables must be set before the AppContext is made, so that it starts with
            // these folders and not the user's own.
            for (auto* variable : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME" })
                setenv (variable, home.getChildFile (variable).getFullPathName().toRawUTF8(), 1);
            context = std::make_unique<AppContext>();

            const auto labels = std::vector<Annotation> { { { 0, hour / 2 }, "Part one", 1.0f }, { { hour / 2, hour }, "Part two", 1.0f } };
            // The two documents differ only in their number of words; labels, problems and size
            // are the same, so a difference in paint time comes from the transcript.
            for (auto* d : { &document, &shortDocument })
            {
                d->setTranscript (d->getState()->audio, words (d == &document ? 10000 : 100), "Transcript", 0);
                d->setAnnotationLane (AnnotationLane::Kind::labels, "Labels", labels, "Labels");
            }
            lanes = std::make_unique<AnnotationLaneView> (document, timeline);
            shortLanes = std::make_unique<AnnotationLaneView> (shortDocument, shortTimeline);
            lanes->setProblems (problems (5000));
            shortLanes->setProblems (problems (5000));
            for (auto* l : { lanes.get(), shortLanes.get() })
                l->setSize (1600, l->getPreferredHeight());
            // The image is 78 pixels high, so another lane height would mean painting something
            // other than what the results claim. Stopping is better than a misleading number.
            if (lanes->getHeight() != 78)
                std::abort();
            inspector = std::make_unique<Inspector> (*context, document);
        }

        ~Bench()
        {
            // The inspector was built on the context, so it goes first. The folder goes last, when
            // nothing made from it is left.
            inspector.reset();
            context.reset();
            home.deleteRecursively();
        }

        // Centres a window of the given length on the middle of the hour. Five seconds give 150
        // samples per pixel and a start at 86,280,000; 3,600 seconds give 108,000 per pixel and a
        // start at 0.
        static void view (TimelineView& t, double seconds)
        {
            t.width = 1600;
            t.documentLength = hour;
            t.samplesPerPixel = seconds * rate / 1600.0;
            t.viewStart = (double) hour / 2 - seconds * rate / 2;
        }

        Inspector::TranscriptSection& transcript()
        {
            return *dynamic_cast<Inspector::TranscriptSection*> (inspector->findSection ("Transcript"));
        }
    };

    Bench& bench()
    {
        // Built by the first benchmark that asks, before its timed loop, and reused by the others.
        static Bench instance;
        return instance;
    }

    void paintLanes (benchmark::State& state, bool longTranscript, double seconds)
    {
        auto& b = bench();
        auto& lanes = longTranscript ? *b.lanes : *b.shortLanes;
        // Each view has its own timeline, so setting one leaves the other alone. It is set once,
        // and the loop times only the painting.
        Bench::view (longTranscript ? b.timeline : b.shortTimeline, seconds);
        for (auto _ : state)
        {
            juce::Graphics g (b.image);
            lanes.paint (g);
        }
    }

    void setWords (benchmark::State& state)
    {
        auto& b = bench();
        auto& section = b.transcript();
        const auto all = words (10000);
        // A second list, one sample later throughout. Alternating between the two means that no
        // call gets the words the section already holds.
        auto shifted = all;
        for (auto& w : shifted)
            w.range += 1;
        bool flip = false;
        for (auto _ : state)
        {
            section.setWords ((flip = ! flip) ? shifted : all, rate);      // a change every time
            benchmark::DoNotOptimize (section.getWordRanges().data());
        }
    }

    void findMatches (benchmark::State& state)
    {
        auto& b = bench();
        auto& section = b.transcript();
        // Sets its own words, so the search does not depend on which benchmark ran before it.
        section.setWords (words (10000), rate);
        // The last word is half typed, as during a search. "recording", "we" and "made" follow
        // each other once in every ten words, so the phrase is there 1,000 times.
        section.searchField.setText ("recording we ma", false);
        for (auto _ : state)
        {
            section.findMatches();
            // A search that found nothing could look fast, so an empty result ends the run.
            if (section.getMatches().empty())
                std::abort();
        }
    }
}

BENCHMARK_CAPTURE (paintLanes, whole_10000_words, true, 3600.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (paintLanes, one_minute_10000_words, true, 60.0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (paintLanes, five_seconds_10000_words, true, 5.0)->Unit (benchmark::kMillisecond);
// To be read against the line above: at five seconds the long transcript has about 14 words in
// view and the short one a single word.
BENCHMARK_CAPTURE (paintLanes, five_seconds_100_words, false, 5.0)->Unit (benchmark::kMillisecond);
BENCHMARK (setWords)->Unit (benchmark::kMillisecond);
BENCHMARK (findMatches)->Unit (benchmark::kMillisecond);
