/*
 * Decides which side panels the editor shows and moves a transcript in time against its audio.
 * Changes to the track headers or the Inspector end in resized(), because the layout is computed
 * from what is visible. A transcript nudge goes to the document, and for an unedited file also to
 * the transcript cache.
 */
#include "editor/DocumentEditor.h"

#include "analysis/TranscriptCache.h"
#include "app/AppContext.h"

#include <cmath>

namespace varn
{
    bool DocumentEditor::wantsTrackHeaders() const
    {
        // Once showTrackHeadersHere has run, its choice wins over everything. Until then, extra
        // tracks or three or more channels bring the headers up, and only a plain document follows
        // the option.
        if (trackHeadersChosen)
            return trackHeadersHere;
        const auto state = document->getState();
        if (! state->tracks.empty() || state->audio.getNumChannels() >= 3)
            return true;
        return context.options.showTrackHeaders;
    }

    void DocumentEditor::toggleTrackHeadersHere()
    {
        showTrackHeadersHere (! trackHeaders.isVisible());
    }

    void DocumentEditor::showTrackHeadersHere (bool shown)
    {
        trackHeadersHere = shown;
        trackHeadersChosen = true;
        trackHeaders.setVisible (shown);
        resized();
    }

    void DocumentEditor::setInspectorShown (bool shown)
    {
        if (inspector.isVisible() == shown)
            return;
        inspector.setVisible (shown);
        inspectorButtons.update();
        resized();
    }

    void DocumentEditor::showInspectorFor (const juce::String& section, const std::function<void (Inspector&)>& action)
    {
        const auto& layout = context.options.inspectorLayout;
        // A section that is hidden or floating doesn't open the Inspector, though the action below
        // still runs.
        if (! inspector.isVisible() && ! layout.hidden.contains (section) && ! layout.floating.contains (section))
        {
            if (onShowInspector)
                onShowInspector();
            else
                setInspectorShown (true);
        }
        // What the command reports (a transcription that failed, say) is in that section.
        inspector.revealSection (section);
        if (action)
            action (inspector);
    }

    void DocumentEditor::nudgeTranscript (double seconds)
    {
        const auto source = document->getTranscriptSource();
        const auto audioState = document->getState();
        const auto& audio = audioState->audio;
        // Halves round away from zero, so both directions move equally far: 0.01 s at 22050 Hz is
        // 220.5 samples, giving 221 or -221.
        const auto offset = (int64) std::round (seconds * audio.getSampleRate());

        // Read before the nudge, which may itself add to the history.
        const auto edited = ! document->getHistory().empty();
        const auto shifted = document->nudgeTranscript (source, offset);
        // The cache is keyed by the file, so it is rewritten only for the main source of an
        // unedited document whose file exists.
        if (! shifted || source != 0 || edited || ! document->getFile().existsAsFile())
            return;

        TranscriptCache::replaceWords (TranscriptCache::getKey (document->getFile()), *shifted, audio.getSampleRate(),
                                       audio.getLength());
    }

    void DocumentEditor::layoutTranscriptNudge (juce::Rectangle<int> area)
    {
        const auto row = annotationLanes.getTranscriptRow();
        nudgeEarlierButton.setVisible (row.has_value());
        nudgeLaterButton.setVisible (row.has_value());
        if (! row)
            return;

        // Buttons are centred in the row: a row of 30 gives 18 high buttons 6 below its top, a row
        // of 10 fills them.
        const auto h = std::min (row->getHeight(), 18);
        const auto y = area.getY() + row->getY() + (row->getHeight() - h) / 2;
        nudgeEarlierButton.setBounds (area.getX() - 34, y, 17, h);
        nudgeLaterButton.setBounds (area.getX() - 17, y, 17, h);
    }
}
