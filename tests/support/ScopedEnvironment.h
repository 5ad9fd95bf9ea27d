#pragma once

#include <QByteArray>

#include <map>

namespace kestrola::test {

// Sets environment variables for a while and puts back what was there, unset ones included: at
// restore() or, at the latest, on destruction.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() { restore(); }

    void set(const QByteArray& name, const QByteArray& value) {
        remember(name);
        qputenv(name.constData(), value);
    }
    void unset(const QByteArray& name) {
        remember(name);
        qunsetenv(name.constData());
    }

    void restore() {
        for (const auto& [name, old] : saved_) {
            if (old.first) {
                qputenv(name.constData(), old.second);
            } else {
                qunsetenv(name.constData());
            }
        }
        saved_.clear();
    }

private:
    void remember(const QByteArray& name) {
        if (!saved_.count(name)) {
            saved_[name] = {qEnvironmentVariableIsSet(name.constData()), qgetenv(name.constData())};
        }
    }
    std::map<QByteArray, std::pair<bool, QByteArray>> saved_;
};

} // namespace kestrola::test
