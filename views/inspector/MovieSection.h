/*
 * Declares the section that owns the movie picture and passes callbacks and player factory on to
 * it; its preferred height depends on its current width and the movie's size, so a change of
 * either calls for asking again.
 */
#pragma once

#include "views/inspector/InspectorSection.h"
#include "views/inspector/MoviePicture.h"

namespace varn
{
    /** "Video": the picture of the document's movie, sized to the movie's aspect. */
    class Inspector::MovieSection : public Inspector::Section
    {
    public:
        MovieSection (Inspector& inspector, AppContext& context, Document& document, std::function<void()> onLoaded,
                      std::function<void (long long)> onShowPosition, std::function<void()> onReturnFocus,
                      MoviePicture::PlayerFactory factory = {});

        int getPreferredHeight() const override;
        void resized() override;

        MoviePicture picture;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MovieSection)
    };
}
