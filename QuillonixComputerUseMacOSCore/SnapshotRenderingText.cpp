#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace quillonix::core {
namespace {

// Every byte below 0x80 is a character of its own, except that CR LF forms a
// single grapheme cluster; texts without CR can skip the break iterator.
bool isSimpleAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80 || c == '\r') {
            return false;
        }
    }
    return true;
}

const UCaseMap* rootCaseMap() {
    static const UCaseMap* map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* created = ucasemap_open("", U_FOLD_CASE_DEFAULT, &status);
        return U_SUCCESS(status) ? created : nullptr;
    }();
    return map;
}

// Creating a character break iterator loads rule data; one per thread is
// enough because the snapshot rules are called on a single thread at a time.
icu::BreakIterator* characterBreakIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) {
            created.reset();
        }
        return created;
    }();
    return iterator.get();
}

// Byte offsets of the ends of the first `limit` grapheme clusters, in order.
std::vector<std::size_t> clusterEnds(std::string_view text, std::size_t limit) {
    std::vector<std::size_t> ends;
    if (isSimpleAscii(text)) {
        for (std::size_t i = 1; i <= text.size() && ends.size() < limit; ++i) {
            ends.push_back(i);
        }
        return ends;
    }
    icu::BreakIterator* iterator = characterBreakIterator();
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (iterator != nullptr && U_SUCCESS(status)) {
        iterator->setText(utext, status);
    }
    if (iterator == nullptr || U_FAILURE(status)) {
        utext_close(utext);
        // Without break rules, code points are the closest approximation.
        int32_t offset = 0;
        const int32_t length = static_cast<int32_t>(text.size());
        while (offset < length && ends.size() < limit) {
            UChar32 c;
            U8_NEXT(text.data(), offset, length, c);
            (void)c;
            ends.push_back(static_cast<std::size_t>(offset));
        }
        return ends;
    }
    while (ends.size() < limit) {
        int32_t next = iterator->next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        ends.push_back(static_cast<std::size_t>(next));
    }
    utext_close(utext);
    return ends;
}

} // namespace

std::string SnapshotRenderingText::lowercased(std::string_view text) {
    if (isSimpleAscii(text)) {
        std::string result(text);
        for (char& c : result) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return result;
    }
    const UCaseMap* map = rootCaseMap();
    if (map == nullptr) {
        return std::string(text);
    }
    // Full mappings can grow the text (U+0130 becomes two code points).
    std::string result(text.size() + 16, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = ucasemap_utf8ToLower(map, result.data(), static_cast<int32_t>(result.size()),
                                              text.data(), static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (U_FAILURE(status)) {
            return std::string(text);
        }
        result.resize(static_cast<std::size_t>(length));
        return result;
    }
    return std::string(text);
}

std::string SnapshotRenderingText::trimmed(std::string_view text) {
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(text.data(), next, length, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(text.data(), start, previous, c);
        if (c < 0 || !u_isUWhiteSpace(c)) {
            break;
        }
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::size_t SnapshotRenderingText::characterCount(std::string_view text) {
    if (isSimpleAscii(text)) {
        return text.size();
    }
    return clusterEnds(text, text.size()).size();
}

std::vector<std::string_view> SnapshotRenderingText::characters(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (std::size_t end : clusterEnds(text, text.size())) {
        result.push_back(text.substr(start, end - start));
        start = end;
    }
    return result;
}

std::string SnapshotRenderingText::prefixCharacters(std::string_view text, std::size_t count) {
    // A cluster takes at least one byte, so a short text needs no walk.
    if (text.size() <= count) {
        return std::string(text);
    }
    if (count == 0) {
        return std::string();
    }
    std::vector<std::size_t> ends = clusterEnds(text, count);
    return std::string(text.substr(0, ends.empty() ? 0 : ends.back()));
}

bool SnapshotRenderingText::isUppercase(char32_t codePoint) {
    return u_isUUppercase(static_cast<UChar32>(codePoint));
}

} // namespace quillonix::core
