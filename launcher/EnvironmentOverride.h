#pragma once

#include <QByteArray>

// One environment variable set to a value of the launcher's for a while: it remembers what it
// found (unset, set and empty, or a value) and puts that back when mpRestore is called or, at
// the latest, when the override goes. An override made empty, or moved from, puts back nothing.
class EnvironmentOverride
{
public:
    EnvironmentOverride() = default;
    // Remembers the variable apName (a name that outlives the override) and sets it to acValue.
    EnvironmentOverride(const char *apName, const QByteArray &acValue);
    ~EnvironmentOverride();
    EnvironmentOverride(EnvironmentOverride &&aOther) noexcept;
    EnvironmentOverride &operator=(EnvironmentOverride &&aOther) noexcept;
    EnvironmentOverride(const EnvironmentOverride &) = delete;
    EnvironmentOverride &operator=(const EnvironmentOverride &) = delete;

    // Puts the variable back as it was found; from then on the override does nothing.
    void mpRestore();

private:
    const char *mName = nullptr; // null: nothing to put back
    bool mFoundSet = false;
    QByteArray mFound;
};
