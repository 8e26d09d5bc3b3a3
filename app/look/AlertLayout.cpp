#include "app/look/AlertLayout.h"

#include <cmath>
#include <limits>

namespace varn::AlertLayout
{
    namespace
    {
        // JUCE's AlertWindow draws its text from this inset; the rest of its layout follows.
        constexpr int textInset = 10;

        juce::String messageOf (const juce::AlertWindow& alert)
        {
            // The window's description is "title. message" (kept for screen readers).
            const auto prefix = alert.getName() + ". ";
            const auto description = alert.getDescription();
            return description.startsWith (prefix) ? description.substring (prefix.length()) : juce::String();
        }

        /** The text laid out the way AlertWindow lays it out for drawing. */
        juce::TextLayout layoutOf (juce::AlertWindow& alert, juce::AttributedString& text)
        {
            auto& lf = alert.getLookAndFeel();
            const auto message = messageOf (alert);
            const auto messageFont = lf.getAlertWindowMessageFont();
            const auto widest = std::max (messageFont.getStringWidth (message), messageFont.getStringWidth (alert.getName()));
            const auto root = (int) std::sqrt (messageFont.getHeight() * (float) widest);
            const auto width = std::min (300 + root * 2, (int) ((float) alert.getParentWidth() * 0.7f));

            text.append (alert.getName(), lf.getAlertWindowTitleFont());
            if (message.isNotEmpty() && message != " ")
                text.append ("\n\n" + message, messageFont);
            text.setJustification (alert.getAlertType() == juce::MessageBoxIconType::NoIcon ? juce::Justification::centredTop
                                                                                            : juce::Justification::topLeft);
            juce::TextLayout layout;
            layout.createLayoutWithBalancedLineLengths (text, (float) width);
            return layout;
        }

        bool isLayoutChild (const juce::AlertWindow& alert, juce::Component& child)
        {
            // The transparent label over the text only speaks it to screen readers.
            if (auto* label = dynamic_cast<juce::Label*> (&child); label != nullptr && label->getText() == alert.getDescription())
                return false;
            return child.isVisible();
        }
    }

    int getTextBottom (juce::AlertWindow& alert)
    {
        juce::AttributedString text;
        const auto layout = layoutOf (alert, text);
        const auto& string = text.getText();

        float bottom = 0.0f;
        for (int i = 0; i < layout.getNumLines(); ++i)
        {
            const auto& line = layout.getLine (i);
            if (string.substring (line.stringRange.getStart(), line.stringRange.getEnd()).trim().isNotEmpty())
                bottom = line.lineOrigin.y + line.descent;
        }
        return textInset + (int) std::ceil (bottom);
    }

    int getContentTop (juce::AlertWindow& alert)
    {
        int top = std::numeric_limits<int>::max();
        for (auto* child : alert.getChildren())
            if (isLayoutChild (alert, *child))
                top = std::min (top, child->getY());
        return top;
    }

    void fit (juce::AlertWindow& alert)
    {
        const auto contentTop = getContentTop (alert);
        if (contentTop == std::numeric_limits<int>::max())
            return;
        const auto shift = contentTop - (getTextBottom (alert) + gapBelowText);
        if (shift <= 0)
            return;

        for (auto* child : alert.getChildren())
            if (isLayoutChild (alert, *child))
                child->setTopLeftPosition (child->getX(), child->getY() - shift);

        const auto bounds = alert.getBounds();
        alert.setBounds (bounds.withSizeKeepingCentre (bounds.getWidth(), bounds.getHeight() - shift));
    }

    bool isFitted (juce::AlertWindow& alert)
    {
        const auto contentTop = getContentTop (alert);
        return contentTop == std::numeric_limits<int>::max() || contentTop - (getTextBottom (alert) + gapBelowText) <= 2;
    }
}
