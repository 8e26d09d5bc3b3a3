#pragma once

#include <juce_core/juce_core.h>

namespace varn
{
    /** Small secret strings (the account's sign-in) in the desktop's secret service, one item
        per key: attributes "service" = `service` and "account" = the key, in the default
        collection, labelled `label`.

        Where no secret service can be reached (no session bus, no service running, a locked
        collection) it refuses: `get` gives "" and `set` false, each logging why. It never
        falls back to a file. Values and keys' secrets never reach the log.

        Message thread (each call waits for the service); the service serialises its own
        access and the store keeps no state. */
    class SecureStore
    {
    public:
        /** The stored value, or "" when there is none or it cannot be read (logged). */
        static juce::String get (const juce::String& key);
        /** Stores the value (true when stored; logged when not). An empty value deletes the
            item and returns true. */
        static bool set (const juce::String& key, const juce::String& value);
        /** Deletes the item; a missing item is no error. */
        static void remove (const juce::String& key);

        static constexpr const char* service = "com.mirewold.varn";
        static constexpr const char* label = "Varn (Mirewold sign-in)";
    };
}
