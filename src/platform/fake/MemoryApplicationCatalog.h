/*
 * Keeps each folder's entries in a map and the folder names in a separate list, so folders come
 * back in the order they were first added.
 */
#pragma once

#include "platform/ApplicationCatalog.h"

#include <map>

namespace kestrola {

// A catalogue whose folders and entries the test lists itself.
class MemoryApplicationCatalog : public ApplicationCatalog {
public:
    void add(const QString& folder, CatalogEntry entry) {
        // Must be tested before the entry is stored, since operator[] creates the folder's key.
        if (!entries_.count(folder)) {
            folders_.push_back(folder);
        }
        entries_[folder].push_back(std::move(entry));
    }

    std::vector<QString> folders() const override { return folders_; }

    std::vector<CatalogEntry> entries(const QString& folder) const override {
        auto it = entries_.find(folder);
        return it == entries_.end() ? std::vector<CatalogEntry>{} : it->second;
    }

private:
    std::vector<QString> folders_;
    std::map<QString, std::vector<CatalogEntry>> entries_;
};

} // namespace kestrola
