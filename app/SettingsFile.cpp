#include "app/SettingsFile.h"

#include "document/XmlParser.h"

namespace varn
{
    namespace
    {
        constexpr int millisecondsBeforeSaving = 3000;

        const auto singleLine = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    }

    SettingsFile::~SettingsFile()
    {
        saveIfNeeded();
    }

    bool SettingsFile::open (const juce::File& f, juce::String& error)
    {
        file = f;
        clear();
        changed = false;
        stopTimer();

        if (! file.exists())
            return true;

        const auto root = XmlParser::parseFile (file, XmlParser::Limits().withMaxBytes (maxBytes), &error);

        if (root == nullptr)
            return false;

        if (! root->hasTagName ("PROPERTIES"))
        {
            error = "the root element is not PROPERTIES";
            return false;
        }

        auto& values = getAllProperties();

        for (const auto* e : root->getChildWithTagNameIterator ("VALUE"))
        {
            const auto name = e->getStringAttribute ("name");

            if (name.isEmpty())
                continue;

            if (const auto* child = e->getFirstChildElement(); child != nullptr && ! child->isTextElement())
                values.set (name, child->toString (singleLine));
            else
                values.set (name, e->getStringAttribute ("val"));
        }

        // Reading is no change.
        stopTimer();
        changed = false;
        return true;
    }

    bool SettingsFile::save()
    {
        stopTimer();

        if (file == juce::File())
            return false;

        juce::XmlElement root ("PROPERTIES");
        const auto& values = getAllProperties();

        for (int i = 0; i < values.size(); ++i)
        {
            auto* e = root.createNewChildElement ("VALUE");
            e->setAttribute ("name", values.getAllKeys()[i]);

            // A value that is itself XML stays readable in the file, as an element.
            const auto& text = values.getAllValues()[i];

            if (auto element = text.trimStart().startsWithChar ('<') ? XmlParser::parse (text) : nullptr)
                e->addChildElement (element.release());
            else
                e->setAttribute ("val", text);
        }

        if (! file.getParentDirectory().createDirectory() || ! root.writeTo (file, {}))
            return false;

        changed = false;
        return true;
    }

    bool SettingsFile::saveIfNeeded()
    {
        return ! changed || save();
    }

    void SettingsFile::propertyChanged()
    {
        changed = true;
        startTimer (millisecondsBeforeSaving);
    }

    void SettingsFile::timerCallback()
    {
        saveIfNeeded();
    }
}
