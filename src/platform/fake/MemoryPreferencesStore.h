#pragma once

#include "platform/PreferencesStore.h"

#include <QStringList>

#include <map>

namespace kestrola {

// A preferences store that lives in memory and remembers which keys were written, so tests can
// check both the stored values and that a loader wrote nothing.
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
};

} // namespace kestrola
