/*
 * Trims, lowercases and compares UTF-8 text through ICU. trimmed walks the original bytes, while
 * lowercasing and case folding go through a UTF-16 copy made by fromUTF8. Ordering uses a collator
 * kept per thread and falls back to case folding when none can be opened. Lengths are narrowed to
 * 32 bits, so a text must stay below 2 GiB.
 */
#include "QuillonixComputerUseMacOSCore/UnicodeText.h"

#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <memory>
#include <mutex>

namespace quillonix::core {

namespace {

bool isWhitespaceOrNewline(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
}

// Ill-formed bytes turn into U+FFFD here, so lowercasing does not hand them back unchanged.
icu::UnicodeString fromUTF8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUTF8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

std::string UnicodeText::trimmed(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // An ill-formed sequence gives a negative c and ends the trimming, so such bytes are kept.
        // start moves only once the code point has proved to be white space.
        if (c < 0 || !isWhitespaceOrNewline(c)) break;
        start = next;
    }
    int32_t end = length;
    // Stopping at start keeps the ends from crossing: for three spaces start is already 3, and the
    // result is empty.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !isWhitespaceOrNewline(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

std::string UnicodeText::lowercased(std::string_view text) {
    icu::UnicodeString value = fromUTF8(text);
    // The root locale makes "I" become "i" even where the system language is Turkish.
    value.toLower(icu::Locale::getRoot());
    return toUTF8(value);
}

bool UnicodeText::caseInsensitiveEquals(std::string_view a, std::string_view b) {
    // Full folding can match texts of different length, such as "Straße" and "STRASSE".
    return fromUTF8(a).caseCompare(fromUTF8(b), U_FOLD_CASE_DEFAULT) == 0;
}

int UnicodeText::localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    // Collators are expensive to open and not safe to share while their
    // settings change, so one is opened per thread.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        // Without a configured locale ICU reports en_US_POSIX, whose collation
        // orders every capital before every small letter; a person expects the
        // root order then.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> created(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status)) {
            // ICU calls do nothing when handed a failed status, so it is cleared before the second
            // attempt.
            status = U_ZERO_ERROR;
            created.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        // Secondary strength ignores case but still tells accents apart: "a" equals "A" but not
        // "á".
        if (created) created->setStrength(icu::Collator::SECONDARY);
        return created;
    }();
    if (!collator) {
        const int folded = fromUTF8(a).caseCompare(fromUTF8(b), U_FOLD_CASE_DEFAULT);
        return folded < 0 ? -1 : folded > 0 ? 1 : 0;
    }
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult result = collator->compareUTF8(
        icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
        icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    // A failed comparison answers 0, just like texts that differ only in case.
    if (U_FAILURE(status)) return 0;
    return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
}

} // namespace quillonix::core
