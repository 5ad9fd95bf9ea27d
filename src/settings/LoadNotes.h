#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kestrola {

// What loading the stored settings had to leave out, and a write made while loading that did not
// become durable, so that the user can be told. The loaders read every entry of a table they can
// and leave out only the rest; the next save of that table writes it without them.
struct LoadNotes {
    struct Dropped {
        QString singular; // "gesture's application"
        QString plural;   // "gestures' applications"
        int entries = 0;  // how many; 0 for the table as a whole
        // For one value rather than a table: "the threshold … was dropped".
        bool single = false;
    };

    std::vector<Dropped> dropped;
    // What loading read differently from how it was written, with nothing lost, in one sentence
    // each (no full stop); the next save writes it the new way.
    std::vector<QString> changed;
    std::optional<QString> unsaved;

    // Whether the next save would write the file otherwise than it was: a copy is kept first.
    bool anyChange() const { return !dropped.empty() || !changed.empty(); }

    // Records a loss; `notes` may be null when nobody asked.
    static void drop(LoadNotes* notes, QString singular, QString plural, int entries);
    // Records that the one value called `name` ("threshold") was left out.
    static void dropValue(LoadNotes* notes, QString name);

    // "One gesture's application and 2 commands in settings.json could not be read and were
    // dropped"; empty when nothing was dropped.
    QString droppedText(const QString& storeName) const;
};

} // namespace kestrola
