/*
 * Saves a variable's state the first time its name is changed and writes it back in the
 * destructor, so repeated changes in one scope still end at the starting state.
 */
#pragma once

#include <QByteArray>

#include <map>

namespace kestrola::test {

// Sets environment variables for one test and puts back what was there, unset ones included.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    // A copy would restore the same variables a second time, so copying is ruled out.
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment() {
        for (const auto& [name, old] : saved_) {
            if (old.first) {
                qputenv(name.constData(), old.second);
            } else {
                qunsetenv(name.constData());
            }
        }
    }

    void set(const QByteArray& name, const QByteArray& value) {
        remember(name);
        qputenv(name.constData(), value);
    }
    void unset(const QByteArray& name) {
        remember(name);
        qunsetenv(name.constData());
    }

private:
    void remember(const QByteArray& name) {
        // Only the first change saves: A=1, then A=2, still goes back to the value before both.
        if (!saved_.count(name)) {
            saved_[name] = {qEnvironmentVariableIsSet(name.constData()), qgetenv(name.constData())};
        }
    }
    std::map<QByteArray, std::pair<bool, QByteArray>> saved_;
};

} // namespace kestrola::test
