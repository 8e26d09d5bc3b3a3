/*
 * Shows the document's edit history in a list, moves the document to a clicked step, and turns
 * steps into a script for the clipboard. Row 0 stands for the document as opened and row n for
 * history entry n - 1, so a row number can be compared directly with the history position: rows
 * above it are undone. The list asks for its rows as it draws, reading the history afresh; only
 * the last count is kept, to notice when steps come or go. The row selection decides what is
 * copied, and with none selected the history position does.
 */
#include "views/inspector/HistorySection.h"

#include "document/Localization.h"
#include "script/Script.h"

namespace varn
{
    namespace
    {
        // An empty document with the selection 0 to 0 passes this test too, so both describe
        // functions check for an empty range first and report an insertion point.
        bool isWhole (const Document::HistoryEntry& entry)
        {
            return entry.selectionBefore.getStart() == 0
                   && entry.selectionBefore.getEnd() == std::max<juce::int64> (0, entry.length);
        }
    }

    Inspector::HistorySection::HistorySection (Document& d) : Section ("History"), document (d)
    {
        // The section is the list's own model. The list is a member, so it is destroyed before the
        // ListBoxModel base it points to.
        list.setModel (this);
        list.setRowHeight (20);
        list.setMultipleSelectionEnabled (true);
        list.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff15171a));
        list.setColour (juce::ListBox::outlineColourId, juce::Colour (0xff3a3e46));
        list.setOutlineThickness (1);
        addAndMakeVisible (list);

        copyButton.setButtonText (tr ("Copy as Script"));
        copyButton.setTooltip (tr ("Copies the selected steps (or, with none selected, every edit up to now) as a script, "
                                   "with lines selecting what each was done to."));
        copyButton.onClick = [this] { copyAsScript(); };
        addAndMakeVisible (copyButton);

        refresh();
    }

    void Inspector::HistorySection::refresh()
    {
        const auto count = (int) document.getHistory().size();
        // With a different number of steps, a selected row may stand for another step, so the
        // selection is dropped. Moving through the history with the count unchanged keeps it.
        if (count != shownCount)
            list.deselectAllRows();
        shownCount = count;
        // The list must learn the new row count before it scrolls, as the position may be a row
        // just added. The repaint moves the current mark and the dimming even when the count is
        // the same.
        list.updateContent();
        list.repaint();
        list.scrollToEnsureRowIsOnscreen (document.getHistoryPosition());
    }

    int Inspector::HistorySection::getNumRows()
    {
        // One row more than there are steps, for the "Opened" row at the top.
        return (int) document.getHistory().size() + 1;
    }

    //==============================================================================
    juce::String Inspector::HistorySection::describe (const HistoryEntry& entry)
    {
        const auto& range = entry.selectionBefore;
        if (range.isEmpty())
            return tr ("the insertion point at {0}", Script::formatTime (range.getStart(), entry.sampleRate));
        if (isWhole (entry))
            return tr ("everything");
        return tr ("{0} to {1}", Script::formatTime (range.getStart(), entry.sampleRate),
                   Script::formatTime (range.getEnd(), entry.sampleRate));
    }

    juce::String Inspector::HistorySection::describeShort (const HistoryEntry& entry)
    {
        const auto& range = entry.selectionBefore;
        if (range.isEmpty())
            return tr ("at {0}", Script::formatTime (range.getStart(), entry.sampleRate));
        if (isWhole (entry))
            return tr ("all");
        // The dash is given as UTF-8 bytes through CharPointer_UTF8, because a juce::String made
        // from a plain char pointer expects ASCII.
        return Script::formatTime (range.getStart(), entry.sampleRate) + juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93"))
               + Script::formatTime (range.getEnd(), entry.sampleRate);
    }

    //==============================================================================
    void Inspector::HistorySection::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool selected)
    {
        const auto& history = document.getHistory();
        // Equal to the size is still valid, since the last step has that row number. Anything
        // beyond it would read past the end of the history.
        if (row < 0 || row > (int) history.size())
            return;

        const auto position = document.getHistoryPosition();
        const bool current = row == position;
        // The selection's colour wins over the current row's, but the bar at the left edge is
        // drawn in either case, so the current step stays visible while selected.
        if (selected)
            g.fillAll (juce::Colour (0xff2f4a6e));
        else if (current)
            g.fillAll (juce::Colour (0xff23272d));
        if (current)
        {
            g.setColour (juce::Colour (0xff5aa9ff));
            g.fillRect (0, 0, 3, height);
        }

        auto text = juce::Rectangle<int> (10, 0, std::max (0, width - 14), height);
        if (row == 0)
        {
            g.setColour (labelColour);
            g.setFont (juce::Font (12.0f, juce::Font::italic));
            g.drawText (tr ("Opened"), text, juce::Justification::centredLeft, true);
            return;
        }

        const auto& entry = history[(size_t) row - 1];
        // Steps after the position are undone and drawn faint: at position 3 of 5, rows 4 and 5
        // are dimmed.
        const float opacity = row > position ? 0.4f : 1.0f;
        // The place is shown only for a line that acts on the selection; for others it would say
        // nothing about the step.
        if (entry.scriptLine.isNotEmpty() && Script::usesSelection (entry.scriptLine))
        {
            const auto where = describeShort (entry);
            const juce::Font font (11.0f);
            // The place takes its text's width plus 8, but at most half the row's text area. At a
            // width of 214 the text area is 200, so the box is at most 100 wide and starts at 110
            // or further right, where the script line then ends.
            const auto boxWidth = std::min (juce::roundToInt (font.getStringWidthFloat (where)) + 8, text.getWidth() / 2);
            const auto box = juce::Rectangle<int> (width - 4 - boxWidth, 0, boxWidth, height);
            g.setFont (font);
            g.setColour (labelColour.withMultipliedAlpha (0.8f * opacity));
            g.drawText (where, box, juce::Justification::centredRight, true);
            text.setRight (std::max (text.getX(), box.getX()));
        }

        if (entry.scriptLine.isNotEmpty())
        {
            g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::plain));
            g.setColour (textColour.withMultipliedAlpha (opacity));
            g.drawText (entry.scriptLine, text, juce::Justification::centredLeft, true);
        }
        else
        {
            g.setFont (juce::Font (12.0f, juce::Font::italic));
            g.setColour (labelColour.withMultipliedAlpha (opacity));
            g.drawText (entry.name, text, juce::Justification::centredLeft, true);
        }
    }

    void Inspector::HistorySection::listBoxItemClicked (int row, const juce::MouseEvent& e)
    {
        // The list took the keyboard with the click; the document's keys go back to it, as
        // after a click anywhere else in the Inspector.
        const juce::ScopeGuard giveBack { [this] { if (onReturnFocus) onReturnFocus(); } };
        if (e.mods.isPopupMenu())
        {
            showMenu (row);
            return;
        }
        if (e.mods.isShiftDown() || e.mods.isCommandDown())
            return;      // the list extends its selection
        goTo (row);
    }

    void Inspector::HistorySection::goTo (int row)
    {
        // A plain click has already selected the row. Clearing that makes a following "Copy as
        // Script" take every step up to the new position: after a click on row 3, steps 1 to 3.
        list.deselectAllRows();
        document.goToHistoryPosition (row);
    }

    juce::String Inspector::HistorySection::getTooltipForRow (int row)
    {
        const auto& history = document.getHistory();
        if (row == 0)
            return tr ("The document as it was opened. Click to undo everything.");
        if (row < 0 || row > (int) history.size())
            return {};

        const auto& entry = history[(size_t) row - 1];
        // Unlike the row, the tooltip gives the place for every entry with a script line, whether
        // or not that line uses the selection.
        auto tip = entry.scriptLine.isNotEmpty() ? tr ("{0}, on {1}", entry.name, describe (entry))
                                                 : tr ("{0}: no script line does this.", entry.name);
        tip << "\n" << (row > document.getHistoryPosition() ? tr ("Undone. Click to redo up to here.")
                                                             : tr ("Click to go back to just after this."));
        return tip;
    }

    void Inspector::HistorySection::showMenu (int row)
    {
        // A right-click outside the selection selects just that row, so that copying acts on what
        // was clicked. Inside the selection it leaves all the selected rows as they are.
        if (! list.isRowSelected (row))
            list.selectRow (row, false, true);

        const auto position = document.getHistoryPosition();
        juce::PopupMenu menu;
        menu.addItem (tr ("Copy as Script"), [this] { copyAsScript(); });
        // At position 3, row 5 offers Redo and row 1 offers Undo. Row 3 itself is shown disabled,
        // as the document is already there.
        menu.addItem (row > position ? tr ("Redo to Here") : tr ("Undo to Here"), row != position,
                      false, [safe = juce::Component::SafePointer<HistorySection> (this), row]
                      {
                          if (safe != nullptr)
                              safe->goTo (row);
                      });
        menu.showMenuAsync (juce::PopupMenu::Options().withMousePosition());
    }

    //==============================================================================
    juce::String Inspector::HistorySection::getScript() const
    {
        const auto& history = document.getHistory();
        std::vector<HistoryEntry> entries;
        const auto selectedRows = list.getSelectedRows();
        if (selectedRows.isEmpty())
        {
            // The position is the number of steps done, so it is also how many entries to take
            // from the front: at position 3 of 5, entries 0 to 2. It is held between 0 and the
            // history's size so the iterator stays in range.
            const auto upTo = std::min ((size_t) std::max (0, document.getHistoryPosition()), history.size());
            entries.assign (history.begin(), history.begin() + (std::ptrdiff_t) upTo);
        }
        else
        {
            // The selected rows come in ascending order, so the script keeps the history's order
            // however they were picked. Undone steps are included if selected; the "Opened" row
            // has no entry and is skipped.
            for (int i = 0; i < selectedRows.size(); ++i)
                if (const auto row = selectedRows[i]; row >= 1 && row <= (int) history.size())
                    entries.push_back (history[(size_t) row - 1]);
        }
        return Script::fromHistory (entries);
    }

    void Inspector::HistorySection::copyAsScript()
    {
        const auto script = getScript();
        // An empty script, as when only "Opened" is selected, leaves the clipboard's contents
        // alone.
        if (script.isNotEmpty())
            juce::SystemClipboard::copyTextToClipboard (script + "\n");
    }

    void Inspector::HistorySection::resized()
    {
        auto area = getContentArea();
        // The button's row is taken from the bottom first and the list gets what remains, so a low
        // section shrinks the list before the button.
        auto bottom = area.removeFromBottom (std::min (24, area.getHeight()));
        copyButton.setBounds (takeRight (bottom, 120));
        area.removeFromBottom (std::min (6, area.getHeight()));
        list.setBounds (area);
    }
}
