#pragma once

#include "platform/PreferencesStore.h"

#include <QStringList>

#include <map>

namespace kestrola {

// A preferences store that lives in memory and remembers which keys were written, so tests can
// check both the stored values and that a loader wrote nothing. A kept copy is a snapshot of the
// values at the time of the first keepCopy(), so tests can check what it held.
class MemoryPreferencesStore : public PreferencesStore {
public:
    std::optional<PreferenceValue> object(const QString& key) const override {
        auto it = values_.find(key);
        if (it == values_.end()) {
            return std::nullopt;
        }
        return it->second;
    }

    std::optional<QString> setObject(const QString& key,
                                     std::optional<PreferenceValue> value) override {
        writes_.append(key);
        if (value) {
            values_[key] = *value;
        } else {
            values_.erase(key);
        }
        return writeFailure_;
    }

    std::optional<QString> loadProblem() const override { return loadProblem_; }
    void setLoadProblem(std::optional<QString> problem) { loadProblem_ = std::move(problem); }

    QString name() const override { return QStringLiteral("settings.json"); }

    KeptCopy keepCopy() override {
        if (copyFailure_) {
            return {QString(), copyFailure_};
        }
        if (!copy_) {
            copy_ = values_;
        }
        return {QStringLiteral("/memory/settings.json.damaged"), std::nullopt};
    }
    // Makes keepCopy() fail with this message.
    void failCopies(std::optional<QString> message) { copyFailure_ = std::move(message); }
    // The values when the copy was kept, if one was.
    const std::optional<std::map<QString, PreferenceValue>>& copy() const { return copy_; }

    // Every later write keeps its value in memory but answers this message, as a store on a full
    // or read-only disk does.
    void failWrites(std::optional<QString> message) { writeFailure_ = std::move(message); }

    // Every key written, in order, removals included.
    const QStringList& writes() const { return writes_; }
    void clearWrites() { writes_.clear(); }

private:
    std::map<QString, PreferenceValue> values_;
    QStringList writes_;
    std::optional<QString> writeFailure_;
    std::optional<QString> loadProblem_;
    std::optional<QString> copyFailure_;
    std::optional<std::map<QString, PreferenceValue>> copy_;
};

} // namespace kestrola
