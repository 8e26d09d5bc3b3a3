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

        /** The pencil of the Pencil tool, drawn here rather than from a file. */
        std::unique_ptr<juce::Drawable> makePencil (juce::Colour colour)
        {
            juce::Path pencil;
            pencil.startNewSubPath (4.0f, 20.0f);       // the tip
            pencil.lineTo (5.5f, 15.0f);
            pencil.lineTo (16.0f, 4.5f);
            pencil.lineTo (19.5f, 8.0f);
            pencil.lineTo (9.0f, 18.5f);
            pencil.closeSubPath();
            pencil.addLineSegment ({ 14.0f, 6.5f, 17.5f, 10.0f }, 1.0f);
            pencil.addLineSegment ({ 5.5f, 15.0f, 9.0f, 18.5f }, 1.0f);

            auto drawable = std::make_unique<juce::DrawablePath>();
            drawable->setPath (pencil);
            drawable->setFill (juce::FillType());
            drawable->setStrokeFill (colour);
            drawable->setStrokeType (juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            return drawable;
        }
    }

    std::unique_ptr<juce::Drawable> Icons::get (const juce::String& name, juce::Colour colour)
    {
        if (name == "Pencil Tool" || name == "pencil")
            return makePencil (colour);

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
