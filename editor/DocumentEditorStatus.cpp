/*
 * Keeps the editor's status line up to date: the largest level, the sample rate, the file's format
 * and size, and the position or selection. updateStatus rebuilds the texts from the document's
 * current state and compares them with what is shown, so that frequent calls cost little layout
 * and painting. showStatusNote adds a passing note by storing it and running the same update.
 */
#include "editor/DocumentEditor.h"

#include "analysis/AudioReadings.h"
#include "app/AppContext.h"
#include "document/Localization.h"
#include "document/TimeFormat.h"

#include <cmath>
#include <tuple>

namespace varn
{
    namespace
    {
        // Non-ASCII characters are given as UTF-8 bytes through CharPointer_UTF8, because
        // juce::String expects plain ASCII from an ordinary char literal.
        const juce::String separator = juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  "));
        const juce::String enDash = juce::String (juce::CharPointer_UTF8 (" \xe2\x80\x93 "));

        juce::String rateText (double rate)
        {
            // One decimal, dropped when it is zero: 44100 gives "44.1 kHz" and 48000 gives "48
            // kHz".
            auto text = juce::String (rate / 1000.0, 1);
            if (text.containsChar ('.'))
                text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
            return text + " kHz";
        }

        juce::String channelsText (int channels)
        {
            if (channels == 1)
                return tr ("Mono");
            if (channels == 2)
                return tr ("Stereo");
            return tr ("{0} channels", juce::String (channels));
        }
    }

    //==============================================================================
    void DocumentEditor::updateStatus()
    {
        const auto state = document->getState();
        const auto& audio = state->audio;
        const auto rate = audio.getSampleRate();
        const auto length = audio.getLength();
        const auto channels = audio.getNumChannels();
        auto relayout = false;

        // The largest level, from complete overviews only, once per content.
        if (! maxLevelKnown && length > 0)
            if (const auto peak = AudioReadings::overviewPeak (audio))
            {
                // Kept once known, so later updates skip the search. Until the overviews can give
                // a peak the label shows "Max ...", and the next update tries again.
                maxLevel = *peak;
                maxLevelKnown = true;
            }
        if (maxLevelKnown && length > 0)
        {
            // Silence has no logarithm, so it is shown as the floor of -96 dB, which also holds
            // for lower levels. A level of 0.5 gives -6.0.
            const auto db = maxLevel > 0.0f ? std::max (20.0 * std::log10 ((double) maxLevel), -96.0) : -96.0;
            levelLabel.setText (tr ("Max {0} dB", juce::String (db, 1)), juce::dontSendNotification);
        }
        else
        {
            levelLabel.setText (tr ("Max ..."), juce::dontSendNotification);
        }

        const auto rateLine = rateText (rate);
        // Compared before setText overwrites the old text, as the label itself is the record of
        // what was last shown.
        if (rateLine != rateLabel.getText())
            relayout = true;
        rateLabel.setText (rateLine, juce::dontSendNotification);

        const auto bits = document->fileSettings.bitDepth;
        // The size of the uncompressed samples at the file's bit depth, whatever the format. A
        // minute of 16-bit stereo at 44100 Hz is 10584000 bytes, shown as 10.1 MB. The cast comes
        // first so that the product is worked out in double.
        const auto megabytes = (double) length * channels * bits * 0.125 / 1048576.0;
        // Only the first word of the format's name is used, or all of it if it has no space. A
        // `statusNoteUntil` of zero means that there is no note to add.
        const auto formatLine = separator + tr ("{0}-bit", juce::String (bits)) + separator + channelsText (channels)
                                + separator + document->fileSettings.format.upToFirstOccurrenceOf (" ", false, false)
                                + separator + juce::String (megabytes, 1) + " MB"
                                + (statusNoteUntil != 0 ? separator + statusNote : juce::String());
        // Laid out again only when the text's width changed: the size in MB changes at every
        // edit, mostly in digits of one width.
        const auto statusWidth = [this] { return statusLabel.getFont().getStringWidthFloat (statusLabel.getText()); };
        if (formatLine != statusLabel.getText())
        {
            // The lambda measures the label's present text, so it has to run once before setText
            // and once after.
            const auto oldWidth = statusWidth();
            statusLabel.setText (formatLine, juce::dontSendNotification);
            relayout = relayout || statusWidth() != oldWidth;
        }

        // While playing this runs every tick with nothing new: the readout repaints only when
        // its text changed.
        const auto shown = std::make_tuple (selectionReadout.title, selectionReadout.value, selectionReadout.rangeText,
                                            selectionReadout.startText);
        const auto selection = document->getSelection();
        const auto unit = context.timeUnit;
        if (selection.isEmpty())
        {
            selectionReadout.title = tr ("Position");
            selectionReadout.value = TimeFormat::toString (selection.getStart(), rate, unit);
            // Cleared so that the range of an earlier selection doesn't stay beside the position.
            selectionReadout.rangeText = {};
            selectionReadout.startText = {};
        }
        else
        {
            selectionReadout.title = tr ("Selection");
            selectionReadout.value = TimeFormat::toString (selection.getLength(), rate, unit);
            selectionReadout.startText = TimeFormat::toString (selection.getStart(), rate, unit);
            selectionReadout.rangeText = selectionReadout.startText + enDash + TimeFormat::toString (selection.getEnd(), rate, unit);
        }
        if (shown != std::tie (selectionReadout.title, selectionReadout.value, selectionReadout.rangeText, selectionReadout.startText))
            selectionReadout.repaint();

        if (relayout)
            resized();
    }

    void DocumentEditor::showStatusNote (const juce::String& text, int milliseconds)
    {
        JUCE_ASSERT_MESSAGE_THREAD
        statusNote = text;
        // Never zero, since zero stands for no note: a sum that wraps round to 0 becomes 1. A
        // negative duration counts as 0.
        statusNoteUntil = juce::jmax (1u, juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, milliseconds));
        // The text and its end time are set before this call, which reads both to show the note at
        // once.
        updateStatus();
        wake();
    }
}
