// `kestrola send`: sends a hotkey preset or a key chord the way a gesture would, for users'
// scripts and for trying a shortcut out.
#include "actions/Hotkey.h"
#include "cli/Commands.h"
#include "platform/linux/X11Keyboard.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QStringList>

#include <cstdio>
#include <limits>

namespace kestrola::cli {

namespace {

std::optional<std::uint64_t> parseNumber(const QString& text, std::uint64_t max) {
    bool ok = false;
    std::uint64_t value = 0;
    if (text.startsWith(QLatin1String("0x")) || text.startsWith(QLatin1String("0X"))) {
        value = text.mid(2).toULongLong(&ok, 16);
    } else {
        value = text.toULongLong(&ok, 10);
    }
    if (!ok || value > max || text.startsWith(QLatin1Char('+'))) {
        return std::nullopt;
    }
    return value;
}

QString labels() {
    QStringList all;
    for (const Hotkey& h : Hotkey::allCases()) {
        all.append(QLatin1Char('"') + h.rawValue() + QLatin1Char('"'));
    }
    return all.join(QStringLiteral(", "));
}

} // namespace

int runSend(int argc, char** argv) {
    std::optional<QString> label;
    std::optional<std::uint64_t> key;
    std::optional<std::uint64_t> flags;
    std::optional<std::int32_t> pid;

    for (int i = 0; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool takesValue = arg == QLatin1String("--key") || arg == QLatin1String("--flags") ||
                                arg == QLatin1String("--pid");
        if (takesValue) {
            if (i + 1 >= argc) {
                return usageError(QStringLiteral("%1 needs a value").arg(arg));
            }
            const QString value = QString::fromLocal8Bit(argv[++i]);
            if (arg == QLatin1String("--key")) {
                key = parseNumber(value, std::numeric_limits<std::uint16_t>::max());
                if (!key) {
                    return usageError(
                        QStringLiteral("--key needs a key code from 0 to 65535, not '%1'")
                            .arg(value));
                }
            } else if (arg == QLatin1String("--flags")) {
                flags = parseNumber(value, std::numeric_limits<std::uint64_t>::max());
                if (!flags) {
                    return usageError(
                        QStringLiteral(
                            "--flags needs a modifier mask (decimal or 0x hex), not '%1'")
                            .arg(value));
                }
            } else {
                const auto number = parseNumber(value, std::numeric_limits<std::int32_t>::max());
                if (!number || *number == 0) {
                    return usageError(
                        QStringLiteral("--pid needs a process identifier, not '%1'").arg(value));
                }
                pid = static_cast<std::int32_t>(*number);
            }
        } else if (arg.startsWith(QLatin1String("--"))) {
            return usageError(QStringLiteral("send: unknown option '%1'").arg(arg));
        } else if (label) {
            return usageError(
                QStringLiteral("send takes one hotkey label, not also '%1'").arg(arg));
        } else {
            label = arg;
        }
    }

    Hotkey hotkey = Hotkey::custom;
    std::optional<Hotkey::Chord> chord;
    if (label) {
        if (key || flags) {
            return usageError(
                QStringLiteral("send takes a hotkey label or --key/--flags, not both"));
        }
        const std::optional<Hotkey> preset = Hotkey::fromRawValue(*label);
        if (!preset) {
            return usageError(
                QStringLiteral("unknown hotkey '%1' (one of %2)").arg(*label, labels()));
        }
        hotkey = *preset;
    } else if (key) {
        chord = Hotkey::Chord{static_cast<std::uint16_t>(*key), flags.value_or(0), QString()};
    } else if (flags) {
        return usageError(QStringLiteral("--flags needs --key"));
    } else {
        return usageError(QStringLiteral("send needs a hotkey label or --key N [--flags F]"));
    }

    int qtArgc = 1;
    char programName[] = "kestrola";
    char* qtArgv[] = {programName, nullptr};
    QCoreApplication app(qtArgc, qtArgv);
    platform::X11Keyboard keyboard;
    const std::optional<QString> message = QCoro::waitFor(hotkey.send(keyboard, chord, pid));
    if (message) {
        std::fprintf(stderr, "kestrola: %s\n", message->toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace kestrola::cli
