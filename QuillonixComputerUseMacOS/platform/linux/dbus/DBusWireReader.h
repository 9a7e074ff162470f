#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quillonix::platform::linux_desktop {

// Reads D-Bus's encoding front to back, checking every length against the
// end. Alignment counts from the start of what it reads, which must lie at a
// multiple of 8 in its message (a message's start, a body's start). Once a
// read fails, every later one fails too.
class DBusWireReader {
public:
    DBusWireReader(std::string_view data, bool littleEndian) : data_(data), littleEndian_(littleEndian) {}

    bool failed() const { return failed_; }
    std::size_t offset() const { return offset_; }

    void align(std::size_t boundary) {
        const std::size_t padded = (offset_ + boundary - 1) / boundary * boundary;
        if (padded > data_.size()) return fail();
        // Padding must be zeros.
        for (std::size_t at = offset_; at < padded; ++at) {
            if (data_[at] != '\0') return fail();
        }
        offset_ = padded;
    }

    std::uint32_t u32() {
        align(4);
        if (failed_ || data_.size() - offset_ < 4) {
            fail();
            return 0;
        }
        unsigned char bytes[4];
        std::memcpy(bytes, data_.data() + offset_, 4);
        offset_ += 4;
        return littleEndian_ ? (std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
                                std::uint32_t(bytes[3]) << 24)
                             : (std::uint32_t(bytes[3]) | std::uint32_t(bytes[2]) << 8 | std::uint32_t(bytes[1]) << 16 |
                                std::uint32_t(bytes[0]) << 24);
    }

    std::int32_t i32() { return static_cast<std::int32_t>(u32()); }

    std::uint8_t byte() {
        if (failed_ || offset_ >= data_.size()) {
            fail();
            return 0;
        }
        return static_cast<std::uint8_t>(data_[offset_++]);
    }

    // A signature: a one-byte length, the bytes, a terminating zero.
    std::string_view signature() { return counted(byte()); }

    // A string or an object path: length, bytes, a terminating zero.
    std::string_view text() { return counted(u32()); }

    // An array's byte length and where its elements end; the elements
    // begin at the next multiple of `elementAlignment`.
    std::size_t arrayEnd(std::size_t elementAlignment) {
        const std::uint32_t length = u32();
        align(elementAlignment);
        if (failed_ || data_.size() - offset_ < length) {
            fail();
            return offset_;
        }
        return offset_ + length;
    }

    // Past the end of an array whose elements overran it.
    bool overran(std::size_t end) {
        if (offset_ > end) fail();
        return failed_;
    }

private:
    void fail() { failed_ = true; }

    // Bytes of a length read before them, and a terminating zero; UTF-8.
    std::string_view counted(std::size_t length) {
        if (failed_ || data_.size() - offset_ <= length || data_[offset_ + length] != '\0') {
            fail();
            return {};
        }
        const std::string_view value = data_.substr(offset_, length);
        if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
            fail();
            return {};
        }
        offset_ += length + 1;
        return value;
    }

    std::string_view data_;
    bool littleEndian_;
    std::size_t offset_ = 0;
    bool failed_ = false;
};

} // namespace quillonix::platform::linux_desktop
