#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    class AppContext;
    struct Release;

    /** Looks for a newer Varn in the update feed below the setting "updateServiceUrl" and tells
        the user. Not asked (5 s after start-up): only with the option on and two hours after
        the last check, and silent unless a build newer than a skipped one is out. Asked (the
        menu command): always, with an answer either way. The feed is read on a thread of its
        own; settings are touched on the message thread only, and the answer is dropped when
        the context has gone meanwhile. Message thread. */
    void checkForUpdates (AppContext& context, bool userAsked);

    /** The text of the alert that offers a newer release. */
    juce::String describeNewRelease (const Release& release, int ownBuild);
}
