/*
 * Drives the transport for one document editor and remembers what was played, so a pause can be
 * resumed. Starting to play records the range and the kind of loop; pausing records the position;
 * the next playPause decides from these whether to resume or start over. The transport may be
 * playing another document, so its document is compared with the editor's own before its state is
 * taken as this one's. Positions are samples at the document's own rate.
 */
#include "editor/DocumentPlayback.h"

#include "editor/DocumentEditor.h"

#include "app/AppContext.h"
#include "audio/Transport.h"
#include "document/TimeFormat.h"
#include "controls/dialogs/Alerts.h"

#include <cmath>

namespace varn
{
    bool DocumentPlayback::isPlayingThis() const
    {
        const auto* transport = owner.context.transport.get();
        return transport != nullptr && transport->getDocument() == owner.document.get() && transport->isPlaying();
    }


    std::optional<juce::int64> DocumentPlayback::getHeardPosition() const
    {
        const auto* transport = owner.context.transport.get();
        if (transport == nullptr)
            return {};
        // A scrub in this document comes first, since its position is the one being heard at that
        // moment.
        if (transport->getDocument() == owner.document.get() && transport->isScrubbing())
            return transport->getScrubPosition();
        // Also while a process preview plays for this document.
        return transport->getShownPosition (*owner.document);
    }

    juce::String DocumentPlayback::getTimeDisplayText() const
    {
        auto position = owner.document->getSelection().getStart();
        // A position shown by the transport wins over the pause point, and the pause point over
        // the selection's start, which is only the fallback.
        if (const auto heard = owner.context.transport != nullptr ? owner.context.transport->getShownPosition (*owner.document) : std::nullopt)
            position = *heard;
        else if (pausedAt)
            position = *pausedAt;
        return TimeFormat::toString (position, owner.document->getState()->audio.getSampleRate(), owner.context.timeUnit);
    }

    bool DocumentPlayback::readyToPlay()
    {
        const auto error = owner.context.openOutputDevice();
        if (error.isEmpty())
            return true;
        // Without a device nothing would ever advance the transport: it would stand "playing".
        showError (TRANS ("Unable to Play"), error);
        return false;
    }

    void DocumentPlayback::play (bool selectionOnly)
    {
        auto* transport = owner.context.transport.get();
        if (transport == nullptr || ! readyToPlay())
            return;

        const auto state = owner.document->getState();
        const auto& options = owner.context.options;
        const auto plan = PlayPlan::choose (owner.document->getSelection(), state->audio.getLength(), state->markers.loop,
                                            options.loopPlayback, options.loopSelections, selectionOnly,
                                            options.loopWinsOverSelection);
        pausedAt.reset();
        playedRange = { plan.start, plan.end };
        playedLooping = plan.loop;
        // A loop with its own start is the document's loop; one without is the selection or whole
        // range repeating. At most one flag is true, and it decides below which of the two the
        // transport follows when it is changed during play.
        playedDocumentLoop = plan.loop && plan.loopStart.has_value();
        playedSelectionLoop = plan.loop && ! plan.loopStart.has_value();

        transport->play (*owner.document, playedRange, plan.loop, plan.offset, plan.loopStart);
        if (playedDocumentLoop)
            transport->setFollowsLoop (true);
        else if (playedSelectionLoop)
            transport->setFollowsSelection (true);
        owner.commandStatusChanged();
    }

    void DocumentPlayback::playPause()
    {
        auto* transport = owner.context.transport.get();
        if (transport == nullptr)
            return;

        if (isPlayingThis())
        {
            const auto position = transport->getPosition();
            transport->stop();
            if (owner.document->getSelection().isEmpty())
                owner.document->setSelection ({ position, position });
            pausedAt = position;    // after the move, whose listener forgets the pause
            owner.updateStatus();
            owner.commandStatusChanged();
            return;
        }

        // Only a play without a loop resumes, and only from inside the range last played. With
        // 1000 to 5000 played and a pause at 3000, it plays 3000 to 5000. A pause exactly at 5000
        // falls through and starts afresh.
        if (pausedAt && ! playedDocumentLoop && ! playedSelectionLoop
            && *pausedAt >= playedRange.getStart() && *pausedAt < playedRange.getEnd())
        {
            if (! readyToPlay())
                return;
            const auto from = *pausedAt;
            pausedAt.reset();
            // Leaves playedRange as it was, so a second pause is still measured against the full
            // range.
            transport->play (*owner.document, { from, playedRange.getEnd() }, false, 0, std::nullopt);
            owner.commandStatusChanged();
            return;
        }

        play (false);
    }

    void DocumentPlayback::playFrom (int64 position)
    {
        auto* transport = owner.context.transport.get();
        if (transport == nullptr || ! readyToPlay())
            return;

        const auto length = owner.document->getState()->audio.getLength();
        pausedAt.reset();
        // A position beyond the end lands on the end: 12000 in 10000 samples becomes 10000, and
        // the range is empty.
        position = juce::jlimit<int64> (0, std::max<int64> (0, length), position);
        playedRange = { position, std::max (length, position) };
        playedLooping = playedDocumentLoop = playedSelectionLoop = false;
        transport->play (*owner.document, playedRange, false, 0, std::nullopt);
        owner.commandStatusChanged();
    }

    void DocumentPlayback::playCompare()
    {
        auto* transport = owner.context.transport.get();
        // Something must already be playing, so no output device is opened here.
        if (transport == nullptr || ! transport->isPlaying())
            return;
        auto* other = transport->getDocument();
        if (other == nullptr || other == owner.document.get())
            return;

        const auto otherRate = other->getState()->audio.getSampleRate();
        const auto audioState = owner.document->getState();
        const auto& audio = audioState->audio;
        const auto length = audio.getLength();
        if (otherRate <= 0.0)
            return;

        // Converts through seconds because the rates may differ: sample 88200 at 44100 Hz is 2 s,
        // which is sample 96000 at 48000 Hz. The result is then held to the last sample, as this
        // document may be shorter.
        auto position = (int64) std::round ((double) transport->getPosition() / otherRate * audio.getSampleRate());
        position = length < 2 ? 0 : juce::jlimit<int64> (0, length - 1, position);

        const auto selection = owner.document->getSelection();
        // Stops at the selection's end only if playback enters before it; past the selection it
        // runs on to the end of the document.
        const auto end = ! selection.isEmpty() && position < selection.getEnd() ? selection.getEnd() : length;
        pausedAt.reset();
        transport->play (*owner.document, { position, std::max (end, position) }, false, 0, std::nullopt);
        owner.commandStatusChanged();
    }
}
