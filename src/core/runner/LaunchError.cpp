/*
 * Builds the message shown to the user once, at construction, from the error kind and its payload.
 * The message is kept in text_ and returned by both text() and what(). Equality compares only kind
 * and payload, since the text follows from them.
 */
#include "core/runner/LaunchError.h"

namespace qv {
namespace {

// Kinds without a payload (nestedSandbox, workDirIsHome, missingCommand) ignore it. The others
// splice it into fixed wording, quoted for modes and names.
std::string describe(LaunchError::Kind kind, const std::string& payload) {
    using Kind = LaunchError::Kind;
    switch (kind) {
        case Kind::unknownMode:
            return "Unknown mode \"" + payload + "\".";
        case Kind::appNotFound:
            return "Could not find \"" + payload +
                   "\". An app has to be installed, and a command line tool has to be in the PATH your terminal "
                   "uses.";
        case Kind::workDirOutsideHome:
            return "Working directory is outside your home folder: " + payload;
        case Kind::workDirSelfProtected:
            return "Working directory is self-protected: " + payload + "\nRemove the \"/\" line from its .qvignore.";
        case Kind::workDirMissing:
            return "Working directory does not exist: " + payload;
        case Kind::execFailed:
            return "Failed to start the sandbox: " + payload;
        case Kind::terminalMissing:
            // The payload, the terminal's name, begins the sentence, e.g. "Foo is not there any
            // more. ...".
            return payload + " is not there any more. Pick another terminal in the QV settings, or for this launcher.";
        case Kind::nestedSandbox:
            return "Already running inside a qv sandbox. Nesting sandbox profiles fails silently.";
        case Kind::workDirIsHome:
            return "The working directory cannot be your home folder. Sandboxing all of $HOME is not supported.";
        case Kind::missingCommand:
            return "exec mode needs a command to run.";
    }
    // Reached only for a value outside the listed kinds, which then gets an empty text.
    return {};
}

}  // namespace

// text_ is declared after kind_ and payload_, so both are initialized before describe reads them;
// reordering the members would break this.
LaunchError::LaunchError(Kind kind, std::string payload)
    : kind_(kind), payload_(std::move(payload)), text_(describe(kind_, payload_)) {}

}  // namespace qv
