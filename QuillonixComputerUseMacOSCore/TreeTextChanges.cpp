#include "QuillonixComputerUseMacOSCore/TreeTextChanges.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

namespace quillonix::core {

namespace {

// A line as the diff compares it: numbered lines without their number, so
// that a line whose only change is a shifted number still matches.
std::string comparisonKey(std::string_view line) {
    const std::optional<TreeTextChanges::ElementNumber> number = TreeTextChanges::elementNumber(line);
    std::string key;
    if (!number) {
        key.reserve(line.size() + 1);
        key += 'U';
        key += line;
        return key;
    }
    key.reserve(line.size() + 2);
    key += 'N';
    key += line.substr(0, number->offset);
    key += '\0';
    key += line.substr(number->offset + number->length);
    return key;
}

enum class EditStep { match, remove, insert };

// The shortest edit script between two sequences of line ids (Myers' O(ND)
// greedy search, keeping each round's frontier to walk it back); none when it
// needs more than `limit` steps.
std::optional<std::vector<EditStep>> shortestEditScript(const std::vector<int>& a, const std::vector<int>& b,
                                                        std::size_t limit) {
    const long n = static_cast<long>(a.size());
    const long m = static_cast<long>(b.size());
    const long maximum = std::min<long>(n + m, static_cast<long>(limit));
    const long offset = maximum + 1;
    std::vector<long> frontier(static_cast<std::size_t>(2 * maximum + 3), 0);
    std::vector<std::vector<long>> rounds;
    long found = -1;
    for (long d = 0; d <= maximum && found < 0; ++d) {
        for (long k = -d; k <= d; k += 2) {
            long x;
            if (k == -d || (k != d && frontier[static_cast<std::size_t>(offset + k - 1)] <
                                          frontier[static_cast<std::size_t>(offset + k + 1)])) {
                x = frontier[static_cast<std::size_t>(offset + k + 1)];
            } else {
                x = frontier[static_cast<std::size_t>(offset + k - 1)] + 1;
            }
            long y = x - k;
            while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
                ++x;
                ++y;
            }
            frontier[static_cast<std::size_t>(offset + k)] = x;
            if (x >= n && y >= m) {
                found = d;
                break;
            }
        }
        rounds.emplace_back(frontier.begin() + (offset - d), frontier.begin() + (offset + d + 1));
    }
    if (found < 0) return std::nullopt;

    std::vector<EditStep> steps;
    long x = n;
    long y = m;
    for (long d = found; d > 0; --d) {
        const std::vector<long>& previous = rounds[static_cast<std::size_t>(d - 1)];
        const auto at = [&](long k) { return previous[static_cast<std::size_t>(k + (d - 1))]; };
        const long k = x - y;
        const bool down = k == -d || (k != d && at(k - 1) < at(k + 1));
        const long previousK = down ? k + 1 : k - 1;
        const long previousX = at(previousK);
        const long previousY = previousX - previousK;
        while (x > previousX + (down ? 0 : 1) && y > previousY + (down ? 1 : 0)) {
            steps.push_back(EditStep::match);
            --x;
            --y;
        }
        steps.push_back(down ? EditStep::insert : EditStep::remove);
        x = previousX;
        y = previousY;
    }
    while (x > 0 && y > 0) {
        steps.push_back(EditStep::match);
        --x;
        --y;
    }
    std::reverse(steps.begin(), steps.end());
    return steps;
}

// Collects the steps into changes: consecutive removals and insertions into
// one edit, consecutive matched lines whose numbers moved alike into one
// renumbering.
class ChangeCollector {
public:
    explicit ChangeCollector(std::vector<TreeTextChange>& changes) : changes_(changes) {}

    void matched(std::size_t oldLine, std::string_view before, std::string_view after) {
        closeEdit();
        const auto oldNumber = TreeTextChanges::elementNumber(before);
        if (!oldNumber) {
            // Unnumbered lines carry a renumbering over without moving.
            if (run_ && run_->line + run_->renumberedCount == oldLine) run_->renumberedCount += 1;
            return;
        }
        const std::int64_t delta = TreeTextChanges::elementNumber(after)->value - oldNumber->value;
        if (delta != 0 && run_ && run_->renumberedBy == delta && run_->line + run_->renumberedCount == oldLine) {
            run_->renumberedCount += 1;
            runNumberedEnd_ = run_->renumberedCount;
            return;
        }
        closeRun();
        if (delta != 0) {
            run_ = startingAt(oldLine);
            run_->renumberedCount = 1;
            run_->renumberedBy = delta;
            runNumberedEnd_ = 1;
        }
    }
    void removed(std::size_t oldLine, std::string_view line) {
        closeRun();
        if (!edit_) edit_ = startingAt(oldLine);
        edit_->removed.emplace_back(line);
    }
    void inserted(std::size_t oldLine, std::string_view line) {
        closeRun();
        if (!edit_) edit_ = startingAt(oldLine);
        edit_->added.emplace_back(line);
    }
    void finish() {
        closeEdit();
        closeRun();
    }

private:
    static TreeTextChange startingAt(std::size_t line) {
        TreeTextChange change;
        change.line = line;
        return change;
    }
    void closeEdit() {
        if (edit_) changes_.push_back(std::move(*edit_));
        edit_.reset();
    }
    void closeRun() {
        if (run_) {
            // Unnumbered lines after the last renumbered one stay outside it.
            run_->renumberedCount = runNumberedEnd_;
            changes_.push_back(std::move(*run_));
        }
        run_.reset();
    }

    std::vector<TreeTextChange>& changes_;
    std::optional<TreeTextChange> edit_;
    std::optional<TreeTextChange> run_;
    std::size_t runNumberedEnd_ = 0;
};

} // namespace

std::vector<std::string_view> TreeTextChanges::lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            result.push_back(text.substr(start));
            return result;
        }
        result.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<TreeTextChanges::ElementNumber> TreeTextChanges::elementNumber(std::string_view line) {
    std::size_t offset = 0;
    while (offset < line.size() && line[offset] == '\t') ++offset;
    std::size_t end = offset;
    while (end < line.size() && line[end] >= '0' && line[end] <= '9') ++end;
    const std::size_t length = end - offset;
    // Canonical numbers only, so that writing the number back gives the
    // same characters; and small enough that shifting it cannot overflow.
    if (length == 0 || length > 12 || end >= line.size() || line[end] != ' ') return std::nullopt;
    if (length > 1 && line[offset] == '0') return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = offset; i < end; ++i) value = value * 10 + (line[i] - '0');
    return ElementNumber{value, offset, length};
}

std::optional<std::vector<TreeTextChange>> TreeTextChanges::between(std::string_view before, std::string_view after,
                                                                    std::size_t maximumEdits) {
    const std::vector<std::string_view> oldLines = lines(before);
    const std::vector<std::string_view> newLines = lines(after);
    std::unordered_map<std::string, int> ids;
    const auto idsOf = [&](const std::vector<std::string_view>& source) {
        std::vector<int> result;
        result.reserve(source.size());
        for (std::string_view line : source) {
            result.push_back(ids.try_emplace(comparisonKey(line), static_cast<int>(ids.size())).first->second);
        }
        return result;
    };
    const std::vector<int> oldIds = idsOf(oldLines);
    const std::vector<int> newIds = idsOf(newLines);

    // The common ends are matched outright: most changes touch a few lines
    // in the middle.
    std::size_t head = 0;
    while (head < oldIds.size() && head < newIds.size() && oldIds[head] == newIds[head]) ++head;
    std::size_t tail = 0;
    while (tail < oldIds.size() - head && tail < newIds.size() - head &&
           oldIds[oldIds.size() - 1 - tail] == newIds[newIds.size() - 1 - tail]) {
        ++tail;
    }
    const std::vector<int> oldMiddle(oldIds.begin() + static_cast<long>(head), oldIds.end() - static_cast<long>(tail));
    const std::vector<int> newMiddle(newIds.begin() + static_cast<long>(head), newIds.end() - static_cast<long>(tail));
    const std::optional<std::vector<EditStep>> middle = shortestEditScript(oldMiddle, newMiddle, maximumEdits);
    if (!middle) return std::nullopt;

    std::vector<EditStep> steps(head, EditStep::match);
    steps.insert(steps.end(), middle->begin(), middle->end());
    steps.insert(steps.end(), tail, EditStep::match);

    std::vector<TreeTextChange> changes;
    ChangeCollector collector(changes);
    std::size_t oldLine = 0;
    std::size_t newLine = 0;
    for (const EditStep step : steps) {
        switch (step) {
        case EditStep::match:
            collector.matched(oldLine, oldLines[oldLine], newLines[newLine]);
            ++oldLine;
            ++newLine;
            break;
        case EditStep::remove:
            collector.removed(oldLine, oldLines[oldLine]);
            ++oldLine;
            break;
        case EditStep::insert:
            collector.inserted(oldLine, newLines[newLine]);
            ++newLine;
            break;
        }
    }
    collector.finish();
    return changes;
}

std::optional<std::string> TreeTextChanges::apply(std::string_view before, const std::vector<TreeTextChange>& changes) {
    const std::vector<std::string_view> oldLines = lines(before);
    std::vector<std::string> result;
    result.reserve(oldLines.size());
    std::size_t cursor = 0;
    for (const TreeTextChange& change : changes) {
        if (change.line < cursor || change.line > oldLines.size()) return std::nullopt;
        for (; cursor < change.line; ++cursor) result.emplace_back(oldLines[cursor]);
        if (change.isRenumbering()) {
            if (!change.removed.empty() || !change.added.empty()) return std::nullopt;
            if (change.renumberedCount > oldLines.size() - cursor) return std::nullopt;
            for (std::size_t end = cursor + change.renumberedCount; cursor < end; ++cursor) {
                std::string line(oldLines[cursor]);
                if (const std::optional<ElementNumber> number = elementNumber(line)) {
                    constexpr std::int64_t largest = 999'999'999'999;
                    if (change.renumberedBy > largest || change.renumberedBy < -largest) return std::nullopt;
                    const std::int64_t shifted = number->value + change.renumberedBy;
                    if (shifted < 0 || shifted > largest) return std::nullopt;
                    line.replace(number->offset, number->length, std::to_string(shifted));
                }
                result.push_back(std::move(line));
            }
            continue;
        }
        if (change.removed.size() > oldLines.size() - cursor) return std::nullopt;
        for (const std::string& removed : change.removed) {
            if (oldLines[cursor] != removed) return std::nullopt;
            ++cursor;
        }
        result.insert(result.end(), change.added.begin(), change.added.end());
    }
    for (; cursor < oldLines.size(); ++cursor) result.emplace_back(oldLines[cursor]);

    std::string text;
    std::size_t size = result.size();
    for (const std::string& line : result) size += line.size();
    text.reserve(size);
    for (std::size_t i = 0; i < result.size(); ++i) {
        if (i > 0) text += '\n';
        text += result[i];
    }
    return text;
}

std::size_t TreeTextChanges::weight(const std::vector<TreeTextChange>& changes) {
    // A step's position and kind, and each line's marker and quoting.
    constexpr std::size_t perStep = 24;
    constexpr std::size_t perLine = 4;
    std::size_t total = 0;
    for (const TreeTextChange& change : changes) {
        total += perStep;
        for (const std::string& line : change.removed) total += line.size() + perLine;
        for (const std::string& line : change.added) total += line.size() + perLine;
    }
    return total;
}

bool TreeTextChanges::worthSending(const std::vector<TreeTextChange>& changes, std::string_view after) {
    std::size_t added = 0;
    for (const TreeTextChange& change : changes) added += change.added.size();
    return weight(changes) < after.size() && added * 2 <= lines(after).size();
}

} // namespace quillonix::core
