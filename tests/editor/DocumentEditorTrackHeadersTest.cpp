/*
 * Drives the track header column against real documents, once on its own and once inside the whole
 * editor, and draws it for pictures. Most tests build a Column, work a header's controls or run a
 * menu item's action, then read the result back from the document's mixer, state or history. The
 * column's surroundings are replaced by callbacks such as getOutputLayout and getTrackLevels, so a
 * test can feed it outputs, levels and scroll without a device. Rebuilding of headers passes
 * through the message loop, so those tests pump messages and look the header up again by key
 * afterwards.
 */
#include "views/TrackHeaders.h"

#include "app/AppContext.h"
#include "app/ContextFixture.h"
#include "audio/Transport.h"
#include "editor/DocumentEditor.h"

#include "document/SourceKey.h"
#include "document/Workspace.h"
#include "DisplaySupport.h"
#include "Pictures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varn
{
    namespace
    {
        using int64 = juce::int64;
        using Range = juce::Range<int64>;
        using Header = TrackHeaders::Header;

        // The sign flips every 500 frames, so one period is 1000 frames, or 44.1 Hz at the fixed
        // rate of 44100. The default length of 441000 frames is 10 s. Frames are counted in int,
        // so length must fit in one.
        EditList square (int channels, int64 length = 441000)
        {
            juce::AudioBuffer<float> buffer (channels, (int) length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < (int) length; ++i)
                    buffer.setSample (c, i, (i / 500) % 2 == 0 ? 0.5f : -0.5f);
            return EditList::fromWorkspace (std::make_shared<MemoryWorkspace> (std::move (buffer), 44100.0));
        }

        /** A document with a main audio of `channels` and tracks of the given channel counts, and its column. */
        struct Column
        {
            Document document;
            // Declared after document because it is built from a reference to it; swapping the two
            // members would hand the headers a document that isn't constructed yet.
            TrackHeaders headers { document };

            // The tracks are added when the headers already exist, so the column has to pick them
            // up from the document's changes. The tests rely on the ids running 1, 2, 3 in the
            // order of the list. Each track is 10 s of silence, as long as the main audio.
            explicit Column (int channels = 2, std::vector<int> tracks = {}) : document (square (channels), {})
            {
                int n = 1;
                for (auto c : tracks)
                    document.addTrack ("T" + juce::String (n++), EditList::silence (c, 44100.0, 441000), false);
                headers.setSize (176, 600);
            }

            // Looks the header up afresh on each call, which is what makes it usable after a
            // rebuild. A reference kept from an earlier call is good only until the headers are
            // rebuilt.
            Header& header (int key)
            {
                for (auto& h : headers.getHeaders())
                    if (h->getKey() == key)
                        return *h;
                // A missing key fails the test without stopping it, and the first header is
                // returned so that the reference is still valid. That needs at least one header in
                // the column.
                ADD_FAILURE() << "no header " << key;
                return *headers.getHeaders().front();
            }

            // The history position counts the steps applied, so the newest applied one sits at
            // position - 1. After three steps and one undo the position is 2 and this gives the
            // name of history[1]. At position 0 nothing is applied and the name is empty.
            juce::String lastStep() const
            {
                const auto& history = document.getHistory();
                const auto position = document.getHistoryPosition();
                return position > 0 ? history[(size_t) position - 1].name : juce::String();
            }
        };

        /** The item with that text anywhere in the menu, or none. */
        std::optional<juce::PopupMenu::Item> findItem (const juce::PopupMenu& menu, const juce::String& text)
        {
            // The true makes the iterator go into submenus as well. The first match wins, and it
            // is returned as a copy, so it can be used after the menu itself is gone, as when the
            // menu is a temporary.
            for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
                if (it.getItem().text == text)
                    return it.getItem();
            return std::nullopt;
        }

        // Runs the item's action directly, without showing a menu, so it works the same with no
        // window and returns when the action has. A failed assertion here leaves only this
        // function; the calling test carries on with its next line.
        void choose (const juce::PopupMenu& menu, const juce::String& text)
        {
            const auto item = findItem (menu, text);
            ASSERT_TRUE (item.has_value()) << text;
            ASSERT_TRUE (item->action != nullptr) << text;
            item->action();
        }

        // The constructor of this one static object runs during static initialisation, so the
        // display is ready before the first test body creates a component.
        struct Prepare
        {
            Prepare() { test::prepareDisplay(); }
        } prepare;
    }

    //==============================================================================
    TEST (TrackHeaders, ClicksChooseTracksByTheHeaderRules)
    {
        Column c (2, { 2, 2, 1 });
        auto& doc = c.document;
        using Set = std::optional<std::set<int>>;

        // tracksForHeaderClick only works out the new set of tracks, while clickTrackHeader
        // applies it. Checking the first leaves the document as it was, so the click on the next
        // line still starts from everything being targeted.
        EXPECT_EQ (tracksForHeaderClick (doc, 1, false), Set (std::set<int> { 1 }));    // all targeted: just this one
        clickTrackHeader (doc, 1, false);
        EXPECT_EQ (doc.getSelectedTracks(), std::set<int> { 1 });
        clickTrackHeader (doc, 1, false);                                                 // again: everything
        EXPECT_TRUE (doc.targetsAllTracks());

        clickTrackHeader (doc, 1, true);                                                  // Shift from all: just it
        EXPECT_EQ (doc.getSelectedTracks(), std::set<int> { 1 });
        // With Shift a click adds or takes away one track: {1} and a click on 2 gives {1, 2}, then
        // a click on 1 leaves {2}.
        clickTrackHeader (doc, 2, true);
        EXPECT_EQ (doc.getSelectedTracks(), (std::set<int> { 1, 2 }));
        clickTrackHeader (doc, 1, true);
        EXPECT_EQ (doc.getSelectedTracks(), std::set<int> { 2 });

        doc.setSelectedChannels ({ 0 }, 1);                                               // its channels chosen: no change
        // No value means the click changes nothing, which isn't the same as an empty set of
        // tracks. Track 1 is already the one in use through its chosen channel, and a plain click
        // must not throw that choice of channel away.
        EXPECT_EQ (tracksForHeaderClick (doc, 1, false), Set());
        clickTrackHeader (doc, 1, false);
        EXPECT_EQ (doc.getSelectedChannels(), std::set<int> { 0 });

        // Channel 1 of track 2 is chosen and the track selection is then emptied. The click on
        // track 2 has to bring back both the channel and its source, not just select the track.
        doc.setSelectedChannels ({ 1 }, 2);                                               // a remembered side comes back
        doc.setSelectedTracks ({});
        clickTrackHeader (doc, 2, false);
        EXPECT_EQ (doc.getSelectedChannels(), std::set<int> { 1 });
        EXPECT_EQ (doc.getChannelSource(), 2);

        Column alone;                                                                     // no tracks: main is everything
        clickTrackHeader (alone.document, 0, false);
        EXPECT_TRUE (alone.document.targetsAllTracks());
    }

    // Covers the way from a control to the mixer and back: volume, pan text, the solo click with a
    // modifier, the layout by height, and renaming.
    TEST (TrackHeaders, ControlsWriteTheMixerAndFollowTheHeight)
    {
        Column c (2, { 2, 1, 1 });
        auto& mixer = *c.document.getMixer();
        auto& t1 = c.header (1);

        // The bottom of the slider is true silence: -60 dB would come to a gain of 0.001, but
        // exactly 0 is written. 0 dB gives exactly 1, and -6 dB gives 10^(-6/20) = 0.501187. The
        // synchronous notification makes the mixer current by the next line.
        t1.level.setValue (-60.0, juce::sendNotificationSync);
        EXPECT_EQ (mixer.get (1).gain, 0.0f);
        t1.level.setValue (0.0, juce::sendNotificationSync);
        EXPECT_EQ (mixer.get (1).gain, 1.0f);
        t1.level.setValue (-6.0, juce::sendNotificationSync);
        EXPECT_NEAR (mixer.get (1).gain, 0.501187f, 1e-5f);

        struct PanCase { double value; const char* text; };
        // The text is in whole percent, and what rounds to zero is the centre: -0.004 is -0.4 %,
        // which shows as "C" and not as "0 L". -0.25 becomes "25 L" and 1.0 becomes "100 R".
        for (const auto& p : { PanCase { -0.004, "C" }, PanCase { -0.25, "25 L" }, PanCase { 1.0, "100 R" }, PanCase { 0.0, "C" } })
            EXPECT_EQ (Header::panText (p.value), p.text) << p.value;

        // What the control is depends on both channel counts. A stereo track in a stereo document
        // gets a balance, a mono track there gets a pan, and a mono track in a mono document has
        // neither, as there are no two sides to place it between.
        ASSERT_TRUE (t1.hasPan());
        EXPECT_EQ (t1.pan->getTooltip(), "Balance (double-click to centre)");
        ASSERT_TRUE (c.header (2).hasPan());
        EXPECT_EQ (c.header (2).pan->getTooltip(), "Pan, between left and right (double-click to centre)");
        Column mono (1, { 1 });
        EXPECT_FALSE (mono.header (1).hasPan());

        // An option-click on S (Shift or Ctrl, where window managers take Alt-clicks, or Alt):
        // solo off on the other tracks, the main and the mix, not on channel keys.
        EXPECT_TRUE (t1.soloButton.getTooltip().contains ("Shift-click"));
        // The click toggles the button first: off for a track already soloed, which stays soloed.
        for (const bool wasSoloed : { false, true })
        for (const auto modifier : { juce::ModifierKeys::shiftModifier, juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier })
        {
            for (auto key : { 1, 2, 3, SourceKey::mainAudio, SourceKey::mixTrack, SourceKey::forChannel (0) })
            {
                auto controls = mixer.get (key);
                // Everything but track 1 starts soloed, so each solo that should go off has
                // something to lose. Track 1 itself starts at wasSoloed.
                controls.solo = key != 1 || wasSoloed;
                mixer.set (key, controls);
            }
            // onClick is called by hand below, so the flip that a real click makes beforehand has
            // to be made here too. It is done without a notification, so that only onClick reacts.
            t1.soloButton.setToggleState (! wasSoloed, juce::dontSendNotification);
            // The modifiers are a global of JUCE that the handler reads during the call. They are
            // set just around it and cleared straight after, or they would leak into the following
            // cases and tests.
            juce::ModifierKeys::currentModifiers = juce::ModifierKeys (modifier);
            t1.soloButton.onClick();
            juce::ModifierKeys::currentModifiers = {};
            // Both starts must end alike. When track 1 was off, the flip to on agrees with the
            // result. When it was on, the flip turned the button off, so the handler has to keep
            // the solo and switch the button back on.
            EXPECT_TRUE (mixer.get (1).solo) << wasSoloed << " " << modifier;
            EXPECT_TRUE (t1.soloButton.getToggleState()) << wasSoloed << " " << modifier;
            for (auto key : { 2, 3, SourceKey::mainAudio, SourceKey::mixTrack })
                EXPECT_FALSE (mixer.get (key).solo) << key << " " << modifier;
            // Channel keys are a separate group: the solo given to channel 0 above has to survive
            // the click.
            EXPECT_TRUE (mixer.get (SourceKey::forChannel (0)).solo);
        }

        c.headers.mixerChanged();
        EXPECT_TRUE (c.header (2).muteButton.isVisible());
        EXPECT_FALSE (c.header (SourceKey::mixTrack).muteButton.isVisible());

        // The layout changes between 63 and 64 pixels of height: below that the volume is a
        // horizontal bar, from there on an upright fader. Testing both sides of the step pins the
        // limit exactly.
        t1.setSize (170, 63);
        EXPECT_EQ (t1.level.getSliderStyle(), juce::Slider::LinearBar);
        t1.setSize (170, 64);
        EXPECT_EQ (t1.level.getSliderStyle(), juce::Slider::LinearVertical);

        // Renames are trimmed; an empty track name changes nothing (the header is rebuilt on a rename).
        t1.nameLabel.setText ("  Dialogue ", juce::sendNotificationSync);
        // The new name arrives through the message loop, so it is polled for up to 2 s. The
        // rebuild that follows may remove the header t1 refers to, which is why the lines below
        // ask for c.header (1) again.
        EXPECT_TRUE (test::runMessagesUntil ([&] { return c.document.getState()->findTrack (1)->name == "Dialogue"; }, 2000));
        // Kept to show that the refused name adds no history step, as one that changed nothing
        // would still have to be undone by the user.
        const auto steps = c.document.getHistoryPosition();
        c.header (1).nameLabel.setText ("   ", juce::sendNotificationSync);
        // The condition is never true, so this simply pumps messages for 50 ms. A rename that
        // wrongly went through would arrive in that time; checking at once would pass without
        // proving anything.
        test::runMessagesUntil ([] { return false; }, 50);
        EXPECT_EQ (c.document.getState()->findTrack (1)->name, "Dialogue");
        EXPECT_EQ (c.document.getHistoryPosition(), steps);
        EXPECT_EQ (c.header (1).getName(), "Dialogue");
    }

    // The count of headers follows the lanes: one for a plain stereo main, and a separate one for
    // each channel once there are six.
    TEST (TrackHeaders, OneHeaderPerLaneAndLinkButtonsBetweenTracks)
    {
        Column stereo;
        ASSERT_EQ (stereo.headers.getHeaders().size(), 1u);
        EXPECT_EQ (stereo.headers.getHeaders()[0]->getName(), "Main");

        // Seven headers are the mix at index 0 followed by six channels. Names count from 1 and
        // the channel field from 0, so index 1 is "Ch 1" and index 6 holds channel 5.
        Column six (6);
        ASSERT_EQ (six.headers.getHeaders().size(), 7u);
        EXPECT_TRUE (six.headers.getHeaders()[0]->isMix());
        EXPECT_EQ (six.headers.getHeaders()[1]->getName(), "Ch 1");
        EXPECT_EQ (six.headers.getHeaders()[6]->channel, 5);

        Column two (2, { 2, 2 });
        ASSERT_EQ (two.headers.getLinkButtons().size(), 1u);
        EXPECT_EQ (two.headers.getLinkButtons()[0]->getWidth(), 30);
        EXPECT_EQ (two.headers.getLinkButtons()[0]->getHeight(), 18);
        // The button is 18 pixels high and starts 9 above the lower track's header, so it sits
        // centred on the line between the two. There is one between each two neighbouring tracks:
        // two tracks give one button, three give two.
        EXPECT_EQ (two.headers.getLinkButtons()[0]->getY(), two.header (2).getY() - 9);

        Column three (2, { 2, 2, 2 });
        EXPECT_EQ (three.headers.getLinkButtons().size(), 2u);
        // Headers follow the lanes' scroll.
        const auto before = three.header (3).getY();
        // The column reads the scroll when it lays itself out, so setting the callback alone moves
        // nothing; resized() applies it. A scroll of 40 moves the header up by 40 pixels.
        three.headers.getTrackScroll = [] { return 40; };
        three.headers.resized();
        EXPECT_EQ (three.header (3).getY(), before - 40);
    }

    // Follows a crossfade link through its life: made by one button, moved by another, and removed
    // by a second click on the same one.
    TEST (TrackHeaders, LinkingTracksShowsTheirVolumesAndTheShapeButton)
    {
        Column c (2, { 2, 2, 2 });
        // Counts the requests for the move tool. Making the link has to ask once, and only once.
        int moveTools = 0;
        c.headers.onMoveTool = [&] { ++moveTools; };

        c.headers.getLinkButtons()[0]->click();
        // The link holds the ids of the two tracks, upper one first, not their positions in the
        // column. Both tracks show their volume lane as well, since that is where the crossfade is
        // drawn.
        EXPECT_EQ (c.document.getState()->crossfadeLink, std::make_optional (std::pair (1, 2)));
        EXPECT_EQ (c.lastStep(), "Link Tracks");
        EXPECT_EQ (c.document.getShownAutomation (1), std::make_optional (volumeParam));
        EXPECT_EQ (c.document.getShownAutomation (2), std::make_optional (volumeParam));
        EXPECT_EQ (moveTools, 1);

        auto* shape = c.headers.getShapeButton();
        ASSERT_NE (shape, nullptr);
        const auto link = c.headers.getLinkButtons()[0]->getBounds();
        // The shape button is placed from the link button: 4 pixels to its right, at the same
        // height, 82 wide and 18 high. It exists only while a link does, so getShapeButton() gives
        // null once the tracks are unlinked.
        EXPECT_EQ (shape->getBounds(), juce::Rectangle<int> (link.getRight() + 4, link.getY(), 82, 18));
        EXPECT_EQ (shape->getText(), juce::String::fromUTF8 ("Equal Power \xe2\x96\xbe"));
        choose (shape->makeMenu(), "Linear");
        EXPECT_TRUE (c.document.getState()->linearCrossfades);
        EXPECT_EQ (c.lastStep(), "Linear Crossfades");

        c.headers.getLinkButtons()[1]->click();                 // the link moves to the other pair
        EXPECT_EQ (c.document.getState()->crossfadeLink, std::make_optional (std::pair (2, 3)));
        // A click on the button of the pair already linked undoes the link, where the click before
        // it, on a pair not linked, moved it.
        c.headers.getLinkButtons()[1]->click();
        EXPECT_FALSE (c.document.getState()->crossfadeLink.has_value());
        EXPECT_EQ (c.lastStep(), "Unlink Tracks");
        EXPECT_EQ (c.headers.getShapeButton(), nullptr);
    }

    // An item's enabled state is settled when the menu is made, so the test makes the menu again
    // after each change of the selection or the automation.
    TEST (TrackHeaders, AutomationMenuShowsFadesAndClears)
    {
        Column c (2, { 2 });
        auto& doc = c.document;
        // Keeps each value reported, in order, so the test can check which commands report at all
        // and not just the last state.
        std::vector<bool> told;
        c.headers.onShowAutomationOnOpen = [&] (bool shown) { told.push_back (shown); };
        c.headers.getFadeSnapDistance = [] { return (int64) 882; };     // 20 ms at 44.1 kHz

        auto& track = c.header (1);
        auto menu = track.makeAutomationMenu();
        EXPECT_FALSE (findItem (menu, "Fade In Over Selection")->isEnabled);     // no selection yet
        EXPECT_FALSE (findItem (menu, "Hide Automation")->isEnabled);
        EXPECT_TRUE (findItem (menu, "Duck Under").has_value());
        // Ducking is offered on a track but not on the mix.
        EXPECT_FALSE (findItem (c.header (SourceKey::mixTrack).makeAutomationMenu(), "Duck Under").has_value());

        // Frame 441 lies within the snap distance of 882 frames from the start, so the fade's
        // first point goes to position 0 and not to 441. Otherwise the first 10 ms would sound at
        // full volume before the fade. Its value is -60 dB, the floor of the volume.
        doc.setSelection ({ 441, 44100 });                                       // 10 ms after the start
        choose (track.makeAutomationMenu(), "Fade In Over Selection");
        // This points into the document's current state, so it is read before the next command
        // replaces that state.
        const auto* volume = doc.getState()->automation.find (1, volumeParam);
        ASSERT_NE (volume, nullptr);
        EXPECT_EQ (volume->points.front().position, 0);
        EXPECT_EQ (volume->points.front().value, -60.0f);
        EXPECT_EQ (c.lastStep(), "Fade In (Automation)");
        EXPECT_EQ (doc.getShownAutomation (1), std::make_optional (volumeParam));

        choose (track.makeAutomationMenu(), "Hide Automation");
        EXPECT_FALSE (doc.getShownAutomation (1).has_value());
        choose (track.makeAutomationMenu(), "Show Pan");
        // Just two entries: false from Hide Automation and true from Show Pan. The fade also
        // brought the volume lane into view, but that doesn't count as the user's choice of
        // showing automation, so it reports nothing.
        EXPECT_EQ (told, (std::vector<bool> { false, true }));

        // The pan lane is the one on show by now, and the command still clears the volume. The
        // whole curve is removed, so find gives null and not a curve without points.
        choose (track.makeAutomationMenu(), "Clear Volume Automation");
        EXPECT_EQ (doc.getState()->automation.find (1, volumeParam), nullptr);
        EXPECT_EQ (c.lastStep(), "Clear Volume Automation");
    }

    // Checks which device outputs are offered as new, and what picking one does. An output is free
    // when neither the main nor a named output uses it.
    TEST (TrackHeaders, OutputMenuRoutesAndAddsFreeDeviceOutputs)
    {
        Column c (2, { 2, 1 });
        OutputLayout layout;
        layout.main = 0;
        // An output is a name, a first channel counted from 0, and a channel count. { 2, 2 } is
        // therefore outputs 3+4 as the menu numbers them. With the main on 1+2, the free ones
        // among eight are 5 to 8.
        layout.outputs.push_back ({ "Named", 2, 2 });
        std::optional<OutputLayout> chosen;
        c.headers.getOutputLayout = [&] { return layout; };
        c.headers.getOutputChannelNames = [] { return juce::StringArray { "1", "2", "3", "4", "5", "6", "7", "8" }; };
        c.headers.onOutputLayoutChosen = [&] (const OutputLayout& l) { chosen = l; };

        // The flag decides whether track commands such as Delete Track are in the menu along with
        // the routing.
        const auto stereo = c.header (1).makeOutputMenu (true);
        EXPECT_TRUE (findItem (stereo, "5+6 (Add to Outputs)").has_value());
        EXPECT_TRUE (findItem (stereo, "7+8 (Add to Outputs)").has_value());
        EXPECT_FALSE (findItem (stereo, "1+2 (Add to Outputs)").has_value());
        EXPECT_FALSE (findItem (stereo, "3+4 (Add to Outputs)").has_value());
        EXPECT_FALSE (findItem (stereo, "One Output").has_value());
        EXPECT_TRUE (findItem (stereo, "Named  (Outputs 3+4)").has_value());
        EXPECT_TRUE (findItem (stereo, "Delete Track").has_value());
        EXPECT_FALSE (findItem (c.header (1).makeOutputMenu (false), "Delete Track").has_value());

        // A mono track can go to a single output, so it is offered 5, 6, 7 and 8 one by one, where
        // the stereo track got only the pairs 5+6 and 7+8.
        const auto mono = c.header (2).makeOutputMenu (true);
        EXPECT_TRUE (findItem (mono, "One Output").has_value());
        for (int i = 1; i <= 8; ++i)
            EXPECT_EQ (findItem (mono, juce::String (i) + " (Add to Outputs)").has_value(), i >= 5) << i;

        // One choice does two things: it passes on a layout with the new output at the end, and it
        // routes the track there. The new output starts at channel 4 counted from 0, which gives
        // it the name "Outputs 5+6". The test's own layout isn't touched; the result is in chosen.
        choose (stereo, "5+6 (Add to Outputs)");
        ASSERT_TRUE (chosen.has_value());
        ASSERT_EQ (chosen->outputs.size(), 2u);
        EXPECT_EQ (chosen->outputs[1], (OutputLayout::Output { "Outputs 5+6", 4, 2 }));
        EXPECT_EQ (c.document.getMixer()->get (1).output, "Outputs 5+6");

        // The mixer can hold the name of an output that the layout lacks. The menu then shows that
        // name as a ticked item of its own, with a note of where the track plays meanwhile, so the
        // user sees the routing that is stored.
        auto controls = c.document.getMixer()->get (2);
        controls.output = "Gone";
        c.document.getMixer()->set (2, controls);
        const auto gone = findItem (c.header (2).makeOutputMenu (false), "Gone (not set up: plays on Main)");
        ASSERT_TRUE (gone.has_value());
        EXPECT_TRUE (gone->isTicked);

        Column small (2, { 2 });                                   // a stereo device: nothing to add
        small.headers.getOutputChannelNames = [] { return juce::StringArray { "1", "2" }; };
        small.headers.onOutputLayoutChosen = [] (const OutputLayout&) {};
        EXPECT_FALSE (findItem (small.header (1).makeOutputMenu (false), "3+4 (Add to Outputs)").has_value());
    }

    //==============================================================================
    TEST (TrackHeaders, MetersRiseFallAndRepaintOnlyWhenTheyMove)
    {
        // The column has to be on the desktop and visible, since updateMeters reads levels only
        // while it is showing.
        Column c (2, { 2 });
        c.headers.addToDesktop (0);
        c.headers.setVisible (true);
        ASSERT_TRUE (c.headers.isShowing());

        int64 position = 0;
        float level = 1.0f;
        // The first number is the time constant of the rise in milliseconds, the second the fall
        // in dB a second. This pair, like position and level, is captured by reference, so
        // changing it later also acts on the columns d and e, which borrow the same callbacks.
        std::pair<float, float> ballistics { 1.0f, 60.0f };
        c.headers.getHeardPosition = [&] { return std::optional<int64> (position); };
        // Levels are linear and keyed by source and channel: { 1, 0 } and { 1, 1 } are the two
        // sides of track 1.
        c.headers.getTrackLevels = [&] (Range) { return TrackHeaders::LevelMap { { { 1, 0 }, level }, { { 1, 1 }, level } }; };
        c.headers.getMeterBallistics = [&] { return ballistics; };
        auto& track = c.header (1);

        double t = 10.0;
        auto tick = [&]
        {
            // A tick is one frame at 60 Hz: 44100 / 60 = 735 audio frames, along with 1/60 s on
            // the clock.
            position += 735;
            t += 1.0 / 60.0;
            c.headers.updateMeters (t);
        };

        tick();
        // With a rise of 1 ms, a tick of 16.7 ms leaves e^-16.7 of the 60 dB still to go, far less
        // than a thousandth of a dB. One tick is therefore enough to bring the meter to the top.
        EXPECT_GE (track.getLevels()[0], -0.1f);
        auto image = track.createComponentSnapshot (track.getLocalBounds());
        const auto meter = track.getMeterArea();
        // The pixel is taken one in from the left and two up from the bottom, inside the bar's lit
        // part when the level is full.
        EXPECT_TRUE (test::closeTo (image.getPixelAt (meter.getX() + 1, meter.getBottom() - 2), juce::Colour (0xffe5534b)));

        level = 0.0f;
        int ticks = 0;
        // At 60 dB a second a tick takes off 1 dB, so the way from 0 to -60 is 60 ticks, give or
        // take one for rounding. The limit of 200 ends the loop if the meter never reaches the
        // floor.
        while (track.getLevels()[0] > -60.0f && ticks < 200)
            tick(), ++ticks;
        EXPECT_GE (ticks, 59);
        EXPECT_LE (ticks, 61);

        // Playback stops with the meter up: it still falls back to the floor, in the same time.
        level = 1.0f;
        tick();
        ASSERT_GE (track.getLevels()[0], -0.1f);
        const auto heard = c.headers.getHeardPosition;
        // No heard position stands for stopped playback. The working callback is put aside and
        // restored below, because the columns d and e copy it from c.
        c.headers.getHeardPosition = [] { return std::optional<int64>(); };
        ticks = 0;
        // Written out instead of using tick, because the clock goes on while the position must
        // stay where it is.
        while (track.getLevels()[0] > -60.0f && ticks < 200)
            t += 1.0 / 60.0, c.headers.updateMeters (t), ++ticks;
        EXPECT_GE (ticks, 59);
        EXPECT_LE (ticks, 61);
        c.headers.getHeardPosition = heard;

        // The first tick of a column takes 1/60 s; one after a two-second stall 0.1 s.
        Column d (2, { 2 });
        d.headers.addToDesktop (0);
        d.headers.setVisible (true);
        level = 1.0f;
        ballistics = { 100.0f, 60.0f };
        d.headers.getHeardPosition = c.headers.getHeardPosition;
        d.headers.getTrackLevels = c.headers.getTrackLevels;
        d.headers.getMeterBallistics = c.headers.getMeterBallistics;
        d.headers.updateMeters (50.0);
        // There is no earlier update to measure from, so 1/60 s is assumed. With a rise of 100 ms
        // that gives 1 - e^(-1/6) = 0.1535 of the 60 dB, or about 9.2 dB up from the floor, to
        // -50.8.
        const auto risen = -60.0f + 60.0f * (1.0f - std::exp (-(1.0f / 60.0f) / 0.1f));
        EXPECT_NEAR (d.header (1).getLevels()[0], risen, 1e-3f);
        level = 0.0f;
        d.headers.updateMeters (52.0);
        // The gap is 2 s, which at 60 dB a second would put the meter on the floor. Held to 0.1 s
        // it falls just 6 dB, so a stall doesn't make the meters drop out of sight.
        EXPECT_NEAR (d.header (1).getLevels()[0], risen - 6.0f, 1e-3f);

        // A 20-px header shows 0.2 px a dB: a 1 dB fall repaints nothing, a third one does.
        Column e (2, { 2 });
        e.headers.addToDesktop (0);
        e.headers.setVisible (true);
        e.headers.getHeardPosition = c.headers.getHeardPosition;
        e.headers.getTrackLevels = c.headers.getTrackLevels;
        ballistics = { 1.0f, 60.0f };
        e.headers.getMeterBallistics = c.headers.getMeterBallistics;
        auto& small = e.header (1);
        level = 1.0f;
        e.headers.updateMeters (1.0);
        small.setBounds (small.getX(), small.getY(), small.getWidth(), 20);
        // paintedLevels keeps what was last drawn. Emptying it, with the new size, makes the next
        // update draw and gives the test a known starting point at full level.
        small.paintedLevels.clear();
        e.headers.updateMeters (1.0 + 1.0 / 60.0);              // repaints: the size changed
        const auto painted = small.paintedLevels;
        level = 0.0f;
        e.headers.updateMeters (1.0 + 2.0 / 60.0);
        // The falls add up against what was painted, not against the previous tick: 0.2 and 0.4
        // pixels leave the picture alone, 0.6 changes it. Comparing with the previous tick would
        // never see more than 0.2 and the bar would stand still.
        EXPECT_EQ (small.paintedLevels, painted);
        e.headers.updateMeters (1.0 + 3.0 / 60.0);
        EXPECT_EQ (small.paintedLevels, painted);
        e.headers.updateMeters (1.0 + 4.0 / 60.0);
        EXPECT_NE (small.paintedLevels, painted);

        // Hidden, the headers read no levels (the read went through the levels of the last
        // 10 s every frame); shown again, the meters follow at once.
        int reads = 0;
        e.headers.getTrackLevels = [&] (Range) { ++reads; return TrackHeaders::LevelMap { { { 1, 0 }, 1.0f } }; };
        e.headers.setVisible (false);
        // Ten frames go by with the column hidden and the counter has to stay at 0. The first
        // update after it is shown again must read exactly once.
        for (int i = 0; i < 10; ++i)
            e.headers.updateMeters (2.0 + i / 60.0);
        EXPECT_EQ (reads, 0);
        e.headers.setVisible (true);
        e.headers.updateMeters (2.0 + 10.0 / 60.0);
        EXPECT_EQ (reads, 1);
    }

    //==============================================================================
    namespace
    {
        /** The menu window that opened last, drawn, then closed. */
        void savePopup (const juce::Component* besides, const juce::Component* column, const juce::String& fileName)
        {
            // Filled in by the search below. The menu opens asynchronously, so its window isn't
            // there yet when this function is called.
            juce::Component* menuWindow = nullptr;
            test::runMessagesUntil ([&]
            {
                // The loop goes on after a match, so the last suitable window on the desktop wins.
                // The test's own two windows are left out by pointer, and the height of more than
                // 60 leaves out small ones.
                for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                    if (auto* c = juce::Desktop::getInstance().getComponent (i); c != besides && c != column && c->isShowing() && c->getHeight() > 60)
                        menuWindow = c;
                return menuWindow != nullptr;
            }, 5000);
            ASSERT_NE (menuWindow, nullptr);
            // The menu can close and delete its window while messages are pumped, so it is held by
            // a pointer that turns null in that case. The 200 ms let it finish drawing before the
            // picture is taken.
            juce::Component::SafePointer<juce::Component> window (menuWindow);
            test::runMessagesUntil ([] { return false; }, 200);
            ASSERT_NE (window, nullptr);
            test::savePicture (window->createComponentSnapshot (window->getLocalBounds()), fileName);
            // Closed and given time to go, or the next call could find this menu in place of its
            // own.
            juce::PopupMenu::dismissAllActiveMenus();
            test::runMessagesUntil ([] { return false; }, 200);
        }
    }

    // Makes pictures to look at; the assertions only make sure that there was something to draw.
    // The linked pair, the muted track and the differing levels put as many states as possible
    // into one image.
    TEST (TrackHeadersPictures, ColumnAndMenus)
    {
        Column c (2, { 2, 2, 1 });
        c.document.renameTrack (1, "Dialogue");
        c.document.renameTrack (2, "Music");
        c.document.renameTrack (3, "Effects");
        c.headers.setBounds (100, 100, 176, 560);
        c.headers.addToDesktop (0);
        c.headers.setVisible (true);
        c.headers.getLinkButtons()[0]->click();
        auto controls = c.document.getMixer()->get (2);
        controls.output = "Outputs 3+4";
        controls.muted = true;
        c.document.getMixer()->set (2, controls);
        c.headers.mixerChanged();

        int64 position = 0;
        std::map<int, float> loud { { SourceKey::mixTrack, 1.0f }, { 1, 0.9f }, { 2, 0.5f }, { 3, 0.2f } };
        c.headers.getHeardPosition = [&] { return std::optional<int64> (position); };
        c.headers.getMixChannelCount = [] { return 2; };
        c.headers.getTrackLevels = [&] (Range)
        {
            TrackHeaders::LevelMap levels;
            // The second side is drawn at 0.7 of the first, so that the two bars of a meter can be
            // told apart. A source missing from the map counts as silent.
            for (auto [source, level] : loud)
                levels[{ source, 0 }] = level, levels[{ source, 1 }] = level * 0.7f;
            return levels;
        };
        double t = 1.0;
        // 20 ticks are a third of a second, long enough for the meters to rise to their levels.
        // The 15 ticks after it are the quarter second of falling, with only the mix still
        // sounding.
        for (int i = 0; i < 20; ++i)
            position += 735, t += 1.0 / 60.0, c.headers.updateMeters (t);
        loud = { { SourceKey::mixTrack, 0.9f } };                // the tracks fall for a quarter second
        for (int i = 0; i < 15; ++i)
            position += 735, t += 1.0 / 60.0, c.headers.updateMeters (t);

        test::savePicture (c.headers.createComponentSnapshot (c.headers.getLocalBounds()), "track-headers.png");

        c.document.setSelection ({ 10000, 200000 });
        // A plain window of the test's own, brought to the front. savePopup is given it as the one
        // to skip, so that it isn't taken for the menu.
        auto* top = new juce::Component();
        top->setBounds (300, 100, 400, 300);
        top->addToDesktop (0);
        top->setVisible (true);
        top->toFront (true);
        // Shown at the button's place on the screen: a menu attached to a component closes at
        // once under Xvfb, where no window of the test has the focus.
        auto& button = c.header (1).automationButton;
        c.header (1).makeAutomationMenu().showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (button.getScreenBounds()));
        savePopup (top, &c.headers, "track-headers-automation-menu.png");

        c.headers.getOutputLayout = []
        {
            OutputLayout layout;
            layout.outputs.push_back ({ "Outputs 3+4", 2, 2 });
            return layout;
        };
        c.headers.getOutputChannelNames = [] { return juce::StringArray { "1", "2", "3", "4", "5", "6", "7", "8" }; };
        c.headers.onOutputLayoutChosen = [] (const OutputLayout&) {};
        const auto& outputButton = *c.header (3).output;
        c.header (3).makeOutputMenu (true).showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (outputButton.getScreenBounds()));
        savePopup (top, &c.headers, "track-headers-output-menu.png");
        // findItem's copy owns its submenu, so the submenu outlives the temporary menu it came
        // from and can be shown by itself.
        const auto outputItem = findItem (c.header (3).makeOutputMenu (true), "Output");
        ASSERT_TRUE (outputItem.has_value() && outputItem->subMenu != nullptr);
        outputItem->subMenu->showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea (outputButton.getScreenBounds()));
        savePopup (top, &c.headers, "track-headers-output-submenu.png");
        c.headers.removeFromDesktop();
        delete top;
    }

    // The same rules as with the stand-alone column, but with the editor's own wiring: the menu
    // reads the transport's layout and channel names, and a choice has to travel back to the
    // transport.
    TEST (TrackHeaders, TheEditorsOutputMenuOnAnEightOutputDevice)
    {
        test::ContextFixture fixture (2, 8);
        // The settings must be written before make() builds the context, which reads them as it
        // starts. Each 1 in audioDeviceOutChans switches on one output, so eight of them enable
        // all eight.
        fixture.writeSettings ("audioDeviceState", "<DEVICESETUP deviceType=\"Offline\" audioOutputDeviceName=\"Offline\" "
                                                   "audioInputDeviceName=\"Offline\" audioDeviceOutChans=\"11111111\"/>");
        auto& context = fixture.make();
        ASSERT_NE (context.transport, nullptr);
        ASSERT_EQ (context.transport->getOutputChannelNames().size(), 8);
        OutputLayout layout;
        // Booth takes outputs 3+4, so with the main on the first two, 5 to 8 are left to be
        // offered.
        layout.outputs.push_back ({ "Booth", 2, 2 });
        context.setOutputLayout (layout);

        auto editor = std::make_unique<DocumentEditor> (context, std::make_unique<Document> (square (2), MarkerList()));
        auto& doc = editor->getDocument();
        const auto stereo = doc.addTrack ("Stereo", EditList::silence (2, 44100.0, 441000), false);
        const auto mono = doc.addTrack ("Mono", EditList::silence (1, 44100.0, 441000), false);

        TrackHeaders::Header* stereoHeader = nullptr;
        TrackHeaders::Header* monoHeader = nullptr;
        // Looked up only when both tracks are in the document, by the ids that addTrack returned.
        // The pointers belong to the column and are used only while its headers stay in place.
        for (auto& h : editor->trackHeaders.getHeaders())
        {
            if (h->source == stereo)
                stereoHeader = h.get();
            if (h->source == mono)
                monoHeader = h.get();
        }
        ASSERT_NE (stereoHeader, nullptr);
        ASSERT_NE (monoHeader, nullptr);

        const auto menu = stereoHeader->makeOutputMenu (false);
        EXPECT_TRUE (findItem (menu, "5+6 (Add to Outputs)").has_value());
        EXPECT_TRUE (findItem (menu, "7+8 (Add to Outputs)").has_value());
        EXPECT_FALSE (findItem (menu, "3+4 (Add to Outputs)").has_value());
        EXPECT_FALSE (findItem (menu, "One Output").has_value());
        const auto monoMenu = monoHeader->makeOutputMenu (false);
        for (int i = 1; i <= 8; ++i)
            EXPECT_EQ (findItem (monoMenu, juce::String (i) + " (Add to Outputs)").has_value(), i >= 5) << i;

        choose (menu, "5+6 (Add to Outputs)");
        ASSERT_EQ (context.transport->getOutputLayout().outputs.size(), 2u);
        // The layout is read back from the transport and not from the menu, which shows that the
        // choice went the whole way. The header's button must show the new name too.
        EXPECT_EQ (context.transport->getOutputLayout().outputs[1], (OutputLayout::Output { "Outputs 5+6", 4, 2 }));
        EXPECT_EQ (doc.getMixer()->get (stereo).output, "Outputs 5+6");
        EXPECT_EQ (stereoHeader->output->getText(), "Outputs 5+6");

        // The column beside the lanes in the editor: each header level with its lane.
        editor->setSize (1100, 620);
        editor->trackHeaders.resized();
        // Only tracks have a source above 0. A stereo track has several lanes, and its header
        // lines up with the first, channel 0. Both sides of the comparison are measured from the
        // top of the column: the lane's y is moved from the waveform's coordinates into the
        // column's.
        for (const auto& h : editor->trackHeaders.getHeaders())
            if (h->source > 0)
                for (const auto& lane : editor->waveform.layoutLanes (*doc.getState()))
                    if (lane.sourceId == h->source && lane.channel == 0)
                        EXPECT_EQ (h->getScreenY() - editor->trackHeaders.getScreenY(),
                                   lane.laneBounds.getY() + editor->waveform.getY() - editor->trackHeaders.getY())
                            << h->getName();
        test::savePicture (editor->createComponentSnapshot (editor->getLocalBounds()), "editor-track-headers.png");
        // Ends the editor while the context is still there. doc and both header pointers belong to
        // it and are not used after this.
        editor.reset();
    }
}
