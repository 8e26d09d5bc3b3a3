#pragma once

#include "platform/MoviePlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace varn
{
    class AppContext;
    class Document;

    /** The picture of a document's movie, in step with the document: while the transport plays
        or scrubs it the movie plays at the transport's speed and is nudged back when it
        drifts; while stopped it shows the frame at the selection edge that moved last, or
        where playback paused. A drag across it steps the selection frame by frame, four
        pixels a frame (Shift extends). The picture comes from a `MoviePlayer` decoding on its
        own thread; seeks go one at a time, loose and aimed ahead by their learned latency
        while playing, exact and coalesced to the latest while stopped. Message thread only. */
    class MoviePicture : public juce::Component
    {
    public:
        using PlayerFactory = std::function<std::unique_ptr<MoviePlayer> (const juce::File&)>;

        /** An empty factory plays movies through FFmpeg's libraries. */
        MoviePicture (AppContext& context, Document& document, PlayerFactory factory = {});
        ~MoviePicture() override;

        std::function<void()> onLoaded;
        std::function<void (long long)> onShowPosition;
        std::function<std::optional<long long>()> getPausedPosition;
        std::function<void()> onReturnFocus;

        /** The height that keeps the movie's aspect (16:9 while its size is unknown). */
        int getHeightForWidth (int width) const;
        double getFrameRate() const;
        long long getShownEdge() const;

        /** What the transport asks of the picture at one tick. */
        struct Follow
        {
            bool playing = false;
            double seconds = 0;
            double speed = 1.0;
        };

        /** Brings the player in line with the time to show: the timer's last step. */
        void follow (const Follow& wanted);
        MoviePlayer* getPlayer() const;
        bool isSeeking() const;
        double getSeekAhead() const;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseMove (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;

        class Impl;

    private:
        bool isTransportOnThis() const;

        AppContext& context;
        Document& document;
        bool dragActive = false, extendSelection = false;
        long long dragStartFrame = 0;
        long long anchor = 0;
        std::unique_ptr<Impl> impl;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MoviePicture)
    };
}
