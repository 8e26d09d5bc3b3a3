/*
 * Reads a setting as a web address, with the caller's fallback in its place when it is blank, and
 * shows an alert when what results is not a well-formed URL.
 */
#include "controls/dialogs/OpenAddress.h"

#include "app/AppContext.h"
#include "document/Localization.h"
#include "controls/dialogs/Alerts.h"

namespace varn
{
    void openAddress (AppContext& context, const char* key, const juce::String& what, const juce::String& fallback)
    {
        auto text = context.getSettings().getValue (key).trim();
        // The value was trimmed first, so a setting of nothing but spaces also gives way to the
        // fallback.
        if (text.isEmpty())
            text = fallback;
        const juce::URL address (text);
        if (address.isWellFormed() && text.isNotEmpty())
        {
            if (openAddressForTesting)
                openAddressForTesting (address);
            else
                address.launchInDefaultBrowser();
        }
        else
            showAlert (juce::MessageBoxOptions().withIconType (juce::MessageBoxIconType::InfoIcon)
                           .withTitle (what).withMessage (tr ("This copy of Varn has no address set for it.")).withButton (tr ("OK")),
                       nullptr);
    }
}
