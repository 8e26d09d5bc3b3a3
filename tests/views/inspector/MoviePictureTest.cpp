// The movie picture and the Video section: following the transport on a fake player, the
// frame steps of a drag, the section's height, and the FFmpeg decoder against ffmpeg itself.

#include "InspectorTestSupport.h"
#include "ProgramOutput.h"

#include "audio/Transport.h"
#include "views/inspector/MovieSection.h"

namespace varn
{
    namespace
    {
        using namespace test;

        // Checks how a movie picture follows the transport, the selection and the document's movie
        // file, and how the Video section sizes, shows and draws it. The early tests use this fake
        // player, which records each seek and holds its completion until complete() is called, so
        // a test can look at the picture while a seek is in flight. MovieFixture hands the fake to
        // the picture through a factory and keeps a plain pointer to it. The last tests make a
        // short clip with the ffmpeg tool and run the real player on it, comparing a decoded frame
        // with ffmpeg's own.
        struct FakePlayer : MoviePlayer
        {
            // A tolerance of 0 asks for exactly that frame; anything above 0 lets the player stop
            // near it, which isLoose tests for.
            struct Seek { double seconds, tolerance; };

            int getWidth() const override           { return width; }
            int getHeight() const override          { return height; }
            double getFrameRate() const override    { return frameRate; }
            double getRate() const override         { return rate; }
            void setRate (double r) override        { rate = r; }
            // The tests set this clock by hand. Neither a seek nor a rate moves it.
            double getCurrentTime() const override  { return time; }
            void setFitSize (int, int) override     {}
            // Gives back the frame number the caller already has and leaves the frame untouched,
            // so the fake never offers a picture.
            int takeFrame (int known, Frame&) const override { return known; }

            void seek (double seconds, double tolerance, std::function<void()> completion) override
            {
                // Entries stay here after their seek is completed, so the size is the number of
                // seeks asked for so far, while completions holds only the unanswered ones.
                seeks.push_back ({ seconds, tolerance });
                completions.push_back (std::move (completion));
            }

            /** Finishes the oldest seek and lets its answer reach the picture. */
            void complete()
            {
                // Taken out of the list before it is called, because the answer may make the
                // picture seek again, which appends to the same list. A seek must be outstanding,
                // since front() of an empty vector is undefined.
                auto done = completions.front();
                completions.erase (completions.begin());
                done();
                settleMessages (20);
            }

            int width = 0, height = 0;
            double frameRate = 25.0, rate = 0, time = 0;
            std::vector<Seek> seeks;
            std::vector<std::function<void()>> completions;
        };

        // A document of 20 s at 48 kHz with a movie file that is never read, because the factory
        // answers with a fake for whatever file it gets. The factory holds this fixture's address,
        // so the fixture must stay where it is and outlive the pictures made with it.
        struct MovieFixture
        {
            explicit MovieFixture (int width = 1920, int height = 1080)
                : document (EditList::silence (2, 48000.0, 48000 * 20), MarkerList())
            {
                prepareDisplay();
                document.fileSettings.format = "Video";
                document.fileSettings.movieFile = juce::File ("/nowhere/movie.mp4");
                factory = [this, width, height] (const juce::File& file)
                {
                    auto p = std::make_unique<FakePlayer>();
                    p->width = width;
                    p->height = height;
                    // The picture owns the fake. This pointer follows the latest one made and is
                    // good only as long as the picture keeps that player.
                    player = p.get();
                    opened.add (file.getFileName());
                    return p;
                };
            }

            InstalledLook look;
            ContextFixture fixture;
            // Made from the fixture declared just above it, so the order of these members matters.
            AppContext& context = fixture.make();
            Document document;
            FakePlayer* player = nullptr;
            juce::StringArray opened;
            MoviePicture::PlayerFactory factory;
        };

        bool isLoose (const FakePlayer::Seek& s) { return s.tolerance > 0; }
    }

    //==============================================================================
    TEST (MoviePicture, PlayingNudgesOnlyADriftOfMoreThanTwoAndAHalfFrames)
    {
        MovieFixture f;
        MoviePicture picture (f.context, f.document, f.factory);
        ASSERT_NE (f.player, nullptr);
        auto& player = *f.player;
        // A rate other than 0 makes the fake count as running already; at 0 the tighter limit for
        // a paused player would apply.
        player.rate = 1.0;

        // A frame lasts 0.04 s at 25 fps, so two and a half frames are 0.1 s: a drift of 0.05 s
        // stays below that and 0.11 s goes over it.
        player.time = 9.95;         // 0.05 s behind at 25 fps: left alone
        picture.follow ({ true, 10.0, 1.0 });
        EXPECT_TRUE (player.seeks.empty());

        player.time = 9.89;         // 0.11 s behind: one loose seek, aimed ahead by the latency
        picture.follow ({ true, 10.0, 1.0 });
        picture.follow ({ true, 10.0, 1.0 });      // in flight: no second one
        ASSERT_EQ (player.seeks.size(), 1u);
        EXPECT_TRUE (isLoose (player.seeks[0]));
        // The player needs time to seek while the sound goes on, so the target lies ahead by the
        // latency, assumed to be 0.1 s until a seek has been measured.
        EXPECT_NEAR (player.seeks[0].seconds, 10.0 + 0.1, 1e-9);

        // A paused player is nudged at half a frame, and set running at the speed.
        MovieFixture g;
        MoviePicture other (g.context, g.document, g.factory);
        // The drift of 0.03 s is far below the running limit but above half a frame, 0.02 s. The
        // latency is scaled by the speed, so the target is 3.03 + 0.15 = 3.18 s.
        g.player->time = 3.0;
        other.follow ({ true, 3.03, 1.5 });
        ASSERT_EQ (g.player->seeks.size(), 1u);
        EXPECT_NEAR (g.player->seeks[0].seconds, 3.03 + 0.1 * 1.5, 1e-9);
        EXPECT_EQ (g.player->rate, 1.5);
    }

    TEST (MoviePicture, StoppedSeeksExactlyOncePerFrameAndCoalesces)
    {
        MovieFixture f;
        MoviePicture picture (f.context, f.document, f.factory);
        auto& player = *f.player;

        picture.follow ({ false, 2.0, 1.0 });
        ASSERT_EQ (player.seeks.size(), 1u);
        // With the transport stopped the very frame counts and nothing runs on meanwhile, so the
        // seek is exact and not aimed ahead.
        EXPECT_FALSE (isLoose (player.seeks[0]));
        player.complete();
        EXPECT_FALSE (picture.isSeeking());

        // The fake's clock still reads 0, so the comparison is with the last time asked for, 2.0
        // s, and not with the player's own time: 0.019 s is too little for a new seek.
        picture.follow ({ false, 2.019, 1.0 });     // under half a frame (0.02 s)
        EXPECT_EQ (player.seeks.size(), 1u);
        picture.follow ({ false, 2.04, 1.0 });      // one frame
        ASSERT_EQ (player.seeks.size(), 2u);
        EXPECT_NEAR (player.seeks[1].seconds, 2.04, 1e-9);

        // Three more while that one is in flight: afterwards only the last.
        for (const auto t : { 3.0, 4.0, 5.0 })
            picture.follow ({ false, t, 1.0 });
        EXPECT_EQ (player.seeks.size(), 2u);
        // Completing the seek is what sends the waiting one, without another call to follow.
        player.complete();
        ASSERT_EQ (player.seeks.size(), 3u);
        EXPECT_NEAR (player.seeks[2].seconds, 5.0, 1e-9);
        EXPECT_FALSE (isLoose (player.seeks[2]));
        player.complete();
        // Nothing was waiting this time, so the completion starts no further seek.
        EXPECT_EQ (player.seeks.size(), 3u);
    }

    TEST (MoviePicture, ALooseSeekTeachesTheLatency)
    {
        MovieFixture f;
        MoviePicture picture (f.context, f.document, f.factory);
        f.player->rate = 1.0;
        // The fake's clock is at 0, so the transport at 10 s is far beyond the limit and a loose
        // seek goes out, the kind whose duration is measured.
        picture.follow ({ true, 10.0, 1.0 });
        juce::Thread::sleep (60);
        f.player->complete();
        // Half the old 0.1 s and half what this one took (a little over 0.06 s).
        EXPECT_GT (picture.getSeekAhead(), 0.079);
        // The new value is 0.05 s plus half the time taken: about 0.08 s after 0.06 s, and 0.2 s
        // only if the seek had taken 0.3 s. The wide upper limit leaves room for a slow machine.
        EXPECT_LT (picture.getSeekAhead(), 0.2);
    }

    TEST (MoviePicture, ACompletionAfterThePictureWentIsIgnored)
    {
        MovieFixture f;
        std::function<void()> late;
        {
            MoviePicture picture (f.context, f.document, f.factory);
            picture.follow ({ false, 1.0, 1.0 });
            // Copied out while the picture still lives, because the player and its list of
            // completions go with it.
            late = f.player->completions.front();
        }
        late();
        settleMessages (20);        // no crash: the safe pointer is empty
    }

    TEST (MoviePicture, ShiftDragExtendsFromTheFixedEndFourPixelsAFrame)
    {
        MovieFixture f;
        // Set before the picture exists, so the later change from 4 s to 5 s moves only the end
        // and the picture can tell which edge was moved last.
        f.document.setSelection ({ 96000, 192000 });
        MoviePicture picture (f.context, f.document, f.factory);
        picture.setBounds (0, 0, 280, 158);
        picture.addToDesktop (0);
        picture.setVisible (true);
        f.document.setSelection ({ 96000, 240000 });       // 2 s .. 5 s, the end moved last
        // The picture notices the changed selection through the message loop, and a drag begun
        // earlier would not yet know which end to move.
        runMessagesUntil ([&] { return picture.getShownEdge() == 240000; }, 2000);
        ASSERT_EQ (picture.getShownEdge(), 240000);

        const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
        picture.mouseDown (mouseOn (picture, { 20, 50 }, { 20, 50 }, shift));
        picture.mouseDrag (mouseOn (picture, { 60, 50 }, { 20, 50 }, shift));
        // 40 pixels at 4 a frame are ten frames, 0.4 s or 19200 samples, added to the end at
        // 240000. The start at 96000 stays fixed.
        EXPECT_EQ (f.document.getSelection(), juce::Range<juce::int64> (96000, 259200));    // ten frames on: 5.4 s

        // Without Shift the start moves and the selection becomes a point.
        picture.mouseDown (mouseOn (picture, { 20, 50 }, { 20, 50 }));
        picture.mouseDrag (mouseOn (picture, { 12, 50 }, { 20, 50 }));
        // 8 pixels to the left are two frames, 0.08 s or 3840 samples, taken from the start at
        // 96000. The end moved by the first drag plays no part.
        EXPECT_EQ (f.document.getSelection(), juce::Range<juce::int64> (92160, 92160));     // two frames back from 2 s
        picture.removeFromDesktop();
    }

    TEST (MoviePicture, FollowsTheDocumentsMovieFile)
    {
        MovieFixture f;
        int loaded = 0;
        MoviePicture picture (f.context, f.document, f.factory);
        // Set after the constructor has opened the first movie, so only the second load is
        // counted.
        picture.onLoaded = [&] { ++loaded; };
        EXPECT_EQ (f.opened, juce::StringArray ({ "movie.mp4" }));

        // The setting is written directly and nobody tells the picture; it finds the change itself
        // while messages run.
        f.document.fileSettings.movieFile = juce::File ("/nowhere/other.mov");
        runMessagesUntil ([&] { return f.opened.size() == 2; }, 2000);
        EXPECT_EQ (f.opened, juce::StringArray ({ "movie.mp4", "other.mov" }));
        EXPECT_EQ (loaded, 1);

        // The movie file is still named in the settings. The format alone decides that the
        // document is no movie any more, and the player is let go.
        f.document.fileSettings.format = "WAV file";
        runMessagesUntil ([&] { return picture.getPlayer() == nullptr; }, 2000);
        EXPECT_EQ (picture.getPlayer(), nullptr);
        // Without a player the shape is taken as 16:9, so 160 wide gives 90 high.
        EXPECT_EQ (picture.getHeightForWidth (160), 90);
    }

    TEST (MovieSection, SizesToTheMoviesAspect)
    {
        struct Case { int width, height, sectionWidth, expected; };
        const Case cases[] = {
            { 1920, 1080, 300, 194 },       // 280 × 1080 / 1920 = 157.5, rounded 158, + 36
            { 0, 0, 300, 193 },             // 16:9 in integers: 157, + 36
            { 0, 0, 140, 103 },             // a 120-pixel picture: 67, + 36
        };
        for (const auto& c : cases)
        {
            MovieFixture f (c.width, c.height);
            Inspector inspector (f.context, f.document);
            Inspector::MovieSection section (inspector, f.context, f.document, {}, {}, {}, f.factory);
            section.setSize (c.sectionWidth, 300);
            EXPECT_EQ (section.getPreferredHeight(), c.expected) << c.width << " at " << c.sectionWidth;
            // The picture leaves 10 pixels at each side, 30 above and 6 below, which are the 36
            // added to each expected height. It fills the section's actual height, here 300, and
            // not the preferred one.
            EXPECT_EQ (section.picture.getBounds(), juce::Rectangle<int> (10, 30, c.sectionWidth - 20, 300 - 36));
        }
    }

    TEST (MovieSection, ShowsOnlyWhileTheDocumentIsAMovie)
    {
        MovieFixture f;
        // The fixture's factory is not passed on here, so the section shows because of the
        // document's format and not because a fake movie was opened.
        Inspector inspector (f.context, f.document);
        inspector.setSize (290, 900);
        auto* video = inspector.findSection ("Video");
        ASSERT_NE (video, nullptr);
        EXPECT_EQ (video->getParentComponent(), &inspector.getColumn());
        EXPECT_TRUE (video->isVisible());

        // Saved as a WAV file, it is no movie: the section leaves the column's view.
        f.document.fileSettings.format = "WAV file";
        inspector.layoutSections (false);
        EXPECT_EQ (inspector.findSection ("Video"), nullptr);
        // The section is hidden but not destroyed, so the pointer taken earlier can still be asked
        // although findSection no longer gives it.
        EXPECT_FALSE (video->isVisible());
    }

    //==============================================================================
    namespace
    {
        // Tells only whether the tool gave a result; its output is dropped, since the tests read
        // the files it writes.
        bool runTool (const juce::StringArray& arguments)
        {
            return test::programOutput (arguments, 60000, true, ToolProcess::Capture::outputOnly).has_value();
        }

        // Compares four-byte pixels by their first three bytes and leaves the fourth out. It stops
        // at the end of the shorter buffer, and equal or empty input gives 100 instead of a
        // division by zero, so the caller has to compare the sizes first.
        double psnr (const std::vector<juce::uint8>& a, const juce::MemoryBlock& b)
        {
            double sum = 0;
            size_t count = 0;
            for (size_t i = 0; i + 3 < a.size() && i + 3 < b.getSize(); i += 4)
                for (size_t k = 0; k < 3; ++k)
                {
                    // A MemoryBlock hands out plain chars, which may be signed. Without the cast a
                    // byte of 200 could be read as -56 and spoil the difference.
                    const auto d = (double) a[i + k] - (double) (juce::uint8) b[i + k];
                    sum += d * d;
                    ++count;
                }
            const auto mse = sum / (double) std::max<size_t> (count, 1);
            return mse > 0 ? 10.0 * std::log10 (255.0 * 255.0 / mse) : 100.0;
        }
    }

    TEST (MoviePlayer, AnExactSeekShowsTheFrameFFmpegShows)
    {
        TempFolder folder;
        const auto movie = folder.file ("t.mp4"), reference = folder.file ("frame.raw");
        ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25", "-t", "4",
                                "-pix_fmt", "yuv420p", movie.getFullPathName() }));
        ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-ss", "2", "-i", movie.getFullPathName(), "-frames:v", "1",
                                "-f", "rawvideo", "-pix_fmt", "bgra", reference.getFullPathName() }));

        juce::String error;
        auto player = MoviePlayer::open (movie, error);
        ASSERT_NE (player, nullptr) << error;
        // The size is not there as soon as open returns, so the test lets messages run until the
        // movie is known.
        runMessagesUntil ([&] { return player->getWidth() > 0; }, 5000);
        EXPECT_EQ (player->getWidth(), 320);
        EXPECT_EQ (player->getHeight(), 180);
        EXPECT_NEAR (player->getFrameRate(), 25.0, 1e-6);

        // The movie's own size, so the frame comes unscaled and can be compared byte for byte with
        // ffmpeg's 320 × 180 × 4 = 230400 bytes.
        player->setFitSize (320, 180);
        // Atomic, so the completion may come from a thread other than the one waiting here.
        std::atomic<bool> done { false };
        player->seek (2.0, 0.0, [&done] { done = true; });
        runMessagesUntil ([&] { return done.load(); }, 5000);
        ASSERT_TRUE (done);
        MoviePlayer::Frame frame;
        // Passing -1 as the known frame claims to have none, so the current one is handed over.
        player->takeFrame (-1, frame);
        EXPECT_EQ (frame.width, 320);
        EXPECT_NEAR (frame.time, 2.0, 1e-3);
        EXPECT_NEAR (player->getCurrentTime(), 2.0, 0.05);

        juce::MemoryBlock expected;
        ASSERT_TRUE (reference.loadFileAsData (expected));
        ASSERT_EQ (expected.getSize(), frame.pixels.size());
        // 35 dB corresponds to a mean squared error of about 20.6, or some 4.5 steps of 255 per
        // channel, which leaves room for rounding in the colour conversion but not for a
        // neighbouring frame with moved content.
        EXPECT_GE (psnr (frame.pixels, expected), 35.0);

        // Played at double speed for a while, the clock and the picture move on; at the end it pauses.
        player->setRate (2.0);
        juce::Thread::sleep (300);
        // 0.3 s at double speed are 0.6 s of movie, from 2.0 to 2.6 s. The sleep blocks the
        // message thread, so the player has to advance without it.
        EXPECT_NEAR (player->getCurrentTime(), 2.6, 0.15);
        player->takeFrame (-1, frame);
        EXPECT_GT (frame.time, 2.3);
        juce::Thread::sleep (1000);
        // Another second would bring the clock to about 4.6 s, beyond the 4 s of the clip, so the
        // player has stopped by itself at the end.
        EXPECT_EQ (player->getRate(), 0.0);
        EXPECT_LT (player->getCurrentTime(), 4.1);

        EXPECT_EQ (MoviePlayer::open (folder.file ("missing.mp4"), error), nullptr);
    }

    TEST (MovieSection, DrawsTheMovie)
    {
        TempFolder folder;
        const auto movie = folder.file ("t.mp4");
        ASSERT_TRUE (runTool ({ "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=320x180:r=25", "-t", "4",
                                "-pix_fmt", "yuv420p", movie.getFullPathName() }));
        InstalledLook look;
        ContextFixture fixture;
        auto& context = fixture.make();
        prepareDisplay();
        Document document (EditList::silence (2, 48000.0, 48000 * 4), MarkerList());
        document.fileSettings.format = "Video";
        document.fileSettings.movieFile = movie;
        // An empty selection at 48000 samples, so the stopped picture should show the frame at 1
        // s.
        document.setSelection ({ 48000, 48000 });
        Inspector inspector (context, document);
        Inspector::MovieSection section (inspector, context, document, {}, {}, {});
        runMessagesUntil ([&] { return section.picture.getHeightForWidth (280) > 0 && section.picture.getFrameRate() > 0; }, 5000);
        section.setSize (300, 100);
        // The preferred height depends on the width, so the width has to be set first.
        section.setSize (300, section.getPreferredHeight());
        section.addToDesktop (0);
        section.setVisible (true);
        // 280 × 180 / 320 = 157.5 rounds to 158. The 16:9 shape used for an unknown size would
        // give 157, so this also shows that the real size has arrived.
        EXPECT_EQ (section.getPreferredHeight(), 158 + 36);

        // Wait for the frame at the selection, 1 s.
        const auto shownTime = [&]
        {
            MoviePlayer::Frame frame;
            // Asks the player directly, so this tells which frame is decoded and not yet that the
            // section has drawn it; the settling further down gives it time for that.
            section.picture.getPlayer()->takeFrame (-1, frame);
            return frame.time;
        };
        runMessagesUntil ([&] { return std::abs (shownTime() - 1.0) < 0.01; }, 5000);
        EXPECT_NEAR (shownTime(), 1.0, 0.01);
        settleMessages (100);
        const auto centre = section.picture.getBounds().getCentre();
        const auto image = onPanel (section);
        savePicture (image, "video-section.png");
        EXPECT_GT (image.getPixelAt (centre.x, centre.y).getBrightness(), 0.05f);
        section.removeFromDesktop();
    }
}
