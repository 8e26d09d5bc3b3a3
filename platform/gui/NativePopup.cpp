/*
 * Presents titled choices through a juce::ComboBox while the callers' ids and titles stay in two
 * arrays kept in the same order as the box's items. Adding and clearing change all three together,
 * so an index means the same item in each. Selections made by code are sent without notification,
 * and choose() is the one path here that notifies as a user's choice does.
 */
#include "platform/gui/NativePopup.h"

namespace varn
{
    NativePopup::NativePopup()
    {
        box.onChange = [this]
        {
            if (onChange)
                onChange();
        };
        addAndMakeVisible (box);
        setSize (200, 26);
    }

    NativePopup::~NativePopup()
    {
        // A choice still on its way reaches nothing.
        box.onChange = nullptr;
    }

    // A juce::ComboBox keeps id 0 for no selection, and callers may pass 0 or repeat an id, so the
    // box gets the position plus one: the third item has box id 3 whatever its own id.
    void NativePopup::addItem (const juce::String& text, int id)
    {
        // The box refuses empty titles; a blank one stands in for them.
        box.addItem (text.isEmpty() ? juce::String (" ") : text, (int) ids.size() + 1);
        ids.push_back (id);
        titles.add (text);
    }

    void NativePopup::clear()
    {
        box.clear (juce::dontSendNotification);
        ids.clear();
        titles.clear();
    }

    // The first item with the id wins; an unknown id leaves the selection as it was.
    void NativePopup::setSelectedId (int id)
    {
        for (size_t i = 0; i < ids.size(); ++i)
            if (ids[i] == id)
            {
                box.setSelectedItemIndex ((int) i, juce::dontSendNotification);
                return;
            }
    }

    int NativePopup::getSelectedId() const
    {
        const auto index = getSelectedItemIndex();
        return index >= 0 ? ids[(size_t) index] : 0;
    }

    void NativePopup::setSelectedItemIndex (int index)
    {
        if (index >= 0 && index < getNumItems())
            box.setSelectedItemIndex (index, juce::dontSendNotification);
    }

    int NativePopup::getSelectedItemIndex() const
    {
        const auto index = box.getSelectedItemIndex();
        return index >= 0 && index < getNumItems() ? index : -1;
    }

    int NativePopup::getNumItems() const                    { return (int) ids.size(); }

    juce::String NativePopup::getItemText (int index) const
    {
        // juce::StringArray gives an empty string for an index out of range, which getText relies
        // on when the index is -1.
        return titles[index];
    }

    int NativePopup::getItemId (int index) const
    {
        return index >= 0 && index < getNumItems() ? ids[(size_t) index] : 0;
    }

    juce::String NativePopup::getText() const               { return getItemText (getSelectedItemIndex()); }

    void NativePopup::choose (int index)
    {
        // The notification is synchronous, so onChange has run by the time this returns.
        if (index >= 0 && index < getNumItems())
            box.setSelectedItemIndex (index, juce::sendNotificationSync);
    }

    void NativePopup::resized()
    {
        box.setBounds (getLocalBounds());
    }

    int NativePopup::getWidthForLongestItem() const
    {
        auto& shown = const_cast<juce::ComboBox&> (box);
        const auto font = shown.getLookAndFeel().getComboBoxFont (shown);
        float widest = 0.0f;
        for (int i = 0; i < box.getNumItems(); ++i)
            widest = std::max (widest, font.getStringWidthFloat (titles[i]));
        // Rounds up so that no title is clipped: a widest title of 81.3 gives 82 + 40 = 122, and
        // an empty list gives 40.
        return (int) std::ceil (widest) + 40;
    }
}
