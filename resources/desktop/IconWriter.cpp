// Draws the program's icon (an SVG of its own) as the PNG sizes the desktop's icon theme looks
// up first, at build time:  VarnIconWriter <svg> <folder> <size>...  writes <folder>/<size>.png.

#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    if (argc < 4)
    {
        std::cerr << "usage: VarnIconWriter <svg> <folder> <size>...\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI library;
    // The picture is the program's own file, not outside data: the class library reads it.
    const auto xml = juce::parseXML (juce::File (juce::String::fromUTF8 (argv[1])));
    const auto drawable = xml != nullptr ? juce::Drawable::createFromSVG (*xml) : nullptr;

    if (drawable == nullptr)
    {
        std::cerr << "VarnIconWriter: " << argv[1] << " is no SVG picture\n";
        return 1;
    }

    const auto folder = juce::File (juce::String::fromUTF8 (argv[2]));
    folder.createDirectory();

    for (int i = 3; i < argc; ++i)
    {
        const int size = juce::String (argv[i]).getIntValue();
        juce::Image image (juce::Image::ARGB, size, size, true);
        {
            juce::Graphics g (image);
            drawable->drawWithin (g, { 0.0f, 0.0f, (float) size, (float) size }, juce::RectanglePlacement::centred, 1.0f);
        }

        const auto file = folder.getChildFile (juce::String (size) + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat png;

        if (! out.openedOk() || ! png.writeImageToStream (image, out))
        {
            std::cerr << "VarnIconWriter: couldn't write " << file.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
