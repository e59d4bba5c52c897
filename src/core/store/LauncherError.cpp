/*
 * Builds each LauncherError case with the payload it carries and its user text. Only the
 * foreign-bundle and unknown-launcher cases put the bundle name or id into the payload and the
 * message; the two name cases carry an empty payload.
 */
#include "core/store/LauncherError.h"

namespace qv {

LauncherError LauncherError::occupiedByForeignBundle(const std::string& bundle) {
    return {Case::occupiedByForeignBundle, bundle,
            "The launcher folder already holds a bundle called \"" + bundle +
                "\" that was not created by QV.app. It is not shown in the list. Rename or remove it first."};
}

LauncherError LauncherError::unknownLauncher(const std::string& id) {
    return {Case::unknownLauncher, id,
            "This launcher does not exist any more (" + id + "). It was probably deleted in QV."};
}

LauncherError LauncherError::nameEmpty() { return {Case::nameEmpty, "", "The launcher needs a name."}; }

LauncherError LauncherError::nameInvalid() {
    return {Case::nameInvalid, "", "The name cannot contain \"/\" or \":\"."};
}

}  // namespace qv
