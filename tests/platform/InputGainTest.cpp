#include "platform/InputChannels.h"
#include "platform/InputGain.h"

#include <gtest/gtest.h>

namespace varn
{
    // Linux back ends reach no input gain and name no input channels; callers then hide the
    // gain row and use the channel names the device reports itself.
    TEST (InputGain, NeutralAnswersOnLinuxDevices)
    {
        for (const auto* device : { "Offline", "default", "system", "" })
        {
            SCOPED_TRACE (device);
            EXPECT_FALSE (InputGain::isAvailable (device));
            EXPECT_EQ (InputGain::get (device), -1.0f);
            EXPECT_FALSE (InputGain::set (device, 1.4f));
            EXPECT_FALSE (InputChannels::getNames (device).has_value());
        }
    }
}
