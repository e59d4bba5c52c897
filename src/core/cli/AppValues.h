#pragma once

#include "platform/defaults/Defaults.h"

#include <string>

// App-wide values read afresh on each call from the running bundle and the user defaults.
namespace qv::AppValues {

// identifier "@" short version "+" build, each "?" when the bundle has none.
std::string releaseName();

// The installation's client id under "ClientId" of the standard domain; a new upper-case UUID is made and
// stored when it is missing or empty.
std::string clientID(Defaults& defaults);

// The bundle's display name, else its name, else "QV".
std::string appDisplayName();

// A random version-4 UUID in its 36-character upper-case text form.
std::string newUUID();

}  // namespace qv::AppValues
