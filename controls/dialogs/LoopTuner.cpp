/*
 * Fine-tunes the two ends of a loop by eye and ear and hands back the new range on confirmation.
 * Step buttons, arrow keys and drags of the waveform all end in setPoint, which clamps the value,
 * refreshes labels and picture and restarts the loop if it is sounding. Each paint and label
 * update reads the audio afresh from the document's current state, so the window itself stores
 * little more than the two points and the zoom. Document and context are held by reference and
 * must outlive the window. OK and Cancel go through finish; any other way of closing leaves
 * stopping playback to the destructor.
 */
#include "controls/dialogs/LoopTuner.h"
#include "controls/dialogs/LaunchFitted.h"
#include "controls/OptionClick.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/Document.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"

namespace varn
{
    using int64 = juce::int64;

    // A crossing is reported as the index of its first non-negative sample: sample i - 1 is below
    // zero, sample i is zero or above. The search window is read in one go and then scanned
    // outwards from p, so the first hit is also the nearest.
    juce::int64 findZeroCrossing (const EditList& audio, int64 p, bool forward)
    {
        const auto length = audio.getLength();
        const auto reach = (int64) std::min (audio.getSampleRate(), (double) length);
        // With p = 100 in a long recording at 44100 Hz, the forward scan covers 101 to 44200 and
        // the backward one runs from 99 down to 1. The lower limit is 1, not 0, because a
        // candidate is compared with the sample before it.
        const auto lo = forward ? (p < length ? p + 1 : length) : std::max<int64> (p - reach, 1);
        const auto hi = forward ? std::min (p + 1 + reach, length) : std::max<int64> (p, 1);
        if (hi - lo < 2)
            return p;

        // Holds one sample more than lo to hi - 1, starting at lo - 1, as the test at lo needs its
        // predecessor. Allocating at least one channel keeps the read pointer for channel 0 valid
        // even for a list without channels, and clearing first makes whatever is not filled count
        // as silence.
        juce::AudioBuffer<float> samples (std::max (audio.getNumChannels(), 1), (int) (hi - lo + 1));
        samples.clear();
        audio.read (samples, 0, lo - 1, samples.getNumSamples());
        const auto* s = samples.getReadPointer (0);
        // s[0] is sample lo - 1, so the two values compared are samples i - 1 and i. After a
        // negative sample a run of exact zeros counts once, at its first zero; plain silence never
        // counts.
        const auto crossing = [s, lo] (int64 i) { return s[i - lo] < 0.0f && s[i - lo + 1] >= 0.0f; };

        if (forward)
        {
            for (auto i = lo; i <= hi - 1; ++i)
                if (crossing (i))
                    return i;
        }
        else
        {
            for (auto i = hi - 1; i >= lo; --i)
                if (crossing (i))
                    return i;
        }
        return p;
    }

    namespace
    {
        const juce::Colour wave { 0xff5f8cff }, splice { 0xffffc94a }, well { 0xff0b0c0e }, line { 0xff26282d },
            dimText { 0xff9a9ea6 };

        /** A button that tells its click whether it asks for one sample (an option-click). */
        struct StepButton : juce::TextButton
        {
            // Set instead of onClick, which has no access to the modifier keys of the click.
            std::function<void (bool oneSample)> onStep;

            void clicked (const juce::ModifierKeys& mods) override
            {
                if (onStep)
                    onStep (isOptionClick (mods));
            }
        };

        // The dialog window owns this component and deletes it as it closes, so code that closes
        // the window must not count on the members afterwards. The buttons and labels are members,
        // added as children without passing ownership.
        class LoopTunerComponent : public juce::Component
        {
        public:
            LoopTunerComponent (AppContext& c, Document& d, juce::Range<int64> loop, std::function<void (juce::Range<int64>)> done)
                : context (c), document (d), start (loop.getStart()), end (loop.getEnd()), onDone (std::move (done))
            {
                setupStep (endBack, true, false, tr ("Loop end to the previous zero crossing (Left). Shift-click or Shift+Left: one sample"));
                setupStep (endForward, true, true, tr ("Loop end to the next zero crossing (Right). Shift-click or Shift+Right: one sample"));
                setupStep (startBack, false, false,
                           tr ("Loop start to the previous zero crossing (Ctrl+Left). Shift-click or Ctrl+Shift+Left: one sample"));
                setupStep (startForward, false, true,
                           tr ("Loop start to the next zero crossing (Ctrl+Right). Shift-click or Ctrl+Shift+Right: one sample"));

                // Zoom moves by factors of two from 1.0 and stays between 1/16 and 64, all powers
                // of two. Above 1.0 it is therefore a whole number, which drawSamples relies on
                // when it groups samples into pixel columns.
                setupButton (zoomOut, "-", tr ("Zoom out"), [this] { samplesPerPixel = std::min (samplesPerPixel * 2.0, 64.0); repaint(); });
                setupButton (zoomIn, "+", tr ("Zoom in"), [this] { samplesPerPixel = std::max (samplesPerPixel / 2.0, 0.0625); repaint(); });
                // The lower limit of 1.0 is the scale at which a full-scale sample just fits its
                // channel's row; larger values push peaks out of the row, where paint clips them.
                setupButton (taller, tr ("Taller"), tr ("Vertical zoom in"), [this] { verticalZoom = std::min (verticalZoom * 2.0f, 64.0f); repaint(); });
                setupButton (shorter, tr ("Shorter"), tr ("Vertical zoom out"), [this] { verticalZoom = std::max (verticalZoom / 2.0f, 1.0f); repaint(); });

                setupButton (playLoop, tr ("Play Loop"), tr ("Play the loop, round and round (Space)"), [this] { playToggled(); });
                // The button flips its own state before the click handler runs, so playToggled
                // reads the state the user has just asked for.
                playLoop.setClickingTogglesState (true);
                playLoop.addShortcut (juce::KeyPress (juce::KeyPress::spaceKey));

                setupButton (cancel, tr ("Cancel"), {}, [this] { finish (false); });
                cancel.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));
                setupButton (ok, tr ("OK"), {}, [this] { finish (true); });
                ok.addShortcut (juce::KeyPress (juce::KeyPress::returnKey));

                for (auto* label : { &endLabel, &startLabel, &joinLabel })
                {
                    label->setColour (juce::Label::textColourId, dimText);
                    label->setFont (12.5f);
                    addAndMakeVisible (*label);
                }
                endLabel.setJustificationType (juce::Justification::centredRight);
                startLabel.setJustificationType (juce::Justification::centredLeft);
                joinLabel.setJustificationType (juce::Justification::centredLeft);
                joinLabel.setTooltip (tr ("How far the join jumps from where the end was heading: the smaller (more negative), the smoother"));

                updateLabels();
                setSize (860, 440);
            }

            ~LoopTunerComponent() override
            {
                // stepKeys is a member, so the window must drop its pointer to it before this
                // object goes.
                if (keysFrom != nullptr)
                    keysFrom->removeKeyListener (&stepKeys);
                // Covers closing by the title bar, which does not pass through finish. After
                // finish it does nothing more to the transport, because playing is already false.
                stopPlaying();
            }

            // The arrows step the points from wherever the keyboard is in the window.
            void parentHierarchyChanged() override
            {
                // The old window is let go first, so that the listener sits on one window at a
                // time however often the component is moved.
                if (keysFrom != nullptr)
                    keysFrom->removeKeyListener (&stepKeys);
                keysFrom = getTopLevelComponent();
                // Without a parent the top-level component is this one, whose own keyPressed
                // already receives the keys; listening to itself would serve no purpose.
                if (keysFrom == this)
                    keysFrom = nullptr;
                if (keysFrom != nullptr)
                    keysFrom->addKeyListener (&stepKeys);
            }

            bool keyPressed (const juce::KeyPress& key) override
            {
                const auto code = key.getKeyCode();
                if (code != juce::KeyPress::leftKey && code != juce::KeyPress::rightKey)
                    return false;
                const auto mods = key.getModifiers();
                // Alt with an arrow is left unhandled, so that it can travel on to other key
                // handlers.
                if (mods.isAltDown())
                    return false;
                // Plain arrows move the loop's end and Ctrl moves its start; Shift narrows the
                // step to one sample. Ctrl+Shift+Left thus moves the start back by one sample.
                step (! mods.isCtrlDown(), code == juce::KeyPress::rightKey, mods.isShiftDown());
                return true;
            }

            //==============================================================================
            void setPoint (bool isEnd, int64 value)
            {
                const auto length = document.getState()->audio.getLength();
                if (isEnd)
                    end = value < start + 16 ? start + 16 : std::min (value, length);
                else
                    start = value < 0 ? 0 : std::min (value, end - 16);
                updateLabels();
                repaint();
                // Playback was started with the old range, so it has to be started again for the
                // change to be heard. During a drag this happens with each mouse movement.
                if (playLoop.getToggleState())
                    startPlaying();
            }

            // Besides the times, this rates the join by linear extrapolation: the last two samples
            // before the end predict the next one, and the jump is how far the sample at the
            // loop's start lies from that prediction. The worst channel decides.
            void updateLabels()
            {
                const auto audioState = document.getState();
                const auto& audio = audioState->audio;
                const auto rate = audio.getSampleRate();
                const auto unit = context.timeUnit;
                endLabel.setText (tr ("End {0}", TimeFormat::toString (end, rate, unit)), juce::dontSendNotification);
                startLabel.setText (tr ("Start {0}", TimeFormat::toString (start, rate, unit)), juce::dontSendNotification);

                const auto channels = std::max (audio.getNumChannels(), 1);
                juce::AudioBuffer<float> before (channels, 2), after (channels, 1);
                before.clear();
                after.clear();
                audio.read (before, 0, end - 2, 2);
                audio.read (after, 0, start, 1);
                float jump = 0;
                for (int c = 0; c < channels; ++c)
                {
                    // With 0.1 and 0.2 before the join the line leads to 0.3; a start sample of
                    // 0.25 misses it by 0.05, shown as -26.0 dB.
                    const auto expected = 2.0f * before.getSample (c, 1) - before.getSample (c, 0);
                    jump = std::max (jump, std::abs (after.getSample (c, 0) - expected));
                }
                // A perfect join has a jump of 0, whose logarithm is minus infinity, so it is
                // given the floor of -96 dB directly.
                const auto db = jump > 0 ? std::max (20.0f * std::log10 (jump), -96.0f) : -96.0f;
                joinLabel.setText (tr ("Join: {0} dB jump   Length {1}", juce::String (db, 1),
                                       TimeFormat::toString (end - start, rate, unit)),
                                   juce::dontSendNotification);
            }

            // An end lying before the start yields an empty range at the start, not a reversed
            // one.
            juce::Range<int64> getLoop() const { return { start, std::max (start, end) }; }

            //==============================================================================
            juce::Rectangle<int> getWell() const
            {
                const auto b = getLocalBounds();
                // The 84 pixels kept free below are the two 28-pixel rows of resized, the 16
                // between them and a gap of 12 above. At 860 by 440 the well is 828 by 324. Change
                // this together with resized.
                return { b.getX() + 16, b.getY() + 16, std::max (b.getWidth() - 32, 0), std::max (b.getHeight() - 32, 84) - 84 };
            }

            void paint (juce::Graphics& g) override
            {
                const auto area = getWell();
                g.setColour (well);
                g.fillRoundedRectangle (area.toFloat(), 4.0f);
                // The join's x position. mouseDown computes the same middle to tell the two sides
                // apart, so both must agree.
                const auto cx = area.getX() + area.getWidth() / 2;

                const auto audioState = document.getState();
                const auto& audio = audioState->audio;
                const auto channels = std::max (audio.getNumChannels(), 1);
                // Samples needed to fill one side, plus two so that the drawing runs past the
                // well's edge and gets clipped there. At one sample per pixel and a width of 828
                // that is 414 + 2 = 416.
                const auto t = (int) std::ceil (samplesPerPixel * (cx - area.getX())) + 2;
                juce::AudioBuffer<float> before (channels, t), after (channels, t);
                before.clear();
                after.clear();
                audio.read (before, 0, end - t, t);
                audio.read (after, 0, start, t);

                const auto rowHeight = (float) area.getHeight() / (float) channels;
                for (int c = 0; c < channels; ++c)
                {
                    const auto top = (float) area.getY() + rowHeight * (float) c;
                    const auto middle = top + rowHeight / 2;
                    g.setColour (line);
                    g.drawHorizontalLine ((int) middle, (float) area.getX(), (float) area.getRight());
                    if (c > 0)
                        g.drawHorizontalLine ((int) top, (float) area.getX(), (float) area.getRight());

                    // Restores the clip region at the end of each pass; otherwise the second
                    // channel would be confined to the first one's row.
                    juce::Graphics::ScopedSaveState state (g);
                    g.reduceClipRegion (juce::Rectangle<float> ((float) area.getX(), top, (float) area.getWidth(), rowHeight)
                                            .getSmallestIntegerContainer());
                    // A full-scale sample reaches 45% of the row height from the middle, which
                    // leaves a margin of 5% at top and bottom. A row of 162 pixels gives a scale
                    // of 72.9.
                    const auto scale = 0.45f * rowHeight * verticalZoom;
                    // The end side reads backwards from the join: its k-th sample is end - 1 - k.
                    std::vector<float> endSide ((size_t) t);
                    for (int k = 0; k < t; ++k)
                        endSide[(size_t) k] = before.getSample (c, t - 1 - k);
                    drawSamples (g, endSide.data(), t, (float) cx, -1.0f, middle, scale);
                    drawSamples (g, after.getReadPointer (c), t, (float) cx, 1.0f, middle, scale);
                }

                // Drawn after the waveforms so that the join stays visible on top of them.
                g.setColour (splice);
                g.drawVerticalLine (cx, (float) area.getY(), (float) area.getBottom());

                const auto b = getLocalBounds();
                g.setColour (dimText);
                g.setFont (11.5f);
                const auto captionHeight = std::max (b.getHeight() - 128, 0);
                g.drawText (tr ("Loop end"), b.getX() + 24, b.getY() + 22, std::max (area.getWidth() / 2 - 16, 0), captionHeight,
                            juce::Justification::topLeft, false);
                g.drawText (tr ("Loop start"), cx + 8, b.getY() + 22, std::max (area.getRight() - cx - 16, 0), captionHeight,
                            juce::Justification::topRight, false);
            }

            // Draws one side outwards from the join at cx, with samples[0] nearest to it; a
            // direction of -1 goes left, 1 goes right. Up to one sample per pixel it draws a
            // connected line, beyond that one vertical bar per pixel column.
            void drawSamples (juce::Graphics& g, const float* samples, int count, float cx, float direction, float middle, float scale) const
            {
                g.setColour (wave);
                if (samplesPerPixel <= 1.0)
                {
                    const auto pixelsPerSample = (float) (1.0 / samplesPerPixel);
                    juce::Path path;
                    for (int k = 0; k < count; ++k)
                    {
                        // The half-sample offset puts the two samples next to the join one full
                        // sample apart, the same spacing as everywhere else, so a smooth join also
                        // looks smooth.
                        const juce::Point<float> p (cx + direction * ((float) k + 0.5f) * pixelsPerSample, middle - samples[k] * scale);
                        k == 0 ? path.startNewSubPath (p) : path.lineTo (p);
                        // Dots appear once samples are far enough apart to be told from each
                        // other; with the zoom's powers of two that starts at 8 pixels per sample.
                        if (pixelsPerSample >= 6.0f)
                            g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (p));
                    }
                    g.strokePath (path, juce::PathStrokeType (1.3f));
                    return;
                }

                // Exact, as the zoom is a whole power of two here.
                const auto perColumn = (int) std::lround (samplesPerPixel);
                for (int n = 0; n * perColumn < count; ++n)
                {
                    auto low = samples[n * perColumn], high = low;
                    // Keeping the lowest and highest sample of the column means a single-sample
                    // peak still shows when zoomed out. The last column may hold fewer samples,
                    // hence the limit at count.
                    for (int k = n * perColumn; k < std::min (count, (n + 1) * perColumn); ++k)
                    {
                        low = std::min (low, samples[k]);
                        high = std::max (high, samples[k]);
                    }
                    const auto x = cx + direction * ((float) n + 0.5f);
                    const auto top = middle - high * scale;
                    // y grows downwards, so the lowest sample gives the bottom. A bar is at least
                    // one pixel high, or silence would leave no trace.
                    const auto bottom = std::max (middle - low * scale, top + 1.0f);
                    g.drawLine (x, top, x, bottom, 1.0f);
                }
            }

            // The areas are cut off one after another, so the order of the calls is the layout.
            void resized() override
            {
                auto area = getLocalBounds().reduced (16);
                auto bottom = area.removeFromBottom (28);
                ok.setBounds (bottom.removeFromRight (90));
                bottom.removeFromRight (8);
                cancel.setBounds (bottom.removeFromRight (90));
                playLoop.setBounds (bottom.removeFromLeft (100));
                bottom.removeFromLeft (16);
                zoomOut.setBounds (bottom.removeFromLeft (30));
                bottom.removeFromLeft (4);
                zoomIn.setBounds (bottom.removeFromLeft (30));
                bottom.removeFromLeft (12);
                shorter.setBounds (bottom.removeFromLeft (70));
                bottom.removeFromLeft (4);
                taller.setBounds (bottom.removeFromLeft (70));
                bottom.removeFromLeft (16);
                // Takes whatever the fixed-width controls leave: 288 pixels at a width of 860,
                // only 28 at 600.
                joinLabel.setBounds (bottom);

                area.removeFromBottom (16);
                auto row = area.removeFromBottom (28);
                // Halving the row puts its split under the join, so each pair of step buttons sits
                // below the side it moves.
                auto left = row.removeFromLeft (row.getWidth() / 2);
                endForward.setBounds (left.removeFromRight (30));
                left.removeFromRight (4);
                endBack.setBounds (left.removeFromRight (30));
                left.removeFromRight (8);
                endLabel.setBounds (left);
                row.removeFromLeft (8);
                startBack.setBounds (row.removeFromLeft (30));
                row.removeFromLeft (4);
                startForward.setBounds (row.removeFromLeft (30));
                row.removeFromLeft (8);
                startLabel.setBounds (row);
            }

            //==============================================================================
            void mouseDown (const juce::MouseEvent& e) override
            {
                const auto area = getWell();
                // A press outside the well must not move a point, so mouseDrag acts only when this
                // is set.
                dragging = area.contains (e.getPosition());
                if (! dragging)
                    return;
                dragEnd = e.x < area.getX() + area.getWidth() / 2;
                // Each drag event is measured from the point's value at the press, so rounding and
                // clamping do not add up over the drag.
                dragOrigin = dragEnd ? end : start;
            }

            void mouseDrag (const juce::MouseEvent& e) override
            {
                // The sign makes the audio follow the mouse: dragging right by 10 pixels at 2
                // samples per pixel moves the point 20 samples earlier, which brings earlier audio
                // into view.
                if (dragging)
                    setPoint (dragEnd, dragOrigin + (int64) std::llround (-(double) e.getDistanceFromDragStartX() * samplesPerPixel));
            }

            void mouseUp (const juce::MouseEvent&) override
            {
                dragging = false;
            }

        private:
            void setupButton (juce::TextButton& button, const juce::String& text, const juce::String& tip, std::function<void()> click)
            {
                button.setButtonText (text);
                button.setTooltip (tip);
                // A focused button would take Return as its own click; without focus the key
                // remains free for OK's shortcut.
                button.setWantsKeyboardFocus (false);
                button.onClick = std::move (click);
                addAndMakeVisible (button);
            }

            void setupStep (StepButton& button, bool isEnd, bool forward, const juce::String& tip)
            {
                // The symbol lies outside ASCII, which a juce::String built from a plain char
                // pointer expects, so the encoding is named explicitly.
                button.setButtonText (juce::String (juce::CharPointer_UTF8 (forward ? "\xe2\x96\xb6" : "\xe2\x97\x80")));
                button.setTooltip (tip);
                button.setWantsKeyboardFocus (false);
                button.onStep = [this, isEnd, forward] (bool oneSample) { step (isEnd, forward, oneSample); };
                addAndMakeVisible (button);
            }

            // Shared by buttons and keys. When no crossing is found the point comes back
            // unchanged. setPoint still clamps the result, so a point stopped by the 16-sample
            // distance need not lie on a crossing.
            void step (bool isEnd, bool forward, bool oneSample)
            {
                const auto point = isEnd ? end : start;
                setPoint (isEnd, oneSample ? point + (forward ? 1 : -1)
                                           : findZeroCrossing (document.getState()->audio, point, forward));
            }

            // An adapter that lets the window's key events reach the component's keyPressed, which
            // has a different signature from the listener's.
            struct StepKeys final : juce::KeyListener
            {
                explicit StepKeys (LoopTunerComponent& o) : owner (o) {}
                bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return owner.keyPressed (key); }
                LoopTunerComponent& owner;
            };

            void startPlaying()
            {
                const auto rate = document.getState()->audio.getSampleRate();
                const auto length = end - start;
                // Starts near the end so that the join is heard soon: a loop of 441000 samples at
                // 44100 Hz gets an offset of 374850, 1.5 seconds before the wrap. A loop shorter
                // than that gets an offset of 1.
                const auto offset = length - std::min<int64> (length - 1, (int64) (1.5 * rate));
                context.transport->play (document, getLoop(), true, offset, {});
                playing = true;
            }

            void stopPlaying()
            {
                // The flag limits the stop to playback begun from this window; sound started
                // elsewhere is left alone.
                if (playing && context.transport != nullptr)
                    context.transport->stop();
                playing = false;
                // Without notification, so that resetting the button does not call the click
                // handler again.
                playLoop.setToggleState (false, juce::dontSendNotification);
            }

            void playToggled()
            {
                if (playLoop.getToggleState())
                    startPlaying();
                else
                    stopPlaying();
            }

            void finish (bool confirmed)
            {
                stopPlaying();
                // Called before the window goes, and only once: the window deletes this.
                auto done = confirmed ? std::exchange (onDone, nullptr) : nullptr;
                // Copied to a local, like the callback, so that nothing of this object is needed
                // once the window has been told to close.
                const auto loop = getLoop();
                if (auto* window = findParentComponentOfClass<juce::DialogWindow>())
                    window->exitModalState (0);
                if (done)
                    done (loop);
            }

            AppContext& context;
            Document& document;
            // In samples. end is one past the loop's last sample, so the join runs from sample end
            // - 1 to sample start.
            int64 start, end;
            std::function<void (juce::Range<int64>)> onDone;
            double samplesPerPixel = 1.0;
            float verticalZoom = 1.0f;
            bool playing = false;
            bool dragEnd = false;
            int64 dragOrigin = 0;
            bool dragging = false;

            StepKeys stepKeys { *this };
            // The window that stepKeys is registered with, or null when there is none.
            juce::Component* keysFrom = nullptr;
            StepButton endBack, endForward, startBack, startForward;
            juce::TextButton zoomOut, zoomIn, taller, shorter, playLoop, cancel, ok;
            juce::Label endLabel, startLabel, joinLabel;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopTunerComponent)
        };
    }

    void showLoopTuner (AppContext& context, Document& document, juce::Range<int64> loop,
                        std::function<void (juce::Range<int64>)> onDone)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        juce::DialogWindow::LaunchOptions options;
        options.dialogTitle = tr ("Loop Tuner");
        options.content.setOwned (new LoopTunerComponent (context, document, loop, std::move (onDone)));
        options.dialogBackgroundColour = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = true;
        // Fetched before the launch, which may take the content out of the options.
        auto* content = options.content.get();
        // Opened at the content's size: the class library's own launch widens the content by
        // the border it adds for resizing.
        launchFitted (options);
        if (auto* window = content->findParentComponentOfClass<juce::DialogWindow>())
            window->setResizeLimits (600, 340, 3000, 2000);
    }
}
