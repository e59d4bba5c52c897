#include "core/observe/ObservationLog.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory_resource>
#include <tuple>
#include <unordered_map>

#include "core/files/FileKit.h"
#include "core/observe/DeniedIndex.h"
#include "core/observe/EntryLine.h"
#include "core/observe/Pattern.h"
#include "core/text/TextTrim.h"

namespace qv::ObservationLog {
namespace {

const std::optional<Pattern>& headerPattern() {
    static const auto pattern = Pattern::compile(R"(^=== (\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}) (.+) \((\S+)\)$)");
    return pattern;
}

const std::optional<Pattern>& footerPattern() {
    static const auto pattern = Pattern::compile(R"(^--- (\d+) denied accesses)");
    return pattern;
}

// The hour, minute and second of "HH:mm:ss": pieces between ":" (empty ones dropped) read as decimal
// numbers, pieces that are no number dropped; exactly three must remain.
std::optional<std::tuple<int, int, int>> timeOfDay(std::string_view time) {
    // Fixed room for the three numbers: this runs once per entry line.
    std::array<int, 3> numbers{};
    size_t found = 0;
    size_t start = 0;
    while (start <= time.size()) {
        size_t colon = time.find(':', start);
        std::string_view piece =
            time.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        if (!piece.empty()) {
            int value = 0;
            auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            if (error == std::errc() && end == piece.data() + piece.size()) {
                if (found == numbers.size()) return std::nullopt;
                numbers[found++] = value;
            }
        }
        if (colon == std::string_view::npos) break;
        start = colon + 1;
    }
    if (found != numbers.size()) return std::nullopt;
    return std::tuple{numbers[0], numbers[1], numbers[2]};
}

// Where a session starts: its date, its wall time, and until when the zone's offset stays the one it
// started with (none: unknown, every date goes through the calendar).
struct SessionStart {
    Date started{};
    WallTime wall;
    std::optional<Date> sameOffsetUntil;

    SessionStart() = default;
    SessionStart(Date date, LocalCalendar& calendar) : started(date), wall(calendar.wallTime(date)) {
        if (!calendar.knowsOffsetChanges()) return;
        sameOffsetUntil = calendar.nextOffsetChange(date).value_or(Date::max());
    }
};

// The entry's date on the session's day; the next day when the time of day lies before the start's.
std::optional<Date> dateOnSessionDay(std::string_view time, const SessionStart& start, LocalCalendar& calendar) {
    auto parts = timeOfDay(time);
    if (!parts) return std::nullopt;
    auto [hour, minute, second] = *parts;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
    bool nextDay = std::tie(hour, minute, second) < std::tie(start.wall.hour, start.wall.minute, start.wall.second);
    // While the offset stays as it was at the start, a wall-clock difference is the same difference in time;
    // this spares the calendar nearly every entry of a long log.
    auto offset = std::chrono::seconds((hour - start.wall.hour) * 3600 + (minute - start.wall.minute) * 60 +
                                       (second - start.wall.second) + (nextDay ? 86400 : 0));
    Date candidate = start.started + offset - std::chrono::microseconds(start.wall.microsecond);
    if (start.sameOffsetUntil && candidate < *start.sameOffsetUntil) return candidate;

    WallTime wall = start.wall;
    wall.hour = hour;
    wall.minute = minute;
    wall.second = second;
    wall.microsecond = 0;
    if (nextDay) wall = wall.nextDay();
    return calendar.date(wall);
}

std::optional<Header> parseHeaderWith(std::string_view line, LocalCalendar& calendar) {
    const auto& pattern = headerPattern();
    // The pattern begins with this literal; checking it first spares most lines the expression.
    if (!pattern || !line.starts_with("=== ")) return std::nullopt;
    auto groups = pattern->search(line);
    if (!groups) return std::nullopt;
    auto wall = WallTime::parseDateTime((*groups)[1]);
    if (!wall) return std::nullopt;
    auto started = calendar.date(*wall);
    if (!started) return std::nullopt;
    return Header{*started, std::string((*groups)[2]), std::string((*groups)[3])};
}

std::string entryTarget(std::string_view target, const std::string& home) {
    if (target.starts_with("/") || target == "~" || target.starts_with("~/")) {
        return FileKit::expand(std::string(target), home);
    }
    return std::string(target);
}

struct AccessKeyHash {
    size_t operator()(const AccessKey& key) const {
        size_t operation = std::hash<std::string_view>{}(key.operation);
        return std::hash<std::string_view>{}(key.target) ^ (operation + 0x9e3779b97f4a7c15 + (operation << 6));
    }
};

struct AccessKeyEqual {
    bool operator()(const AccessKey& a, const AccessKey& b) const {
        return a.operation == b.operation && a.target == b.target;
    }
};

// The entries of one operation and target folded, their process names viewed in the sessions.
struct Tally {
    int64_t count = 0;
    // Distinct process names in the order they first appeared.
    std::pmr::vector<std::string_view> processes;
    Date first{};
    Date last{};

    void add(const Entry& entry) {
        ++count;
        if (entry.date >= last) last = entry.date;
        if (entry.date < first) first = entry.date;
        addProcess(entry.process);
    }

    // Adds a further family member: counts added, earliest first, latest last, processes united in order.
    void merge(const Tally& member) {
        count += member.count;
        if (member.first < first) first = member.first;
        if (member.last >= last) last = member.last;
        for (std::string_view process : member.processes) addProcess(process);
    }

    ObservedAccess record(std::string_view operation, std::string_view target) const {
        return ObservedAccess{std::string(operation),
                              std::string(target),
                              count,
                              std::vector<std::string>(processes.begin(), processes.end()),
                              first,
                              last};
    }

private:
    void addProcess(std::string_view process) {
        if (std::find(processes.begin(), processes.end(), process) == processes.end()) processes.push_back(process);
    }
};

// One record for a family of volatile names, as mergeVolatileGroup makes it of the members' records.
ObservedAccess familyRecord(const std::vector<size_t>& members, const std::vector<AccessKey>& keys,
                            const std::vector<Tally>& tallies) {
    Tally family = tallies[members.front()];
    for (size_t i = 1; i < members.size(); ++i) family.merge(tallies[members[i]]);
    const AccessKey& first = keys[members.front()];
    return family.record(first.operation, generalisedTarget(first.target));
}

// The records collapseVolatileNames would leave of the tallies' records: the ones outside a family in order,
// then one per family.
std::vector<ObservedAccess> collapsedRecords(const std::vector<AccessKey>& keys, const std::vector<Tally>& tallies) {
    auto families = volatileFamilies(keys);
    std::vector<bool> merged(keys.size(), false);
    for (const auto& members : families) {
        for (size_t position : members) merged[position] = true;
    }
    std::vector<ObservedAccess> records;
    records.reserve(keys.size() - std::count(merged.begin(), merged.end(), true) + families.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        if (!merged[i]) records.push_back(tallies[i].record(keys[i].operation, keys[i].target));
    }
    for (const auto& members : families) records.push_back(familyRecord(members, keys, tallies));
    return records;
}

}  // namespace

std::optional<Header> parseHeader(std::string_view line) {
    LocalCalendar calendar;
    return parseHeaderWith(line, calendar);
}

std::optional<int64_t> parseFooter(std::string_view line) {
    const auto& pattern = footerPattern();
    if (!pattern || !line.starts_with("--- ")) return std::nullopt;
    auto groups = pattern->search(line);
    if (!groups) return std::nullopt;
    std::string_view digits = (*groups)[1];
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::optional<Date> entryDate(std::string_view time, const Session& session) {
    LocalCalendar calendar;
    return dateOnSessionDay(time, SessionStart(session.started, calendar), calendar);
}

std::vector<Session> parse(std::string_view text, const std::string& home) {
    std::vector<Session> sessions;
    std::optional<Session> open;
    SessionStart openStart;
    LocalCalendar calendar;
    // A long log names the same targets again and again; each is expanded once.
    std::unordered_map<std::string_view, std::string> targets;

    for (std::string_view line : text::splitLineViews(text)) {
        if (line.empty()) continue;
        if (auto header = parseHeaderWith(line, calendar)) {
            if (open) sessions.push_back(std::move(*open));
            open = Session{header->started, std::move(header->name), std::move(header->mode), {}, 0};
            openStart = SessionStart(header->started, calendar);
            continue;
        }
        if (auto total = parseFooter(line)) {
            // A footer does not close its session: later entry lines still belong to it.
            if (open) open->total = *total;
            continue;
        }
        if (!open) continue;
        auto parts = EntryLine::parse(line);
        if (!parts) continue;
        auto target = targets.find(parts->target);
        if (target == targets.end()) target = targets.emplace(parts->target, entryTarget(parts->target, home)).first;
        open->entries.push_back(Entry{
            .date = dateOnSessionDay(parts->time, openStart, calendar).value_or(open->started),
            .operation = std::string(parts->operation),
            .target = target->second,
            .process = std::string(parts->process),
        });
    }
    if (open) sessions.push_back(std::move(*open));
    for (auto& session : sessions) {
        if (session.total == 0) session.total = static_cast<int64_t>(session.entries.size());
    }
    return sessions;
}

std::vector<ObservedAccess> accesses(const std::vector<Session>& sessions) {
    size_t entries = 0;
    for (const auto& session : sessions) entries += session.entries.size();
    // Views into the sessions' entries, which outlive the fold: only the records that remain are built.
    std::vector<AccessKey> keys;
    std::vector<Tally> tallies;
    // The fold's many small allocations come from one buffer that is released at once.
    std::pmr::monotonic_buffer_resource buffer;
    std::pmr::unordered_map<AccessKey, size_t, AccessKeyHash, AccessKeyEqual> positions(&buffer);
    positions.reserve(entries);
    keys.reserve(entries);
    tallies.reserve(entries);
    for (const auto& session : sessions) {
        for (const auto& entry : session.entries) {
            AccessKey key{entry.operation, entry.target};
            auto [found, added] = positions.try_emplace(key, keys.size());
            if (added) {
                keys.push_back(key);
                tallies.push_back(Tally{1, {{entry.process}, &buffer}, entry.date, entry.date});
                continue;
            }
            tallies[found->second].add(entry);
        }
    }
    auto records = collapsedRecords(keys, tallies);
    std::stable_sort(records.begin(), records.end(), [](const ObservedAccess& a, const ObservedAccess& b) {
        if (a.count != b.count) return a.count > b.count;
        return a.last > b.last;
    });
    return records;
}

}  // namespace qv::ObservationLog
