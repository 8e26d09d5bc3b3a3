/*
 * Fetches the update feed on a background thread and turns the result into an alert, or into
 * silence when the user didn't ask. checkForUpdates() settles on the message thread whether a
 * check is due and copies what the thread needs; the thread reads and parses the feed, then posts
 * the release back to the message thread, where showAnswer() picks the alert. The context's
 * liveness token travels along, and must be tested before the context is used in any of the
 * delayed callbacks.
 */
#include "controls/dialogs/UpdateCheck.h"

#include "app/AppContext.h"
#include "app/ProgramIdentity.h"
#include "app/Release.h"
#include "document/Diagnostics.h"
#include "document/Localization.h"
#include "document/ServiceUrl.h"
#include "platform/FileManager.h"
#include "controls/dialogs/Alerts.h"

namespace varn
{
    namespace
    {
        // In milliseconds, to match currentTimeMillis(): 7,200,000.
        constexpr juce::int64 automaticInterval = 2 * 60 * 60 * 1000;

        // Has three outcomes: no release, a newer build, or nothing newer. Without userAsked only
        // the second can show an alert; the others end quietly.
        void showAnswer (AppContext& context, bool userAsked, int ownBuild, const std::optional<Release>& release)
        {
            auto& settings = context.getSettings();
            if (! release.has_value())
            {
                Diagnostics::log ("Update check: no release information");
                if (userAsked)
                    showError (tr ("Unable to Check for Updates"),
                               tr ("Varn couldn't reach Mirewold's download server. Check your internet connection, and try again."));
                return;
            }
            // A skip holds for one build number only. With build 100 running and 105 skipped, an
            // automatic check passes over 105 but offers 106; a check the user asked for offers
            // 105 again.
            if (release->build > ownBuild && (userAsked || settings.getIntValue ("skippedBuild", 0) != release->build))
            {
                const auto message = describeNewRelease (*release, ownBuild);
                // The alert may be answered after the context has gone, so the callback holds its
                // own copies of the token, address and build number.
                auto alive = context.liveness.token;
                showAlert (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (tr ("A New Varn Is Available"))
                               .withMessage (message)
                               .withButton (tr ("Download"))
                               .withButton (tr ("Skip This Version"))
                               .withButton (tr ("Later")),
                           [&context, alive, url = release->url, build = release->build] (int button)
                           {
                               // The numbers follow the order in which the buttons were added.
                               // Opening the address needs no context, so only the skip tests the
                               // token; any other result changes nothing, and the release is
                               // offered again at a later check.
                               if (button == 0)
                                   openInBrowser (url);
                               else if (button == 1 && alive->load())
                                   context.getSettings().setValue ("skippedBuild", build);
                           });
                return;
            }
            if (userAsked)
                showAlert (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (tr ("Varn Is Up to Date"))
                               .withMessage (tr ("You have the latest Varn 8 (build {0}).", ownBuild))
                               .withButton (tr ("OK")),
                           nullptr);
        }
    }

    // The notes section appears only when the release has notes; the closing instruction is added
    // either way.
    juce::String describeNewRelease (const Release& release, int ownBuild)
    {
        auto message = tr ("Varn {0} (build {1}) is available. You have build {2}.", release.version, release.build, ownBuild);
        if (release.notes.isNotEmpty())
            message << "\n\n" << tr ("What's new:") << "\n" << release.notes;
        message << "\n\n" << tr ("Download it, then quit Varn and run the installer.");
        return message;
    }

    void checkForUpdates (AppContext& context, bool userAsked)
    {
        auto& settings = context.getSettings();
        const auto now = juce::Time::currentTimeMillis();
        if (! userAsked)
        {
            if (! context.options.checkForUpdates)
                return;
            // The time is kept as text because milliseconds since 1970 don't fit an int setting.
            // The default "0" makes the first automatic check due at once.
            if (now - settings.getValue ("lastUpdateCheck", "0").getLargeIntValue() < automaticInterval)
                return;
        }
        const auto root = settings.getValue ("updateServiceUrl");

        // Without a server there is nothing to reach, whatever the connection.
        if (root.trim().isEmpty())
        {
            if (userAsked)
                showAlert (juce::MessageBoxOptions()
                               .withIconType (juce::MessageBoxIconType::InfoIcon)
                               .withTitle (tr ("Unable to Check for Updates"))
                               .withMessage (tr ("No update server is set, so Varn has nowhere to check for updates."))
                               .withButton (tr ("OK")),
                           nullptr);
            return;
        }

        // Saved before the request, so a failed attempt also starts the two-hour wait, as does a
        // check the user asked for. The early returns above leave the old time in place.
        settings.setValue ("lastUpdateCheck", juce::String (now));
        const auto feed = Release::feedUrl (root);
        const bool allowed = ServiceUrl::isAllowed (root);
        const int ownBuild = ProgramIdentity::buildNumber;
        auto alive = context.liveness.token;
        // The thread only hands the context reference on and never uses it; the settings it
        // depends on were read beforehand.
        juce::Thread::launch ([&context, alive, userAsked, ownBuild, feed, allowed]
        {
            juce::String text;
            int status = 0;
            if (allowed)
                if (auto opened = ServiceUrl::open (juce::URL (feed), false, "Cache-Control: no-cache", 10000, true); opened.stream != nullptr)
                {
                    status = opened.status;
                    bool tooLong = false;
                    text = ServiceUrl::readCapped (*opened.stream, ServiceUrl::maxReplyBytes, tooLong);
                }
            // The status is still 0 if the address wasn't allowed or no stream opened, so those
            // cases also end with an empty text here.
            if (status < 200 || status > 299)
                text.clear(); // an error page is no feed
            auto release = Release::parse (text);
            juce::MessageManager::callAsync ([&context, alive, userAsked, ownBuild, release]
            {
                // Tested inside the posted call, because the context can go away between posting
                // and running.
                if (alive->load())
                    showAnswer (context, userAsked, ownBuild, release);
            });
        });
    }
}
