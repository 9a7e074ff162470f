#include "QuillonixComputerUseMacOSCore/ToolArgumentWords.h"

#include <algorithm>
#include <cctype>

namespace quillonix::core {
namespace {

std::string folded(std::string_view name) {
    std::string kept;
    for (const char c : name) {
        if (c == '_' || c == '-') continue;
        kept.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return kept;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

} // namespace

std::optional<std::string> ToolArgumentWords::nearestName(std::string_view unknown,
                                                          const std::vector<std::string>& known) {
    // A name of thousands of characters is nobody's typing mistake.
    if (unknown.empty() || unknown.size() > 200) return std::nullopt;
    const std::string wanted = folded(unknown);
    std::optional<std::string> best;
    std::size_t bestDistance = std::max<std::size_t>(2, wanted.size() / 3) + 1;
    for (const std::string& name : known) {
        const std::size_t distance = editDistance(wanted, folded(name));
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}

std::string ToolArgumentWords::inToolWords(std::string_view message, const std::vector<std::string>& tools) {
    std::string out;
    out.reserve(message.size());
    std::size_t at = 0;
    while (at < message.size()) {
        const bool wordStart = at == 0 || !isWordCharacter(message[at - 1]);
        if (wordStart && message.substr(at, 2) == "--" && at + 2 < message.size() &&
            std::islower(static_cast<unsigned char>(message[at + 2]))) {
            // An option: its words joined in camel case.
            std::size_t end = at + 2;
            bool upper = false;
            while (end < message.size() && (std::isalnum(static_cast<unsigned char>(message[end])) ||
                                             (message[end] == '-' && end + 1 < message.size() &&
                                              std::isalnum(static_cast<unsigned char>(message[end + 1]))))) {
                if (message[end] == '-') {
                    upper = true;
                } else {
                    out.push_back(upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(message[end])))
                                        : message[end]);
                    upper = false;
                }
                ++end;
            }
            at = end;
            continue;
        }
        if (wordStart && std::isalpha(static_cast<unsigned char>(message[at]))) {
            std::size_t end = at;
            while (end < message.size() && isWordCharacter(message[end])) ++end;
            std::string word(message.substr(at, end - at));
            std::string snake = word;
            std::replace(snake.begin(), snake.end(), '-', '_');
            const bool isTool = word.find('-') != std::string::npos &&
                                std::find(tools.begin(), tools.end(), snake) != tools.end();
            out += isTool ? snake : word;
            at = end;
            continue;
        }
        out.push_back(message[at]);
        ++at;
    }
    return out;
}

} // namespace quillonix::core
