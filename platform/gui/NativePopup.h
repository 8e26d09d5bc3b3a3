#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace varn
{
    /** A pop-up button of choices that carry integer ids, for the save panels and the
        settings. Here it is a juce::ComboBox drawn by the look and feel: items may share a
        title or an id (ids are the caller's tags, any value), the selection is reported by id
        and by index, and `onChange` runs only when the user chooses, never when code selects.
        Message thread only. */
    class NativePopup : public juce::Component
    {
    public:
        NativePopup();
        ~NativePopup() override;

        /** Called after the user chose an item. */
        std::function<void()> onChange;

        void addItem (const juce::String& text, int id);
        void clear();
        void setSelectedId (int id);
        /** The id of the selected item; 0 when none is selected. */
        int getSelectedId() const;
        void setSelectedItemIndex (int index);
        /** -1 when none is selected. */
        int getSelectedItemIndex() const;
        int getNumItems() const;
        juce::String getItemText (int index) const;
        int getItemId (int index) const;
        /** The selected item's title, empty when none is selected. */
        juce::String getText() const;

        /** The width that shows the longest item's title whole, with room for the arrow. */
        int getWidthForLongestItem() const;

        /** Chooses the item at the index as the user does with the mouse or the keys. */
        void choose (int index);

        void setTooltip (const juce::String& text)      { box.setTooltip (text); }
        void resized() override;

    private:
        juce::ComboBox box;
        std::vector<int> ids;               // by index; the box's own ids are index + 1
        juce::StringArray titles;           // as given: the box shows a blank for an empty one

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NativePopup)
    };
}
