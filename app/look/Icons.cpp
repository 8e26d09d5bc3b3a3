#include "app/look/Icons.h"

#include "resources/IconText.h"
#include "resources/VarnIcons.h"

#include <map>

namespace varn
{
    namespace
    {
        /** File name to resource name, made once; a later resource of the same file name wins. */
        const std::map<juce::String, const char*>& getIconIndex()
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

        /** Capitalised command-picture names and the line icon each is drawn with. */
        const std::vector<std::pair<juce::String, juce::String>>& getAliases()
        {
            static const std::vector<std::pair<juce::String, juce::String>> aliases {
                { "Stereo Document", "file-plus" }, { "Open", "folder-open" }, { "Save", "save" },
                { "Undo", "undo-2" }, { "Redo", "redo-2" }, { "Cut", "scissors" }, { "Copy", "copy" },
                { "Paste", "clipboard-paste" }, { "Insert", "between-horizontal-start" },
                { "Silence", "volume-x" }, { "Crop", "crop" }, { "Trash", "trash-2" },
                { "Select Tool", "text-cursor" }, { "Pencil Tool", "pencil" }, { "Move Tool", "move-horizontal" },
                { "Zoom Out", "zoom-out" }, { "Zoom In", "zoom-in" }, { "Fit Selection", "scan-search" },
                { "Zoom Out all the way", "minimize-2" }, { "Loop This Selection", "repeat" },
                { "Loop Selections", "repeat-2" }, { "Use Loop in Playback", "infinity" },
                { "Blending", "blend" }, { "Auto Snap To Zero", "magnet" }, { "New Marker", "flag" },
                { "New Region", "brackets" }, { "Normalize", "chevrons-up" }, { "Change Gain", "volume-2" },
                { "Bounce", "file-output" }, { "Audio File", "file-audio" }, { "Project", "layers" },
                { "Settings", "settings" },
            };
            return aliases;
        }

        std::unique_ptr<juce::Drawable> makeFilled (const juce::Path& path, juce::Colour colour)
        {
            auto drawable = std::make_unique<juce::DrawablePath>();
            drawable->setPath (path);
            drawable->setFill (colour);
            return drawable;
        }

        std::unique_ptr<juce::Drawable> makeStroked (const juce::Path& path, juce::Colour colour)
        {
            auto drawable = std::make_unique<juce::DrawablePath>();
            drawable->setPath (path);
            drawable->setFill (juce::Colours::transparentBlack);
            drawable->setStrokeFill (colour);
            drawable->setStrokeType (juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            return drawable;
        }

        /** The path icons, on the line icons' 24 × 24 grid; null for other keys. */
        std::unique_ptr<juce::Drawable> makePathIcon (const juce::String& key, juce::Colour colour)
        {
            juce::Path path;
            if (key == "Rewind" || key == "Go to End")
            {
                path.addRoundedRectangle (4.5f, 5.0f, 2.6f, 14.0f, 0.8f);
                path.addTriangle (19.5f, 5.0f, 19.5f, 19.0f, 8.0f, 12.0f);
                if (key == "Go to End")
                    path.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (24.0f, 0.0f));
                return makeFilled (path, colour);
            }
            if (key == "Play+Pause")
            {
                path.addTriangle (6.5f, 4.0f, 6.5f, 20.0f, 20.0f, 12.0f);
                return makeFilled (path, colour);
            }
            if (key == "Record")
            {
                // Record stays red in every state but the disabled one.
                path.addEllipse (5.0f, 5.0f, 14.0f, 14.0f);
                const auto fill = colour == juce::Colour (0xff5d6168) ? colour : juce::Colour (0xffe5484d);
                return makeFilled (path, fill);
            }
            if (key == "Fade In" || key == "Fade Out")
            {
                const auto in = key == "Fade In";
                path.startNewSubPath (3.0f, 20.0f);
                if (in)
                    path.quadraticTo (14.0f, 18.0f, 21.0f, 4.0f);
                else
                    path.quadraticTo (4.0f, 5.0f, 21.0f, 20.0f);
                path.startNewSubPath (3.0f, 20.0f);
                path.lineTo (21.0f, 20.0f);
                path.startNewSubPath (in ? 21.0f : 3.0f, 4.0f);
                path.lineTo (in ? 21.0f : 3.0f, 20.0f);
                return makeStroked (path, colour);
            }
            return nullptr;
        }
    }

    juce::String Icons::resolveAlias (const juce::String& key)
    {
        for (const auto& [alias, icon] : getAliases())
            if (alias == key)
                return icon;
        return key;
    }

    juce::StringArray Icons::getAliasKeys()
    {
        juce::StringArray keys;
        for (const auto& alias : getAliases())
            keys.add (alias.first);
        return keys;
    }

    juce::StringArray Icons::getLineIconKeys()
    {
        juce::StringArray keys;
        for (const auto& [file, resource] : getIconIndex())
            if (file.endsWith (".svg"))
                keys.add (file.dropLastCharacters (4));
        return keys;
    }

    std::unique_ptr<juce::Drawable> Icons::get (const juce::String& key, juce::Colour colour)
    {
        if (auto path = makePathIcon (key, colour))
            return path;

        const auto& index = getIconIndex();
        const auto found = index.find (resolveAlias (key) + ".svg");
        if (found == index.end())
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

    juce::Image Icons::getImage (const juce::String& fileName)
    {
        // The command pictures are not embedded here; only PNG resources would be found.
        if (! fileName.endsWithIgnoreCase (".png"))
            return {};
        const auto& index = getIconIndex();
        const auto found = index.find (fileName);
        if (found == index.end())
            return {};
        int size = 0;
        const auto* bytes = VarnIcons::getNamedResource (found->second, size);
        return bytes != nullptr ? juce::ImageCache::getFromMemory (bytes, size) : juce::Image();
    }
}
