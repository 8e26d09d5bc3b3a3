/*
 * Plays a movie's picture by decoding it with FFmpeg on one thread and handing scaled BGRA frames
 * to the caller. Seeks, rate changes and the fit size are left under a mutex; the first two wake
 * the thread, which serves a seek before it goes on playing. Time is computed from a base, a start
 * and a rate, not counted in frames. A finished frame raises a version number, by which the caller
 * learns that there is something new to take.
 */
#include "platform/MoviePlayer.h"

// FFmpeg's headers are plain C and do not declare C linkage themselves; without this the linker
// would look for C++ names.
extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <condition_variable>
#include <mutex>
#include <optional>

namespace varn
{
    namespace
    {
        /** Decodes on the "Varn movie picture" thread. The clock runs from where the last seek
            or rate change left it; the thread shows each decoded frame when the clock reaches it.
            The message thread only posts requests under the lock and reads results. */
        class FFmpegMoviePlayer final : public MoviePlayer
        {
        public:
            explicit FFmpegMoviePlayer (const juce::File& f) : file (f)
            {
                // Started in the body, not the initialiser list: the thread member is declared
                // before the mutex, the condition and the state, and run needs all of them
                // constructed.
                thread = std::thread ([this] { run(); });
            }

            // Sets quit under the lock, so the decoding thread cannot miss it between testing its
            // condition and going to sleep. The join comes before the members are destroyed, since
            // the thread uses them to its end.
            ~FFmpegMoviePlayer() override
            {
                {
                    std::lock_guard<std::mutex> lock (mutex);
                    quit = true;
                }
                wake.notify_all();
                thread.join();
            }

            int getWidth() const override           { std::lock_guard<std::mutex> l (mutex); return width; }
            int getHeight() const override          { std::lock_guard<std::mutex> l (mutex); return height; }
            double getFrameRate() const override    { std::lock_guard<std::mutex> l (mutex); return frameRate; }

            double getRate() const override
            {
                std::lock_guard<std::mutex> l (mutex);
                return rate;
            }

            void setRate (double newRate) override
            {
                {
                    std::lock_guard<std::mutex> l (mutex);
                    if (newRate == rate)
                        return;
                    // The time reached at the old rate becomes the new base, so the clock does not
                    // jump. From base 10 after 2 seconds at rate 1 the base is 12, and a second at
                    // rate 2 then gives 14. The base must be set first, as clockNow still needs
                    // the old start and rate.
                    clockBase = clockNow();
                    clockStart = now();
                    // Negative rates become 0, a pause: decoding only runs forwards.
                    rate = std::max (0.0, newRate);
                }
                wake.notify_all();
            }

            double getCurrentTime() const override
            {
                std::lock_guard<std::mutex> l (mutex);
                return clockNow();
            }

            void seek (double seconds, double tolerance, std::function<void()> completion) override
            {
                {
                    std::lock_guard<std::mutex> l (mutex);
                    // Only one request waits at a time. During a quick run of seeks the thread
                    // thus goes to the latest position instead of working through each one.
                    if (pendingSeek && pendingSeek->completion)
                        pendingSeek->completion();      // overtaken: it has finished as far as anyone waits
                    pendingSeek = SeekRequest { std::max (0.0, seconds), std::max (0.0, tolerance), std::move (completion) };
                }
                wake.notify_all();
            }

            void setFitSize (int w, int h) override
            {
                // No wake-up here: the new size applies from the next frame that is published.
                std::lock_guard<std::mutex> l (mutex);
                fitWidth = std::max (1, w);
                fitHeight = std::max (1, h);
            }

            int takeFrame (int knownVersion, Frame& out) const override
            {
                std::lock_guard<std::mutex> l (mutex);
                // The pixels are copied only when the caller's version is out of date, so polling
                // with the last returned version is cheap. Version 0 means no frame has been shown
                // yet.
                if (frameVersion != knownVersion)
                    out = shown;
                return frameVersion;
            }

        private:
            struct SeekRequest
            {
                double seconds = 0, tolerance = 0;
                std::function<void()> completion;
            };

            static double now() { return juce::Time::getMillisecondCounterHiRes() * 0.001; }
            double clockNow() const { return clockBase + (now() - clockStart) * rate; }

            //==============================================================================
            void run()
            {
                // close runs even when opening stopped halfway, because FFmpeg's free functions
                // accept the pointers that are still null.
                if (openFile())
                    decodeLoop();
                close();
            }

            bool openFile()
            {
                if (avformat_open_input (&format, file.getFullPathName().toRawUTF8(), nullptr, nullptr) < 0)
                    return false;
                if (avformat_find_stream_info (format, nullptr) < 0)
                    return false;
                const AVCodec* codec = nullptr;
                streamIndex = av_find_best_stream (format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
                if (streamIndex < 0 || codec == nullptr)
                    return false;
                auto* stream = format->streams[streamIndex];
                decoder = avcodec_alloc_context3 (codec);
                if (decoder == nullptr || avcodec_parameters_to_context (decoder, stream->codecpar) < 0
                    || avcodec_open2 (decoder, codec, nullptr) < 0)
                    return false;
                packet = av_packet_alloc();
                decoded = av_frame_alloc();

                double rotation = 0;
                if (const auto* matrix = av_stream_get_side_data (stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr))
                    rotation = av_display_rotation_get (reinterpret_cast<const int32_t*> (matrix));
                // The angle is reduced to its distance from a quarter turn, within one degree: 90,
                // -90 and 270 count as turned, 0 and 180 do not.
                const bool turned = std::abs (std::fmod (std::abs (rotation), 180.0) - 90.0) < 1.0;
                // The average rate is preferred; the stream's base rate stands in when no average
                // is known.
                const auto rateQ = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;

                // The lock lets the message thread see size and rate change together. This thread
                // alone writes them and the time base, so seekTo and decodeNext read them without
                // it.
                std::lock_guard<std::mutex> l (mutex);
                width = turned ? decoder->height : decoder->width;
                height = turned ? decoder->width : decoder->height;
                frameRate = rateQ.num > 0 && rateQ.den > 0 ? av_q2d (rateQ) : 0.0;
                timeBase = av_q2d (stream->time_base);
                return true;
            }

            void close()
            {
                sws_freeContext (scaler);
                av_frame_free (&decoded);
                av_packet_free (&packet);
                avcodec_free_context (&decoder);
                avformat_close_input (&format);
            }

            /** The next decoded frame's time, or none at the end or on an error. */
            std::optional<double> decodeNext()
            {
                for (;;)
                {
                    // The decoder is asked for a frame before it is fed, since one packet may
                    // yield no frame or several. It asks for more input with EAGAIN, which leads
                    // on to the read below.
                    const auto got = avcodec_receive_frame (decoder, decoded);
                    if (got == 0)
                    {
                        // The timestamp counts in time base units: 180000 at 1/90000 is 2.0
                        // seconds. A frame with no timestamp gets 0.
                        const auto pts = decoded->best_effort_timestamp != AV_NOPTS_VALUE ? decoded->best_effort_timestamp : decoded->pts;
                        return pts == AV_NOPTS_VALUE ? 0.0 : (double) pts * timeBase;
                    }
                    if (got == AVERROR_EOF)
                        return std::nullopt;
                    if (got != AVERROR (EAGAIN))
                        return std::nullopt;

                    const auto read = av_read_frame (format, packet);
                    // A read error is handled like the end of the file. After the empty packet the
                    // decoder gives out its remaining frames and then AVERROR_EOF, which ends this
                    // loop.
                    if (read < 0)
                    {
                        avcodec_send_packet (decoder, nullptr);     // drain what the decoder holds
                        continue;
                    }
                    if (packet->stream_index == streamIndex)
                        avcodec_send_packet (decoder, packet);
                    // Each packet read holds a reference, so it is released here whether it went
                    // to the decoder or belonged to another stream.
                    av_packet_unref (packet);
                }
            }

            /** Scales the decoded frame into `shown` and counts a new version. */
            void publish (double time)
            {
                int fw, fh;
                {
                    // The fit size is copied so that the slow scaling runs without the lock and
                    // the message thread is not held up.
                    std::lock_guard<std::mutex> l (mutex);
                    fw = fitWidth;
                    fh = fitHeight;
                }
                const auto sw = decoded->width, sh = decoded->height;
                if (sw < 1 || sh < 1)
                    return;
                // Fits the frame inside the box, keeping its shape and never enlarging it: 1920 by
                // 1080 in 640 by 360 scales by a third, while 320 by 240 stays. The lower limit of
                // 1 below saves a very flat frame from rounding to no height.
                const auto scale = std::min ({ 1.0, (double) fw / sw, (double) fh / sh });
                const auto dw = std::max (1, (int) std::lround (sw * scale)), dh = std::max (1, (int) std::lround (sh * scale));
                // Returns the same scaler while sizes and formats match, else frees it and makes
                // another, so the result must replace the old pointer.
                scaler = sws_getCachedContext (scaler, sw, sh, (AVPixelFormat) decoded->format, dw, dh, AV_PIX_FMT_BGRA,
                                               SWS_BILINEAR, nullptr, nullptr, nullptr);
                if (scaler == nullptr)
                    return;
                Frame frame;
                frame.width = dw;
                frame.height = dh;
                frame.time = time;
                frame.pixels.resize ((size_t) dw * (size_t) dh * 4);
                uint8_t* planes[4] { frame.pixels.data(), nullptr, nullptr, nullptr };
                int strides[4] { dw * 4, 0, 0, 0 };
                sws_scale (scaler, decoded->data, decoded->linesize, 0, sh, planes, strides);

                // Pixels and version change under one lock, so takeFrame cannot pair a new version
                // with an old picture.
                std::lock_guard<std::mutex> l (mutex);
                shown = std::move (frame);
                ++frameVersion;
            }

            void seekTo (const SeekRequest& request)
            {
                const auto target = (int64_t) (request.seconds / timeBase);
                // Goes to a key frame at or before the target, as decoding cannot start between
                // key frames; the loop below decodes forward from there.
                av_seek_frame (format, streamIndex, target, AVSEEK_FLAG_BACKWARD);
                // Drops frames held from the old position, and lets a decoder that was drained at
                // the end take packets again.
                avcodec_flush_buffers (decoder);
                const auto frameLength = frameRate > 0 ? 1.0 / frameRate : 1.0 / 30.0;

                // The frame shown at a time is the last one starting at or before it.
                std::optional<double> landed;
                while (auto t = decodeNext())
                {
                    landed = t;
                    // At 25 frames a second, a seek to 1.01 stops at the frame from 1.00, which
                    // lasts to 1.04. A seek to 1.0 passes the one from 0.96, which ends just
                    // there. With a tolerance of 0.1, the first frame from 0.9 on will do.
                    if (*t + frameLength > request.seconds + 1e-6 || *t >= request.seconds - request.tolerance)
                        break;
                    // A distant key frame can mean many frames to decode, so quit is checked after
                    // each to keep the destructor's join short.
                    std::lock_guard<std::mutex> l (mutex);
                    if (quit)
                        return;
                }
                if (landed)
                    publish (*landed);

                std::lock_guard<std::mutex> l (mutex);
                // A tolerant seek runs the clock from the frame it landed on, an exact one from
                // the time asked for.
                clockBase = request.tolerance > 0 && landed ? *landed : request.seconds;
                clockStart = now();
                atEnd = ! landed;
                // A frame decoded ahead belongs to the old position and must not be shown after
                // the seek.
                nextFrame = std::nullopt;
            }

            void decodeLoop()
            {
                for (;;)
                {
                    std::optional<SeekRequest> request;
                    {
                        std::unique_lock<std::mutex> lock (mutex);
                        // Sleeps while paused or at the end. A rate set at the end does not wake
                        // it for good; a seek that lands on a frame clears atEnd.
                        wake.wait (lock, [this] { return quit || pendingSeek || (rate > 0 && ! atEnd); });
                        if (quit)
                            return;
                        request = std::exchange (pendingSeek, std::nullopt);
                    }

                    if (request)
                    {
                        seekTo (*request);
                        // Called after the frame is published and the clock is set, on the
                        // decoding thread.
                        if (request->completion)
                            request->completion();
                        continue;
                    }

                    // Playing: decode the next frame and show it when the clock reaches it.
                    if (! nextFrame)
                    {
                        nextFrame = decodeNext();
                        if (! nextFrame)
                        {
                            std::lock_guard<std::mutex> l (mutex);
                            // Freezes the clock at the time reached, which has to happen before
                            // the rate becomes 0.
                            clockBase = clockNow();
                            clockStart = now();
                            rate = 0;           // at the end the player pauses
                            atEnd = true;
                            continue;
                        }
                    }

                    std::unique_lock<std::mutex> lock (mutex);
                    // Turns movie time into real time: a frame 0.1 seconds ahead at rate 2 is due
                    // in 0.05.
                    const auto wait = rate > 0 ? (*nextFrame - clockNow()) / rate : 0.0;
                    if (wait > 0.002)
                    {
                        // Waiting releases the lock, and the next round looks again for quit, a
                        // seek or a new rate. The decoded frame stays in nextFrame meanwhile, so
                        // it is not decoded twice.
                        wake.wait_for (lock, std::chrono::duration<double> (std::min (wait, 0.05)));
                        continue;
                    }
                    // publish takes the mutex itself, and it is not recursive, so holding it here
                    // would deadlock.
                    lock.unlock();
                    publish (*nextFrame);
                    nextFrame = std::nullopt;
                }
            }

            //==============================================================================
            const juce::File file;
            std::thread thread;
            mutable std::mutex mutex;
            std::condition_variable wake;

            // Guarded by the mutex.
            bool quit = false, atEnd = false;
            int width = 0, height = 0;
            double frameRate = 0, timeBase = 1.0 / 90000.0;
            double rate = 0, clockBase = 0, clockStart = now();
            std::optional<SeekRequest> pendingSeek;
            int fitWidth = 640, fitHeight = 360;
            Frame shown;
            int frameVersion = 0;

            // The decoding thread's own.
            AVFormatContext* format = nullptr;
            AVCodecContext* decoder = nullptr;
            AVPacket* packet = nullptr;
            AVFrame* decoded = nullptr;
            SwsContext* scaler = nullptr;
            int streamIndex = -1;
            std::optional<double> nextFrame;
        };
    }

    std::unique_ptr<MoviePlayer> MoviePlayer::open (const juce::File& file, juce::String& error)
    {
        // The file opens on the player's thread: the caller never waits for the disk, and the
        // size and rate read as zeros until they are known.
        if (! file.existsAsFile())
        {
            error = "The movie file isn't there.";
            return nullptr;
        }
        auto player = std::make_unique<FFmpegMoviePlayer> (file);
        // Queues a seek to the start, so the first picture is decoded although the rate is still
        // 0.
        player->seek (0.0, 0.0, {});
        return player;
    }
}
