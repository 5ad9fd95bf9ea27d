// `kestrola send`: sends a hotkey preset or a key chord the way a gesture would, for users'
// scripts and for trying a shortcut out.
#include "cli/Commands.h"
#include "cli/Session.h"
#include "keys/Hotkey.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>

#include <limits>

namespace kestrola::cli {

namespace {

// Reads a decimal number, or a hexadecimal one after 0x or 0X, and gives nothing when the text is
// no number or exceeds `max`. The base is fixed, so "0x10" is 16 and "010" is 10, not octal.
std::optional<std::uint64_t> parseNumber(const QString& text, std::uint64_t max) {
    bool ok = false;
    std::uint64_t value = 0;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        value = text.mid(2).toULongLong(&ok, 16);
    } else {
        value = text.toULongLong(&ok, 10);
    }
    // The Qt conversion accepts a leading plus sign, so that has to be refused by looking at the
    // text.
    if (!ok || value > max || text.startsWith(QLatin1Char('+'))) {
        return std::nullopt;
    }
    return value;
}

QString labels() {
    QStringList all;
    for (const Hotkey& h : Hotkey::allCases()) {
        all.append(QLatin1Char('"') + h.label() + QLatin1Char('"'));
    }
    return all.join(QStringLiteral(", "));
}

} // namespace

int runSend(const Arguments& arguments) {
    const std::optional<QString> label = arguments.operand(0);
    std::optional<std::uint64_t> key;
    std::optional<std::uint64_t> flags;
    std::optional<std::int32_t> pid;
    if (const std::optional<QString> value = arguments.text("--key")) {
        // The limit of 65535 is what lets the chord below narrow the key to 16 bits without loss.
        key = parseNumber(*value, std::numeric_limits<std::uint16_t>::max());
        if (!key) {
            return arguments.badValue("--key", *value);
        }
    }
    if (const std::optional<QString> value = arguments.text("--flags")) {
        flags = parseNumber(*value, std::numeric_limits<std::uint64_t>::max());
        if (!flags) {
            return arguments.badValue("--flags", *value);
        }
    }
    if (const std::optional<QString> value = arguments.text("--pid")) {
        const auto number = parseNumber(*value, std::numeric_limits<std::int32_t>::max());
        // Zero parses but is refused, which leaves 1 to 2147483647, so the cast keeps the value.
        if (!number || *number == 0) {
            return arguments.badValue("--pid", *value);
        }
        pid = static_cast<std::int32_t>(*number);
    }

    // Stays `custom` when a chord is given; a label replaces it and leaves `chord` empty.
    Hotkey hotkey = Hotkey::custom;
    std::optional<Hotkey::Chord> chord;
    if (label) {
        if (key || flags) {
            return usageError(
                QStringLiteral("send takes a hotkey label or --key/--flags, not both"));
        }
        const std::optional<Hotkey> preset = Hotkey::fromLabel(*label);
        if (!preset) {
            return usageError(
                QStringLiteral("unknown hotkey '%1' (one of %2)").arg(*label, labels()));
        }
        hotkey = *preset;
    } else if (key) {
        // The branch tests whether a key was given, not its value, so `--key 0` counts. Without
        // `--flags` the chord carries flags 0.
        chord = Hotkey::Chord{static_cast<std::uint16_t>(*key), flags.value_or(0), QString()};
    } else if (flags) {
        return usageError(QStringLiteral("--flags needs --key"));
    } else {
        return usageError(QStringLiteral("send needs a hotkey label or --key N [--flags F]"));
    }

    // QCoreApplication keeps references to the count and the array, so both are declared before it
    // and outlive it.
    int qtArgc = 1;
    char programName[] = "kestrola";
    char* qtArgv[] = {programName, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    const std::unique_ptr<platform::Keyboard> keyboard = sessionKeyboard(desktopSession());
    // Blocks in an event loop, which needs `app`, until the send finishes; a returned message
    // means failure.
    const std::optional<QString> message = QCoro::waitFor(hotkey.send(*keyboard, chord, pid));
    return message ? failure(*message) : 0;
}

} // namespace kestrola::cli
