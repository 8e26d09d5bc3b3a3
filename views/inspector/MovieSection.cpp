/*
 * Wires a movie picture to the Inspector's callbacks and places it below the section's header, at
 * a height that follows from the section's width.
 */
#include "views/inspector/MovieSection.h"

namespace varn
{
    Inspector::MovieSection::MovieSection (Inspector& inspector, AppContext& context, Document& document,
                                           std::function<void()> onLoaded, std::function<void (long long)> onShowPosition,
                                           std::function<void()> onReturnFocus, MoviePicture::PlayerFactory factory)
        : Section ("Video"), picture (context, document, std::move (factory))
    {
        picture.onLoaded = std::move (onLoaded);
        picture.onShowPosition = std::move (onShowPosition);
        picture.onReturnFocus = std::move (onReturnFocus);
        // Looks the callback up at each call, so the Inspector's may be set or replaced after this
        // section is built.
        picture.getPausedPosition = [&inspector]
        {
            return inspector.getPausedPosition ? inspector.getPausedPosition() : std::optional<long long>();
        };
        addAndMakeVisible (picture);
    }

    int Inspector::MovieSection::getPreferredHeight() const
    {
        const auto w = getWidth();
        // A width of 300 leaves 280 for the picture; at 16:9 that is 157 high, 193 with the 36
        // around it.
        return picture.getHeightForWidth (w <= 140 ? 120 : w - 20) + 36;
    }

    void Inspector::MovieSection::resized()
    {
        auto area = getLocalBounds();
        area.removeFromTop (std::min (headerHeight, area.getHeight()));
        picture.setBounds (area.reduced (10, 6));
    }
}
