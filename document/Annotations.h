#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace varn
{
    /** One timed text item of a lane: a word, label, chord or key. */
    struct Annotation
    {
        juce::Range<juce::int64> range;
        juce::String text;
        float confidence = 1.0f;

        bool operator== (const Annotation&) const = default;
    };

    /** A lane of items describing one source (see SourceKey.h). Its items are tidy:
        inside the document, non-empty, in time order and without overlaps. */
    struct AnnotationLane
    {
        enum class Kind { transcript = 0, labels = 1, chords = 2, keys = 3 };

        int id = 0;
        juce::String name;
        Kind kind = Kind::labels;
        std::vector<Annotation> items;
        int source = 0;

        bool operator== (const AnnotationLane&) const = default;
    };

    //==============================================================================
    /** The annotation lanes of one document, following every edit of its audio. A plain
        value: document states hold one, edits change a copy. */
    struct Annotations
    {
        std::vector<AnnotationLane> lanes;
        int nextLaneId = 1;

        bool operator== (const Annotations&) const = default;

        //==============================================================================
        const AnnotationLane* findLane (int id) const;
        /** The first lane of the kind, in lane order. */
        const AnnotationLane* findLane (AnnotationLane::Kind kind) const;
        const AnnotationLane* findLane (AnnotationLane::Kind kind, int source) const;

        /** Tidies the items and appends a lane; returns its id. */
        int addLane (const juce::String& name, AnnotationLane::Kind kind, std::vector<Annotation> items, int source);
        /** Replaces the items of a lane (tidied); false when there is no such lane. */
        bool setItems (int id, std::vector<Annotation> items);
        bool removeLane (int id);

        /** Clamps at 0, drops empty items, sorts by start and trims overlaps; of items
            starting together only the last survives. */
        static void tidy (std::vector<Annotation>& items);

        //==============================================================================
        void adjustForInsert (juce::int64 position, juce::int64 length);
        void adjustForErase (juce::Range<juce::int64> erased);
        void adjustForReplace (juce::Range<juce::int64> replaced, juce::int64 newLength);

        /** The items lying inside [start, end], shifted to 0; one lane (of source 0) for every
            lane, also an empty one. */
        Annotations extract (juce::Range<juce::int64> range) const;
        /** Adds the items of another set, shifted by position, into lanes of the same kind
            and name (made when missing). */
        void mergeAt (juce::int64 position, const Annotations& other);
        void clipTo (juce::int64 length);

    private:
        AnnotationLane* findLaneByKindAndName (AnnotationLane::Kind kind, const juce::String& name);
    };
}
