#pragma once

#include <chrono>
#include <map>
#include <string>

namespace qv {

enum class CrashReportLevel { error, warning, info };

// One step of the trail that travels with the next report.
struct CrashBreadcrumb {
    CrashReportLevel level = CrashReportLevel::info;
    std::string category;
    std::string message;
    std::map<std::string, std::string> data;
    // Set by the client when the breadcrumb joins the trail.
    std::chrono::system_clock::time_point timestamp{};
};

// One report of its own, such as an error.
struct CrashEvent {
    CrashReportLevel level = CrashReportLevel::error;
    std::string message;
    std::map<std::string, std::string> extra;
};

// The crash-report client: a scope that keeps the recent breadcrumbs, and events captured with that trail.
// Implementations accept calls from any thread.
class CrashReportClient {
public:
    virtual ~CrashReportClient() = default;
    // Adds a breadcrumb to the current scope's trail.
    virtual void addBreadcrumb(CrashBreadcrumb breadcrumb) = 0;
    // Captures an event together with the current trail.
    virtual void captureEvent(CrashEvent event) = 0;
};

std::string_view crashReportLevelName(CrashReportLevel level);

}  // namespace qv
