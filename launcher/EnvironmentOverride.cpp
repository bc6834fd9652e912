/*
 * Sets one environment variable on construction and records its earlier state. Restoring puts back
 * either the earlier value or the unset state, then clears mName so that the destructor cannot
 * restore a second time.
 */
#include "EnvironmentOverride.h"

#include <QtGlobal>

#include <utility>

EnvironmentOverride::EnvironmentOverride(const char *apName, const QByteArray &acValue)
    : mName(apName), mFoundSet(qEnvironmentVariableIsSet(apName)), mFound(qgetenv(apName))
{
    qputenv(apName, acValue);
}

EnvironmentOverride::~EnvironmentOverride()
{
    mpRestore();
}

EnvironmentOverride::EnvironmentOverride(EnvironmentOverride &&aOther) noexcept
    : mName(std::exchange(aOther.mName, nullptr)), mFoundSet(aOther.mFoundSet),
      mFound(std::move(aOther.mFound))
{
}

EnvironmentOverride &EnvironmentOverride::operator=(EnvironmentOverride &&aOther) noexcept
{
    if (this != &aOther) {
        // The variable held so far is restored before the other's is taken over, or it would stay
        // overridden for good.
        mpRestore();
        mName = std::exchange(aOther.mName, nullptr);
        mFoundSet = aOther.mFoundSet;
        mFound = std::move(aOther.mFound);
    }
    return *this;
}

void EnvironmentOverride::mpRestore()
{
    if (mName == nullptr)
        return;
    if (mFoundSet)
        qputenv(mName, mFound);
    else
        qunsetenv(mName);
    mName = nullptr;
}
