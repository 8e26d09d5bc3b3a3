/*
 * Draws the waveform's image cursors, picks one for the place under the pointer and handles wheel
 * and pinch gestures. The images are drawn at double size and kept in one shared ImageCursors
 * object, which the cursor getters read. updateMouseCursor goes through the possible targets in a
 * fixed order and stops at the first hit. The gestures change the shared timeline, either zooming
 * around the sample under the pointer or scrolling.
 */
#include "views/WaveformView.h"

#include "app/AppContext.h"
#include "app/look/Icons.h"
#include "views/WaveformCursors.h"

#include <cmath>

namespace varn
{
    void drawBeam (juce::Graphics& g)
    {
        // The wider black pass must come first: the white one then leaves a black rim of one unit
        // along the serifs and half a unit along the stem.
        const auto stroke = [&g] (float serif, float stem)
        {
            g.drawLine (5.5f, 4.0f, 10.5f, 4.0f, serif);
            g.drawLine (5.5f, 20.0f, 10.5f, 20.0f, serif);
            g.drawLine (8.0f, 4.0f, 8.0f, 20.0f, stem);
        };
        g.setColour (juce::Colours::black);
        stroke (3.0f, 2.0f);
        g.setColour (juce::Colours::white);
        stroke (1.0f, 1.0f);
    }

    juce::Image getCursorImage (WaveformCursor kind)
    {
        const auto pencil = kind == WaveformCursor::pencil;
        // At two pixels per unit the beam alone needs 16 x 24 units. The others get 24 x 24,
        // because the letter's box runs from x = 12 to 23 and the pencil's from 1 to 23. The image
        // starts out transparent.
        juce::Image image (juce::Image::ARGB, kind == WaveformCursor::select ? 32 : 48, 48, true);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        if (! pencil)
            drawBeam (g);

        if (kind == WaveformCursor::left || kind == WaveformCursor::right)
        {
            // The letter in black at four offsets makes its outline, then white on top.
            g.setFont (juce::Font (11.0f, juce::Font::bold));
            const auto* letter = kind == WaveformCursor::left ? "L" : "R";
            g.setColour (juce::Colours::black);
            for (auto offset : { juce::Point<int> (11, 2), { 13, 2 }, { 12, 1 }, { 12, 3 } })
                g.drawText (letter, offset.x, offset.y, 11, 12, juce::Justification::centred);
            g.setColour (juce::Colours::white);
            g.drawText (letter, 12, 2, 11, 12, juce::Justification::centred);
        }

        if (pencil)
        {
            // Boxes of 44 x 44 image pixels, 22 x 22 units at the cursor's scale.
            const auto draw = [&g] (juce::Colour colour, float x, float y)
            {
                // If there is no icon, nothing is drawn and the image stays transparent.
                if (auto icon = Icons::get ("Pencil Tool", colour))
                    icon->drawWithin (g, { x * 0.5f, y * 0.5f, 22.0f, 22.0f }, juce::RectanglePlacement::centred, 1.0f);
            };
            for (auto offset : { juce::Point<float> (0.5f, 2.0f), { 3.5f, 2.0f }, { 2.0f, 0.5f }, { 2.0f, 3.5f } })
                draw (juce::Colours::black, offset.x, offset.y);
            draw (juce::Colours::white, 2.0f, 2.0f);
        }
        return image;
    }

    namespace
    {
        /** The image cursors, made once. They hold windowing-system resources, so they go
            with the GUI at shut-down: as plain statics they would be freed after it, and
            freeing them would bring the windowing system back to life during exit. */
        class ImageCursors : public juce::DeletedAtShutdown
        {
        public:
            // Resets the singleton's pointer, which would otherwise still point at the deleted
            // object.
            ~ImageCursors() override { clearSingletonInstance(); }

            static juce::MouseCursor make (WaveformCursor kind, juce::Point<int> hotSpot)
            {
                // The scale of 2.0 brings the image back to its logical size. A hot spot of (8,
                // 12) is the middle of the beam's stem.
                return { juce::ScaledImage (getCursorImage (kind), 2.0), hotSpot };
            }

            const juce::MouseCursor left { make (WaveformCursor::left, { 8, 12 }) },
                                    right { make (WaveformCursor::right, { 8, 12 }) },
                                    pencil { make (WaveformCursor::pencil, { 3, 21 }) },
                                    select { make (WaveformCursor::select, { 8, 12 }) };

            // This kind of singleton takes no lock, so getInstance belongs on the GUI thread. Its
            // first call builds all four cursors.
            JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (ImageCursors)
        };

        JUCE_IMPLEMENT_SINGLETON (ImageCursors)
    }

    juce::MouseCursor getSideCursor (bool left)
    {
        const auto* cursors = ImageCursors::getInstance();
        return left ? cursors->left : cursors->right;
    }

    juce::MouseCursor getPencilCursor()
    {
        return ImageCursors::getInstance()->pencil;
    }

    juce::MouseCursor WaveformView::getSelectCursor()
    {
        return ImageCursors::getInstance()->select;
    }

    //==============================================================================
    void WaveformView::updateMouseCursor (juce::Point<float> point)
    {
        // Markers and edges come before the tools, so they show the resize cursor even while the
        // pencil or the block tool is chosen.
        if ((point.y <= 18.0f && findMarkerAt (point) != 0) || findEdgeAt (point).kind != 0)
        {
            setMouseCursor (juce::MouseCursor::LeftRightResizeCursor);
            return;
        }
        if (context.options.tool == 2)
            if (const auto block = findBlockAt (point))
            {
                // The mode comes from the same hit test that sets up a drag, so the cursor tells
                // beforehand whether a press would trim or move. Where no block is hit, the tests
                // below still run.
                setMouseCursor (block->mode != 0 ? juce::MouseCursor::LeftRightResizeCursor : juce::MouseCursor::DraggingHandCursor);
                return;
            }
        if (context.options.tool == 1 && point.y > (float) getMarkerLaneHeight())
        {
            setMouseCursor (getPencilCursor());
            return;
        }
        if (const auto hit = hitTestEnvelopes (getEnvelopeLanes (*document.getState()), point); hit.lane && (hit.point || hit.onLine))
        {
            setMouseCursor (hit.point ? juce::MouseCursor::DraggingHandCursor : juce::MouseCursor::CrosshairCursor);
            return;
        }
        // One channel in the pick means the pointer is on one side of a stereo lane, and channel 0
        // gets the "L".
        if (const auto pick = findStereoSideAt (point, std::nullopt); pick && pick->channels.size() == 1)
        {
            setMouseCursor (getSideCursor (*pick->channels.begin() == 0));
            return;
        }
        setMouseCursor (getSelectCursor());
    }

    void WaveformView::mouseMove (const juce::MouseEvent& e)
    {
        moveCursorInfo (e.position, false);
        updateMouseCursor (e.position);
    }

    void WaveformView::mouseExit (const juce::MouseEvent&)
    {
        moveCursorInfo (std::nullopt, false);
    }

    void WaveformView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        // The exponential makes opposite turns cancel out: a deltaY of 0.1 zooms by about 1.22 and
        // -0.1 by its inverse.
        const auto factor = std::exp (2.0 * (double) wheel.deltaY);
        if (e.mods.isAltDown())
        {
            timeline.setVerticalZoom (timeline.verticalZoom * (float) factor);
            repaint();
            return;
        }
        if (e.mods.isCommandDown() || e.mods.isCtrlDown())
        {
            timeline.zoomAround (factor, (double) e.position.x * timeline.samplesPerPixel + timeline.viewStart);
            return;
        }

        const auto maxScroll = getMaxTrackScroll();
        // The tracks scroll when they do not all fit and the movement is mainly vertical. The
        // return also applies at either limit, so that the wheel does not suddenly start to scroll
        // through time there.
        if (maxScroll >= 1 && std::abs (wheel.deltaY) > std::abs (wheel.deltaX))
        {
            // A deltaY of 0.1 is 40 pixels, so a scroll of 100 becomes 60.
            const auto scroll = juce::jlimit (0, maxScroll, timeline.trackScroll - (int) std::round (wheel.deltaY * 400.0f));
            if (scroll != timeline.trackScroll)
            {
                // The field is set directly, so the listeners have to be told here.
                timeline.trackScroll = scroll;
                timeline.sendChangeMessage();
            }
            return;
        }

        // A wheel without horizontal movement scrolls through time with its vertical one. At d =
        // 0.1, 800 pixels and 10 samples per pixel, the view starts 400 samples earlier, 5 percent
        // of its width.
        const auto d = std::abs (wheel.deltaX) <= std::numeric_limits<float>::min() ? wheel.deltaY : wheel.deltaX;
        timeline.setView (timeline.viewStart - 0.5 * (double) d * timeline.samplesPerPixel * (double) timeline.width,
                          timeline.samplesPerPixel);
    }

    void WaveformView::mouseMagnify (const juce::MouseEvent& e, float scale)
    {
        timeline.zoomAround ((double) scale, (double) e.position.x * timeline.samplesPerPixel + timeline.viewStart);
    }
}
