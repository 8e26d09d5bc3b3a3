/*
 * Hashes the device identifier with a suffix, so the result names the computer without showing the
 * identifier.
 */
#include "app/Account.h"
#include "platform/DeviceId.h"

#include <juce_cryptography/juce_cryptography.h>

namespace varn
{
    juce::String Account::getMachineId()
    {
        const auto text = getDeviceId() + "/varn8";
        // SHA-256 gives 64 hexadecimal digits; the first 32 are kept.
        return juce::SHA256 (text.toUTF8()).toHexString().toLowerCase().substring (0, 32);
    }
}
