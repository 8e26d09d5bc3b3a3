#include "app/look/Icons.h"

#include "resources/IconText.h"
#include "resources/VarnIcons.h"

#include <map>

namespace varn
{
    namespace
    {
        /** File name to resource name, made once. */
        const std::map<juce::String, const char*>& resourcesByFileName()
        {
            static const std::map<juce::String, const char*> map = []
            {
                std::map<juce::String, const char*> names;
                for (int i = 0; i < VarnIcons::namedResourceListSize; ++i)
                    if (const auto* file = VarnIcons::getNamedResourceOriginalFilename (VarnIcons::namedResourceList[i]))
                        names[file] = VarnIcons::namedResourceList[i];
                return names;
            }();
            return map;
        }
    }

    std::unique_ptr<juce::Drawable> Icons::get (const juce::String& name, juce::Colour colour)
    {
        const auto& names = resourcesByFileName();
        const auto found = names.find (name + ".svg");
        if (found == names.end())
            return nullptr;

        int size = 0;
        const auto* bytes = VarnIcons::getNamedResource (found->second, size);
        const auto svg = IconText::forDrawing (bytes, size);
        if (svg.isEmpty())
            return nullptr;

        auto drawable = juce::Drawable::createFromImageData (svg.toRawUTF8(), svg.getNumBytesAsUTF8());
        if (drawable != nullptr)
            drawable->replaceColour (juce::Colours::black, colour);
        return drawable;
    }
}
