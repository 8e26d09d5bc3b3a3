#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace varn
{
    /** A muted player of a movie's picture, decoding on a thread of its own. It plays at a
        rate (0 = paused), keeps its own clock, seeks with a tolerance and says when a seek
        has finished (the completion may run on any thread), stops at the end, and hands out
        the latest frame scaled to fit a size. The picture's timing logic talks only to this
        interface, so it runs as well on a test's fake. */
    class MoviePlayer
    {
    public:
        /** One picture: 32-bit pixels, B G R A in memory order, row after row. */
        struct Frame
        {
            int width = 0, height = 0;
            std::vector<juce::uint8> pixels;
            double time = 0;
        };

        virtual ~MoviePlayer() = default;

        /** Width and height as shown (rotation applied) and nominal frame rate; zeros until
            known or when the movie has no readable picture. */
        virtual int getWidth() const = 0;
        virtual int getHeight() const = 0;
        virtual double getFrameRate() const = 0;

        virtual double getRate() const = 0;
        virtual void setRate (double rate) = 0;
        void pause() { setRate (0.0); }
        /** Seconds into the movie. */
        virtual double getCurrentTime() const = 0;
        /** Moves to a time, landing within the tolerance (0 for the exact frame); the completion
            follows once the picture there is ready, on any thread. */
        virtual void seek (double seconds, double tolerance, std::function<void()> completion) = 0;

        /** The size frames are scaled to fit, aspect kept. */
        virtual void setFitSize (int width, int height) = 0;
        /** Copies the newest frame when it is newer than the version given; returns its version. */
        virtual int takeFrame (int knownVersion, Frame& frame) const = 0;

        /** The FFmpeg libraries' player of a file; null with error set when it cannot open. */
        static std::unique_ptr<MoviePlayer> open (const juce::File& file, juce::String& error);
    };
}
