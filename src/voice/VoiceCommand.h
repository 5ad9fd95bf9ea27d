#pragma once

#include "settings/Assignment.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kestrola {

// What one spoken phrase asks for: bring an application up, close its window, end voice mode,
// nothing the grammar knows, or a name that fits more than one application.
class VoiceCommand {
public:
    enum class Kind { open, close, cancel, unknown, ambiguous };

    enum class Verb { open, launch, switchTo, close };

    // One application of the voice guide with the phrases that reach it, in display order.
    struct Group {
        Assignment app;
        QStringList phrases;
        QString id() const { return app.bundleID; }
        friend bool operator==(const Group&, const Group&) = default;
    };

    static VoiceCommand open(Assignment app) { return {Kind::open, std::move(app)}; }
    static VoiceCommand close(Assignment app) { return {Kind::close, std::move(app)}; }
    static VoiceCommand cancel() { return {Kind::cancel, std::nullopt}; }
    static VoiceCommand unknown() { return {Kind::unknown, std::nullopt}; }
    static VoiceCommand ambiguous() { return {Kind::ambiguous, std::nullopt}; }

    Kind kind() const { return kind_; }
    // The application of `open` and `close`.
    const std::optional<Assignment>& app() const { return app_; }

    friend bool operator==(const VoiceCommand&, const VoiceCommand&) = default;

    // "Cancel", "Never mind": the phrases that end voice mode.
    static const QStringList& cancellations();

    // The verbs in matching order, and how each is spoken.
    static const std::vector<Verb>& verbs();
    static QString verbText(Verb verb);

    // Lower-cased and cut at every character that is neither a letter nor a number; empty pieces
    // dropped. Each word is in composed form, so canonically equivalent texts give equal words.
    // The same words as a command's voice phrase has (language::words).
    static QStringList words(const QString& text);

    // An application's key: the words of its display name joined with nothing between them.
    static QString key(const Assignment& app);

    // The grammar's reading of one transcribed phrase against the installed applications. With
    // `allowShortNames` off only whole names match.
    static VoiceCommand parse(const QString& text, const std::vector<Assignment>& apps,
                              bool allowShortNames);

    // The voice guide: one group per application whose key is non-empty and its own, in input
    // order.
    static std::vector<Group> catalog(const std::vector<Assignment>& apps);

private:
    VoiceCommand(Kind kind, std::optional<Assignment> app)
        : kind_(kind)
        , app_(std::move(app)) {}

    Kind kind_;
    std::optional<Assignment> app_;
};

} // namespace kestrola
