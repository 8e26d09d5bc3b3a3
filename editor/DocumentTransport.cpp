/*
 * Starts, pauses and resumes playback of the editor's document, and moves the view to a position.
 * play lets PlayPlan choose range and looping; playFrom, playCompare and resuming pass a range of
 * their own without a loop. pausedAt remembers where a pause happened, and playedRange with the
 * loop flags tells playPause whether it can resume there. Each start clears pausedAt before
 * calling the transport.
 */
#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/TimeFormat.h"
#include "controls/dialogs/Alerts.h"

#include <cmath>

namespace varn
{
    bool DocumentEditor::isPlayingThis() const
    {
        return thisDocumentPlays();
    }

    juce::String DocumentEditor::getTimeDisplayText() const
    {
        // The position being heard comes first, then a remembered pause; the selection's start
        // shows only when there is neither.
        auto position = document->getSelection().getStart();
        if (const auto heard = context.transport != nullptr ? context.transport->getShownPosition (*document) : std::nullopt)
            position = *heard;
        else if (pausedAt)
            position = *pausedAt;
        return TimeFormat::toString (position, document->getState()->audio.getSampleRate(), context.timeUnit);
    }

    // play, playFrom and the resume in playPause ask this before they clear pausedAt, so a device
    // that fails to open doesn't lose the pause.
    bool DocumentEditor::readyToPlay()
    {
        const auto error = context.openOutputDevice();
        if (error.isEmpty())
            return true;
        // Without a device nothing would ever advance the transport: it would stand "playing".
        showError (TRANS ("Unable to Play"), error);
        return false;
    }

    void DocumentEditor::play (bool selectionOnly)
    {
        auto* transport = context.transport.get();
        if (transport == nullptr || ! readyToPlay())
            return;

        const auto state = document->getState();
        const auto& options = context.options;
        const auto plan = PlayPlan::choose (document->getSelection(), state->audio.getLength(), state->markers.loop,
                                            options.loopPlayback, options.loopSelections, selectionOnly,
                                            options.loopWinsOverSelection);
        pausedAt.reset();
        playedRange = { plan.start, plan.end };
        playedLooping = plan.loop;
        // A looping plan with a loopStart plays the document's loop, and one without plays the
        // selection. At most one of the two flags is set, which decides what the transport follows
        // below.
        playedDocumentLoop = plan.loop && plan.loopStart.has_value();
        playedSelectionLoop = plan.loop && ! plan.loopStart.has_value();

        transport->play (*document, playedRange, plan.loop, plan.offset, plan.loopStart);
        if (playedDocumentLoop)
            transport->setFollowsLoop (true);
        else if (playedSelectionLoop)
            transport->setFollowsSelection (true);
        commandStatusChanged();
    }

    void DocumentEditor::playPause()
    {
        auto* transport = context.transport.get();
        if (transport == nullptr)
            return;

        if (isPlayingThis())
        {
            const auto position = transport->getPosition();
            transport->stop();
            // An empty selection acts as a cursor and moves to the pause; a real selection is left
            // as it is.
            if (document->getSelection().isEmpty())
                document->setSelection ({ position, position });
            pausedAt = position;    // after the move, whose listener forgets the pause
            updateStatus();
            commandStatusChanged();
            return;
        }

        // Resumes only after playback without a loop and only inside the last range, whose end is
        // exclusive. After 1000 to 5000, a pause at 3000 plays 3000 to 5000, but one at 5000 falls
        // through to play.
        if (pausedAt && ! playedDocumentLoop && ! playedSelectionLoop
            && *pausedAt >= playedRange.getStart() && *pausedAt < playedRange.getEnd())
        {
            if (! readyToPlay())
                return;
            // Copied first, because the reset on the next line empties the optional.
            const auto from = *pausedAt;
            pausedAt.reset();
            transport->play (*document, { from, playedRange.getEnd() }, false, 0, std::nullopt);
            commandStatusChanged();
            return;
        }

        play (false);
    }

    void DocumentEditor::playFrom (int64 position)
    {
        auto* transport = context.transport.get();
        if (transport == nullptr || ! readyToPlay())
            return;

        const auto length = document->getState()->audio.getLength();
        pausedAt.reset();
        // A position beyond the audio is pulled back to its end: with a length of 1000, 1500
        // becomes 1000 and the range is empty.
        position = juce::jlimit<int64> (0, std::max<int64> (0, length), position);
        playedRange = { position, std::max (length, position) };
        playedLooping = playedDocumentLoop = playedSelectionLoop = false;
        transport->play (*document, playedRange, false, 0, std::nullopt);
        commandStatusChanged();
    }

    void DocumentEditor::playCompare()
    {
        auto* transport = context.transport.get();
        // Comparing takes over from another document that is playing; if nothing plays, or this
        // document already does, it does nothing.
        if (transport == nullptr || ! transport->isPlaying())
            return;
        auto* other = transport->getDocument();
        if (other == nullptr || other == document.get())
            return;

        const auto otherRate = other->getState()->audio.getSampleRate();
        const auto audioState = document->getState();
        const auto& audio = audioState->audio;
        const auto length = audio.getLength();
        if (otherRate <= 0.0)
            return;

        // Goes through seconds, so both documents are heard at the same moment even at different
        // rates: sample 96000 at 48000 is 2 seconds, which is sample 88200 at 44100.
        auto position = (int64) std::round ((double) transport->getPosition() / otherRate * audio.getSampleRate());
        // This document may be shorter than the other, so the position stops at its last sample.
        position = length < 2 ? 0 : juce::jlimit<int64> (0, length - 1, position);

        const auto selection = document->getSelection();
        // Stops at the selection's end if the position lies before it, even ahead of the
        // selection's start; otherwise plays to the end of the document.
        const auto end = ! selection.isEmpty() && position < selection.getEnd() ? selection.getEnd() : length;
        pausedAt.reset();
        transport->play (*document, { position, std::max (end, position) }, false, 0, std::nullopt);
        commandStatusChanged();
    }

    void DocumentEditor::goTo (int64 position)
    {
        // Starting half a view earlier centres the position. At 100 samples per pixel and 800
        // pixels the view holds 80000 samples, so position 200000 asks for a start at 160000.
        const auto visible = timeline.samplesPerPixel * (double) timeline.width;
        timeline.setView ((double) position - visible * 0.5, timeline.samplesPerPixel);
    }

    void DocumentEditor::zoomToSample (int64 position)
    {
        // The scale of 0.5 gives each sample two pixels, so the view holds half as many samples as
        // pixels, and a quarter of the width is half of that. With 800 pixels it holds 400 samples
        // and starts 200 before the position, which centres it.
        timeline.setView ((double) position - (double) timeline.width * 0.25, 0.5);
    }
}
