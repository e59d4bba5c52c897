/*
 * Shows modal alerts by running the platform's alert tool and reading its output as the pressed
 * button. `show` checks for a display first; `critical` and `confirm` are fixed-button forms of
 * it.
 */
#include "core/runner/ScriptAlert.h"

#include "core/logging/Log.h"
#include "core/system/SystemTool.h"
#include "platform/alert/AlertDialog.h"
#include "platform/process/ToolPaths.h"

namespace qv::ScriptAlert {

std::optional<std::string> show(const std::string& title, const std::string& message, const std::string& style,
                                const std::vector<std::string>& buttons) {
    if (!AlertDialog::displayAvailable()) {
        log.warning("an alert could not be shown, there is no display: " + title);
        return std::nullopt;
    }
    auto answer =
        capture(ToolPaths::path(ToolPaths::Tool::alert), AlertDialog::arguments(title, message, style, buttons), 300.0);
    if (!answer || answer->empty()) return std::nullopt;
    return answer;
}

void critical(const std::string& title, const std::string& message) { show(title, message, "critical", {"OK"}); }

bool confirm(const std::string& title, const std::string& message, const std::string& button) {
    const auto answer = show(title, message, "warning", {"Cancel", button});
    // The label is matched as a substring, so any answer that contains `button` counts as yes.
    return answer && answer->find(button) != std::string::npos;
}

}  // namespace qv::ScriptAlert
