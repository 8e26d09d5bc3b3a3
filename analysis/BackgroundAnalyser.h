#pragma once

#include "processing/analysis/ContentAnalysis.h"
#include "document/Document.h"
#include "effects/Problem.h"

#include <juce_events/juce_events.h>

namespace varn
{
    /** Keeps an up-to-date content analysis and list of problems for one open document. It
        waits until the user has not edited for 1.5 s, analyses the whole main audio on its
        thread "Content analysis", optionally searches it for problems, and hands the results
        to the message thread. Silences and problems found on an older state are carried over
        to the current audio; the analysis itself is offered only while it describes the
        current state.

        Owned by the document editor. The message thread makes requests, reads results and
        receives deliveries (posted with a weak reference); the thread reads only the state
        snapshot it was handed and two atomics.
    */
    class BackgroundAnalyser : private juce::Thread,
                               private juce::Timer,
                               private Document::Listener
    {
    public:
        using StatePtr = Document::StatePtr;

        explicit BackgroundAnalyser (Document& document);
        ~BackgroundAnalyser() override;

        /** Called on the message thread when the analysis goes stale (an edit) or a new one arrives. */
        std::function<void()> onChange;

        /** Analyses the document's current state as soon as the thread is free. */
        void request();
        void setFindsProblems (bool shouldFind);
        /** Ends the thread, waiting up to 10 s. */
        void stop();

        /** The latest analysis while it was made from the current state, else null. */
        std::shared_ptr<const ContentAnalysis> getCurrent() const;
        /** The latest analysis, whichever state it was made from. */
        std::shared_ptr<const ContentAnalysis> getLatest() const noexcept   { return current; }
        /** The latest analysis's silences of at least that long, on the current audio. */
        std::vector<juce::Range<juce::int64>> getSilences (double minSeconds) const;
        /** The latest problems, on the current audio. Message thread. */
        const std::vector<Problem>& getProblems();

        /** A request is waiting for its result, or the wait after an edit runs. */
        bool isBusy() const                 { return pending || isTimerRunning(); }
        bool isPending() const noexcept     { return pending; }
        bool isAnalysing() const noexcept   { return analysing.load(); }
        int getPendingRequests() const noexcept { return pendingRequests.load(); }

        static constexpr int waitAfterEditMs = 1500;

        /** What the thread finds for one state: its content analysis and, when asked, its
            problems; none on cancel. The whole of one request's work, on the calling thread. */
        struct Found
        {
            ContentAnalysis analysis;
            std::vector<Problem> problems;
        };
        static std::optional<Found> analyseState (const DocumentState& state, bool findProblems,
                                                  const ProgressCallback& progress);

        /** Where the thread's results arrive, on the message thread (tests hand theirs in). */
        void delivered (std::shared_ptr<const ContentAnalysis> analysis, StatePtr state, std::vector<Problem> found);

    private:
        void run() override;
        void timerCallback() override;
        void documentChanged (Document&) override;

        Document& document;
        std::shared_ptr<const ContentAnalysis> current;
        StatePtr analysedState;
        std::vector<Problem> problems, mappedProblems;
        StatePtr mappedState;

        juce::CriticalSection lock;
        StatePtr requestedState;
        std::atomic<int> generation { 0 };
        std::atomic<bool> findsProblems { true };
        bool pending = false;
        std::atomic<bool> analysing { false };
        std::atomic<int> pendingRequests { 0 };
        juce::WaitableEvent wakeUp;

        JUCE_DECLARE_WEAK_REFERENCEABLE (BackgroundAnalyser)
        JUCE_DECLARE_NON_COPYABLE (BackgroundAnalyser)
    };
}
