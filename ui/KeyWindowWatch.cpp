#include "ui/KeyWindowWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace varn
{
    namespace
    {
        class Watch final : private juce::Timer
        {
        public:
            explicit Watch (std::function<void (bool)> c) : callback (std::move (c)) { startTimer (100); }

        private:
            void timerCallback() override
            {
                const bool panel = juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
                if (panel != lastState)
                {
                    lastState = panel;
                    callback (panel);
                }
            }

            std::function<void (bool)> callback;
            bool lastState = false;
        };

        std::unique_ptr<Watch>& getWatch()
        {
            static std::unique_ptr<Watch> watch;
            return watch;
        }
    }

    void watchKeyWindow (std::function<void (bool)> callback)
    {
        getWatch().reset();
        if (callback)
            getWatch() = std::make_unique<Watch> (std::move (callback));
    }
}
