/*
 * Keeps a player for the document's movie in step with the transport or the selection, and turns
 * mouse drags into selection changes. A 30 Hz timer drives it: each tick loads the movie the
 * document's settings name, takes a decoded frame, works out which sample position to show and
 * hands it to follow, which decides between a seek, a rate change and nothing. Seeks finish
 * asynchronously and come back through seekDone on the message thread, which starts the waiting
 * one. A drag only sets the document's selection; the next tick notices the moved edge and brings
 * the picture there.
 */
#include "views/inspector/MoviePicture.h"

#include "app/AppContext.h"
#include "controls/CommandStatusWatch.h"
#include "audio/Transport.h"
#include "document/ApproximateEquality.h"
#include "document/Document.h"

namespace varn
{
    class MoviePicture::Impl : public juce::Timer
    {
    public:
        static constexpr int followHz = 30;

        Impl (MoviePicture& p, AppContext& c, Document& d, PlayerFactory f)
            : owner (p), context (c), document (d), factory (std::move (f))
        {
            // The error text is dropped here: a file that cannot be opened is seen only as a null
            // player.
            if (! factory)
                factory = [] (const juce::File& file)
                {
                    juce::String error;
                    return MoviePlayer::open (file, error);
                };
            startTimerHz (followHz);
            // Without a movie there is only the document's file to watch for one: a change of
            // it changes the commands' states (the Video section applies).
            commandsWatch = std::make_unique<CommandStatusWatch> (context.commandManager, [this]
            {
                if (! isTimerRunning())
                    startTimerHz (followHz);
            });
        }

        ~Impl() override
        {
            stopTimer();
            unload();       // joins the decoding thread before anything it may call goes
        }

        void unload()
        {
            if (player != nullptr)
                player->pause();
            player.reset();
            pictureWidth = pictureHeight = 0;
            frameRate = 0;
            image = {};
            // The next player's frames are compared with this number, so it must not carry over
            // from the old one.
            frameVersion = 0;
            seeking = pending = false;
        }

        // Follows the movie path in the document's settings. The path is remembered before the
        // file is opened, so a file that fails to open is not tried again on each tick, only once
        // the path has changed.
        void load()
        {
            const auto& settings = document.fileSettings;
            const auto path = settings.format == "Video" && settings.movieFile != juce::File()
                                ? settings.movieFile.getFullPathName() : juce::String();
            if (path.equalsIgnoreCase (loadedPath))
                return;
            unload();
            loadedPath = path;
            if (path.isEmpty())
                return;
            player = factory (juce::File (path));
            // No wanted time lies near -1, so the first stopped tick seeks even to 0: at 30 fps
            // the distance of 1 s is far over half a frame, 0.017 s.
            lastSeekTarget = -1;
            readPictureSize();
            if (owner.onLoaded)
                owner.onLoaded();
        }

        /** The size and rate arrive once the player has opened the file. */
        bool readPictureSize()
        {
            if (player == nullptr)
                return false;
            const auto w = player->getWidth(), h = player->getHeight();
            const auto r = player->getFrameRate();
            if (w == pictureWidth && h == pictureHeight && approximatelyEqual (r, frameRate))
                return false;
            pictureWidth = w;
            pictureHeight = h;
            frameRate = r;
            return true;
        }

        void takeFrame()
        {
            MoviePlayer::Frame frame;
            // The player gets the version already held; getting the same one back means there is
            // nothing new to copy.
            const auto version = player->takeFrame (frameVersion, frame);
            if (version == frameVersion || frame.width < 1)
                return;
            frameVersion = version;
            if (! image.isValid() || image.getWidth() != frame.width || image.getHeight() != frame.height)
                image = juce::Image (juce::Image::ARGB, frame.width, frame.height, false);
            // Rows are copied one by one because the image's line stride may differ from the
            // packed width * 4 bytes of the frame.
            juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
            for (int y = 0; y < frame.height; ++y)
                std::memcpy (data.getLinePointer (y), frame.pixels.data() + (size_t) y * (size_t) frame.width * 4, (size_t) frame.width * 4);
            owner.repaint();
        }

        void timerCallback() override
        {
            // Runs before the null check, since it may drop the player or create one.
            load();
            if (player == nullptr)
                return stopTimer();
            if (readPictureSize() && owner.onLoaded)
                owner.onLoaded();

            const auto rate = document.getState()->audio.getSampleRate();
            // While the picture is hidden or the document has no sample rate, a running player is
            // paused and the tick ends; the timer goes on, so a later tick picks up again.
            if (! owner.isShowing() || ! (rate > 0))
            {
                if (player->getRate() != 0)
                    player->pause();
                return;
            }
            player->setFitSize (owner.getWidth(), owner.getHeight());
            takeFrame();

            auto& transport = *context.transport;
            const bool onThis = transport.getDocument() == &document;
            const bool scrubbing = onThis && transport.isScrubbing();
            const bool playing = onThis && transport.isPlaying() && ! scrubbing;

            const auto selection = document.getSelection();
            // Finds the edge that moved since the last tick. From 100-200 to 100-300 the start is
            // unchanged, so 300 is shown; from there to 50-300 the start moved, so 50 is shown.
            // When both moved, the start wins.
            if (selection.getStart() != shownStart || selection.getEnd() != shownEnd)
            {
                shownEdge = selection.getStart() == shownStart ? selection.getEnd() : selection.getStart();
                shownStart = selection.getStart();
                shownEnd = selection.getEnd();
            }

            const auto paused = owner.getPausedPosition ? owner.getPausedPosition() : std::optional<long long>();
            // Scrubbing wins over playing, playing over a paused position, and the selection edge
            // is what remains. The result is in samples; 96000 at 48 kHz becomes 2 s.
            const auto position = scrubbing ? transport.getScrubPosition()
                                  : playing ? transport.getPosition()
                                  : paused  ? *paused
                                            : shownEdge;
            owner.follow ({ playing, (double) position / rate, transport.getSpeed() });
        }

        // Starts a seek, or queues it if one is running. There is one waiting slot, so a fast drag
        // leaves only its latest target to be sought after the current one.
        void seek (double seconds, bool loose)
        {
            // Noted even when the seek only gets queued, so that follow does not ask for the same
            // time again on the next tick.
            lastSeekTarget = seconds;
            if (seeking)
            {
                if (! loose)
                {
                    pendingTarget = seconds;
                    pending = true;
                }
                return;
            }
            seeking = true;
            const auto started = juce::Time::getMillisecondCounterHiRes();
            player->seek (seconds, loose ? 0.02 : 0.0,
                          [safe = juce::Component::SafePointer<MoviePicture> (&owner), started, loose]
                          {
                              // The completion is passed on to the message thread, where the state
                              // of seeks lives. The picture may have been deleted by the time the
                              // message is handled, hence the check inside it.
                              juce::MessageManager::callAsync ([safe, started, loose]
                              {
                                  if (safe != nullptr)
                                      safe->impl->seekDone (started, loose);
                              });
                          });
        }

        // Ends the running seek and starts the waiting one, if there is one. A loose seek also
        // updates seekAhead with the average of the old value and the time just measured: 0.1 s
        // and a seek of 300 ms give 0.2 s. The limit of 1 s keeps one very slow seek from throwing
        // the aim far off.
        void seekDone (double started, bool loose)
        {
            seeking = false;
            if (loose)
                seekAhead = juce::jlimit (0.0, 1.0, 0.5 * seekAhead + 0.5 * (juce::Time::getMillisecondCounterHiRes() - started) * 0.001);
            if (pending)
            {
                // Cleared before seek is called, which may set it again. If playback has begun
                // since the target was queued, the seek runs as a loose one.
                pending = false;
                if (player != nullptr)
                    seek (pendingTarget, lastPlaying);
            }
        }

        void follow (const Follow& wanted)
        {
            if (player == nullptr)
                return;
            lastPlaying = wanted.playing;
            const auto frame = frameRate > 0 ? 1.0 / frameRate : 1.0 / 30.0;
            if (wanted.playing)
            {
                const auto current = player->getCurrentTime();
                // A player at rest must start within half a frame, while a running one may drift
                // 2.5 frames before it is sought again: 0.02 s and 0.1 s at 25 fps. The rate is
                // read before setRate below, so the tick that starts playback uses the tight
                // limit.
                const auto limit = player->getRate() == 0 ? frame * 0.5 : frame * 2.5;
                // Aims at where the transport will be when the seek is done: wanted 10 s,
                // seekAhead 0.1 s and speed 2 give 10.2 s.
                if (! seeking && std::abs (current - wanted.seconds) > limit)
                    seek (wanted.seconds + seekAhead * wanted.speed, true);
                if (player->getRate() != wanted.speed)
                    player->setRate (wanted.speed);
                return;
            }
            if (player->getRate() != 0)
            {
                player->pause();
                // Forgets the old target, so that stopping leads to an exact seek even if playback
                // ends where the last seek went.
                lastSeekTarget = -1;
            }
            // Half a frame of tolerance keeps a resting position from being sought again on each
            // tick.
            if (std::abs (wanted.seconds - lastSeekTarget) > frame * 0.5)
                seek (wanted.seconds, false);
        }

        MoviePicture& owner;
        AppContext& context;
        Document& document;
        PlayerFactory factory;
        std::unique_ptr<MoviePlayer> player;
        juce::Image image;
        int frameVersion = 0;
        juce::String loadedPath;
        int pictureWidth = 0, pictureHeight = 0;
        double frameRate = 0;
        double lastSeekTarget = -1;
        // The selection as of the last tick, in samples, and the edge of it that the picture shows
        // while stopped.
        long long shownStart = 0, shownEnd = 0, shownEdge = 0;
        bool seeking = false;
        double pendingTarget = 0;
        bool pending = false;
        // Seconds a seek during playback is expected to take: a first guess, then learned in
        // seekDone.
        double seekAhead = 0.1;
        bool lastPlaying = false;
        std::unique_ptr<CommandStatusWatch> commandsWatch;
    };

    //==============================================================================
    MoviePicture::MoviePicture (AppContext& c, Document& d, PlayerFactory factory) : context (c), document (d)
    {
        // An opaque component must cover its whole area, which paint does by filling with black
        // first.
        setOpaque (true);
        setMouseClickGrabsKeyboardFocus (false);
        impl = std::make_unique<Impl> (*this, context, document, std::move (factory));
        const auto selection = document.getSelection();
        // Taking over the present selection keeps the first tick from treating it as a move. The
        // public callbacks are still empty here, so this load calls none of them.
        impl->shownStart = impl->shownEdge = selection.getStart();
        impl->shownEnd = selection.getEnd();
        impl->load();
    }

    MoviePicture::~MoviePicture()
    {
        // Impl refers back to this picture and may call it, so it goes while the picture is still
        // whole.
        impl.reset();
    }

    int MoviePicture::getHeightForWidth (int width) const
    {
        // For 1920 x 1080 and a width of 320 this gives 180.
        if (impl->pictureWidth > 0 && impl->pictureHeight > 0)
            return (int) std::lround ((double) width * impl->pictureHeight / impl->pictureWidth);
        return width * 9 / 16;
    }

    double MoviePicture::getFrameRate() const       { return impl->frameRate; }
    long long MoviePicture::getShownEdge() const    { return impl->shownEdge; }
    void MoviePicture::follow (const Follow& wanted) { impl->follow (wanted); }
    MoviePlayer* MoviePicture::getPlayer() const    { return impl->player.get(); }
    bool MoviePicture::isSeeking() const            { return impl->seeking; }
    double MoviePicture::getSeekAhead() const       { return impl->seekAhead; }

    void MoviePicture::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::black);
        if (impl->image.isValid())
            g.drawImage (impl->image, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
    }

    void MoviePicture::resized()
    {
        if (auto* player = getPlayer())
            player->setFitSize (getWidth(), getHeight());
    }

    bool MoviePicture::isTransportOnThis() const
    {
        const auto& transport = *context.transport;
        return transport.getDocument() == &document && (transport.isPlaying() || transport.isScrubbing());
    }

    void MoviePicture::mouseEnter (const juce::MouseEvent& e) { mouseMove (e); }

    void MoviePicture::mouseMove (const juce::MouseEvent&)
    {
        setMouseCursor (isTransportOnThis() ? juce::MouseCursor::NormalCursor : juce::MouseCursor::LeftRightResizeCursor);
    }

    void MoviePicture::mouseDown (const juce::MouseEvent& e)
    {
        if (onReturnFocus)
            onReturnFocus();
        // While the transport drives the picture, a press starts no drag, so mouseDrag leaves the
        // selection alone.
        if (isTransportOnThis())
        {
            dragActive = false;
            return;
        }
        const auto rate = document.getState()->audio.getSampleRate();
        dragActive = rate > 0;
        const auto selection = document.getSelection();
        const auto s = selection.getStart(), en = selection.getEnd();
        long long edge;
        extendSelection = e.mods.isShiftDown();
        // With Shift the shown edge moves and the opposite one stays: for 100-200 showing 200, the
        // anchor is 100. Without it the drag starts from the selection's start and collapses the
        // selection to one position.
        if (extendSelection)
        {
            edge = impl->shownEdge;
            anchor = s != edge ? s : en;
        }
        else
        {
            edge = s;
            anchor = en;
        }
        const auto fps = impl->frameRate > 0 ? impl->frameRate : 30.0;
        // The small addend keeps a position exactly on a frame's start from falling into the frame
        // before through rounding.
        dragStartFrame = dragActive ? (long long) std::floor (fps * (double) edge / rate + 0.000001) : 0;
    }

    void MoviePicture::mouseDrag (const juce::MouseEvent& e)
    {
        if (! dragActive)
            return;
        const auto rate = document.getState()->audio.getSampleRate();
        const auto fps = impl->frameRate > 0 ? impl->frameRate : 30.0;
        // Counted from the press and not from the last event, so rounding does not add up. 8
        // pixels to the right give 2 frames.
        const auto frame = dragStartFrame + (long long) std::floor (e.getDistanceFromDragStartX() * 0.25);
        const auto length = document.getState()->audio.getLength();
        // Rounds up to the first sample inside the frame, so that mouseDown's floor finds the same
        // frame again. At 24 fps and 44100 Hz frame 1 starts at 1837.5: sample 1838 lies in frame
        // 1, 1837 still in frame 0.
        const auto position = juce::jlimit<long long> (0, length, (long long) std::ceil (rate * (double) std::max (frame, 0LL) / fps - 0.000001));
        if (extendSelection)
            document.setSelection ({ std::min (anchor, position), std::max (anchor, position) });
        else
            document.setSelection ({ position, position });
        if (onShowPosition)
            onShowPosition (position);
    }
}
