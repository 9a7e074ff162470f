#include "QuillonixComputerUseMacOSCore/SnapshotRenderingText.h"

#include "QuillonixComputerUseMacOSCore/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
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

// Creating a character break iterator loads rule data, and an iterator holds
// the text it walks: one per thread is cheap and needs no lock.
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
    // Role names, role descriptions and action names are nearly always ASCII,
    // and the line rules lowercase several of them per element.
    if (!isSimpleAscii(text)) {
        return UnicodeText::lowercased(text);
    }
    std::string result(text);
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return result;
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
