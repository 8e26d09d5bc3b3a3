/*
 * Keeps a content analysis of the document up to date on a worker thread. A request stores a
 * snapshot and wakes the thread, which analyses it and posts the result to the message thread
 * together with that snapshot. Raising generation makes the running analysis stop at its next
 * progress call, so an edit abandons it at once, while the new request waits for the timer. Until
 * a newer result arrives, silences and problems are carried over from the analysed audio to the
 * edited one.
 */
#include "analysis/BackgroundAnalyser.h"
#include "document/ThreadStopping.h"

#include "document/TranscriptMapping.h"
#include "effects/ProblemFinder.h"

#include <algorithm>

namespace varn
{
    namespace
    {
        /** The problems of the whole main audio: plosives, harsh S's and hum from the analysis,
            clicks and damaged stretches from the samples. */
        std::vector<Problem> problemsOf (const DocumentState& state, const ContentAnalysis& analysis,
                                         const ProgressCallback& progress)
        {
            const juce::Range<juce::int64> all { 0, std::max<juce::int64> (0, state.audio.getLength()) };
            auto problems = ProblemFinder::find (analysis, true, progress);
            const auto clicksAndDamage = ProblemFinder::findClicksAndDamage (state.audio, all, progress);
            ProblemFinder::merge (problems, ProblemFinder::findHum (analysis, all));
            // The empty list returned on a cancel looks like audio without problems, so
            // analyseState asks the progress again before it uses the list.
            if (! reportProgress (progress, 1.0))
                return {};
            ProblemFinder::merge (problems, clicksAndDamage);
            return problems;
        }

        std::vector<Annotation> asAnnotations (const std::vector<juce::Range<juce::int64>>& ranges)
        {
            std::vector<Annotation> items;
            for (auto& r : ranges)
                items.push_back ({ r, {}, 1.0f });
            return items;
        }
    }

    BackgroundAnalyser::BackgroundAnalyser (Document& d)
        : juce::Thread ("Content analysis"), document (d)
    {
        // Making a weak reference sets up the shared part inside masterReference. Doing it here,
        // before the thread starts, means run() and the message thread never race to create it.
        juce::WeakReference<BackgroundAnalyser> { this };
        document.addListener (this);
        startThread();
        request();
    }

    BackgroundAnalyser::~BackgroundAnalyser()
    {
        // The listener goes first so that no edit can start the timer again, and stop() then ends
        // the thread. Clearing masterReference last turns results still queued for the message
        // thread into calls that do nothing.
        document.removeListener (this);
        stop();
        masterReference.clear();
    }

    void BackgroundAnalyser::request()
    {
        {
            const juce::ScopedLock sl (lock);
            requestedState = document.getState();
            // Set to 1 and not added to, because a newer snapshot replaces one that has not been
            // taken yet.
            pendingRequests = 1;
            ++generation;
        }
        pending = true;
        wakeUp.signal();
    }

    void BackgroundAnalyser::documentChanged (Document&)
    {
        // Stops the running analysis now, but restarts the wait with each edit, so a burst of
        // edits leads to one request after the last of them. Listeners are told at once because
        // getCurrent() no longer matches the document.
        ++generation;
        startTimer (waitAfterEditMs);
        if (onChange)
            onChange();
    }

    void BackgroundAnalyser::timerCallback()
    {
        // The timer repeats by nature; stopping it makes it fire once per wait.
        stopTimer();
        request();
    }

    void BackgroundAnalyser::setFindsProblems (bool shouldFind)
    {
        // Only a real change of the setting costs a new analysis.
        if (findsProblems.exchange (shouldFind) != shouldFind)
            request();
    }

    void BackgroundAnalyser::stop()
    {
        // The new generation and the exit flag both make the progress callback return false, and
        // the signal wakes a thread that waits without a time limit. All of this has to come
        // before the wait for the thread to end.
        stopTimer();
        ++generation;
        signalThreadShouldExit();
        wakeUp.signal();
        stopThreadWithoutKilling (*this, "Content analysis");
    }

    void BackgroundAnalyser::run()
    {
        while (! threadShouldExit())
        {
            wakeUp.wait (-1);

            StatePtr state;
            int g = 0;
            {
                // Taken, counted and marked under the lock: a request made meanwhile is either
                // this one or stays pending, and never cancels the state it handed over.
                const juce::ScopedLock sl (lock);
                // Swapping leaves requestedState null, so a wake-up with no new request, such as
                // the one from stop(), finds nothing to analyse.
                std::swap (state, requestedState);
                pendingRequests = 0;
                analysing = state != nullptr;
                g = generation;
            }
            if (state == nullptr || threadShouldExit())
            {
                analysing = false;
                continue;
            }

            // The fraction is ignored: this callback only says whether the work is still wanted.
            const ProgressCallback progress = [this, g] (double) { return ! threadShouldExit() && generation == g; };
            auto result = analyseState (*state, findsProblems, progress);

            // Finished before the result is handed over: the message thread reads this flag when
            // the result arrives, and on one core it may arrive before this thread runs again.
            const auto deliver = result.has_value() && progress (1.0);
            analysing = false;
            if (deliver)
            {
                auto shared = std::make_shared<const ContentAnalysis> (std::move (result->analysis));
                auto found = std::move (result->problems);
                // This object may be gone by the time the message is handled, so the callback
                // holds it weakly. The snapshot travels along to record which audio the result
                // describes.
                juce::WeakReference<BackgroundAnalyser> weak (this);
                juce::MessageManager::callAsync ([weak, shared, state, found]
                {
                    if (auto* self = weak.get())
                        self->delivered (shared, state, found);
                });
            }
        }
    }

    std::optional<BackgroundAnalyser::Found> BackgroundAnalyser::analyseState (const DocumentState& state, bool findProblems,
                                                                                const ProgressCallback& progress)
    {
        const juce::Range<juce::int64> all { 0, std::max<juce::int64> (0, state.audio.getLength()) };
        auto analysis = ContentAnalysis::analyse (state.audio, all, progress, state.channelNames);
        // The progress is asked even after a finished analysis, so that a cancel in its last
        // moments is not missed.
        if (! analysis || ! reportProgress (progress, 1.0))
            return std::nullopt;

        Found found { std::move (*analysis), {} };
        if (findProblems)
        {
            found.problems = problemsOf (state, found.analysis, progress);
            if (! reportProgress (progress, 1.0))
                return std::nullopt;
        }
        return found;
    }

    void BackgroundAnalyser::delivered (std::shared_ptr<const ContentAnalysis> analysis, StatePtr state,
                                        std::vector<Problem> found)
    {
        current = std::move (analysis);
        analysedState = std::move (state);
        problems = std::move (found);
        // The document may still hold the state that was mapped last, so without this reset
        // getProblems() would go on returning the old list.
        mappedState = nullptr;
        pending = false;
        if (onChange)
            onChange();
    }

    std::shared_ptr<const ContentAnalysis> BackgroundAnalyser::getCurrent() const
    {
        // After an edit this is null until a new result arrives, whereas getSilences() and
        // getProblems() go on answering with mapped ranges.
        return analysedState != nullptr && analysedState == document.getState() ? current : nullptr;
    }

    std::vector<juce::Range<juce::int64>> BackgroundAnalyser::getSilences (double minSeconds) const
    {
        if (current == nullptr)
            return {};
        // The minimum is applied to the analysed audio, before the mapping; ranges that an edit
        // has shortened are not measured again.
        auto silences = current->getSilences (minSeconds);

        const auto now = document.getState();
        if (analysedState != nullptr && analysedState != now)
        {
            const auto carried = mapToEditedAudio (analysedState->audio, asAnnotations (silences), now->audio);
            silences.clear();
            for (auto& a : carried)
                silences.push_back (a.range);
            // Edits can move audio about, so the mapped ranges are put back in order of their
            // start.
            std::stable_sort (silences.begin(), silences.end(),
                              [] (auto& a, auto& b) { return a.getStart() < b.getStart(); });
        }
        return silences;
    }

    // The reference is to a cached list that is rebuilt on the first call after an edit or a new
    // result, so callers should not hold on to it past that.
    const std::vector<Problem>& BackgroundAnalyser::getProblems()
    {
        JUCE_ASSERT_MESSAGE_THREAD
        const auto now = document.getState();
        if (mappedState == now)
            return mappedProblems;

        mappedState = now;
        if (analysedState != nullptr && analysedState != now)
        {
            std::vector<Annotation> items;
            // Only annotations can be mapped, so each carries the index of its problem as text:
            // the third problem travels as "2". Whatever comes back is matched to its original by
            // that number, even if some are dropped or the order changes.
            for (size_t i = 0; i < problems.size(); ++i)
                items.push_back ({ problems[i].range, juce::String ((int) i), 1.0f });

            mappedProblems.clear();
            for (auto& a : mapToEditedAudio (analysedState->audio, items, now->audio))
            {
                const auto index = a.text.getIntValue();
                if (index >= 0 && (size_t) index < problems.size())
                {
                    // The problem is copied with all its details and only its range is replaced,
                    // leaving the original list ready for the next mapping.
                    auto p = problems[(size_t) index];
                    p.range = a.range;
                    mappedProblems.push_back (std::move (p));
                }
            }
            std::stable_sort (mappedProblems.begin(), mappedProblems.end(),
                              [] (auto& a, auto& b) { return a.range.getStart() < b.range.getStart(); });
        }
        else
        {
            // Either the document is just as analysed, or there is no analysed state to map from.
            mappedProblems = problems;
        }
        return mappedProblems;
    }
}
