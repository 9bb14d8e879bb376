#include "tools/pnmhost/cli/json.h"

#include <cstdio>

namespace pnmhost {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct Lead {
    size_t length;  // bytes of the sequence it starts; 0 for a byte that starts none
    uint8_t low;    // the range of the second byte, which rules out overlong forms,
    uint8_t high;   // surrogates and code points past U+10FFFF
};

Lead leadOf(uint8_t byte) {
    if (byte < 0x80) return {1, 0, 0};
    if (byte >= 0xC2 && byte <= 0xDF) return {2, 0x80, 0xBF};
    if (byte == 0xE0) return {3, 0xA0, 0xBF};
    if (byte == 0xED) return {3, 0x80, 0x9F};
    if (byte >= 0xE1 && byte <= 0xEF) return {3, 0x80, 0xBF};
    if (byte == 0xF0) return {4, 0x90, 0xBF};
    if (byte >= 0xF1 && byte <= 0xF3) return {4, 0x80, 0xBF};
    if (byte == 0xF4) return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

// Bytes from at that belong to the sequence its lead byte starts: all of them for a whole
// sequence, else the invalid part that one replacement character stands for.
size_t sequenceAt(std::string_view text, size_t at, bool &whole) {
    const Lead lead = leadOf(static_cast<uint8_t>(text[at]));
    size_t taken = 1;
    while (taken < lead.length && at + taken < text.size()) {
        const auto byte = static_cast<uint8_t>(text[at + taken]);
        const uint8_t low = taken == 1 ? lead.low : 0x80;
        const uint8_t high = taken == 1 ? lead.high : 0xBF;
        if (byte < low || byte > high) break;
        ++taken;
    }
    whole = lead.length != 0 && taken == lead.length;
    return taken;
}

void appendAscii(std::string &out, char c) {
    switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default: break;
    }
    // The other control characters, and DEL, which terminals act on too.
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
        return;
    }
    out += c;
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        bool whole = false;
        const size_t length = sequenceAt(text, at, whole);
        if (!whole) {
            out += kReplacement;
        } else if (length == 1) {
            appendAscii(out, text[at]);
        } else {
            out += text.substr(at, length);
        }
        at += length;
    }
    return out + "\"";
}

JsonObject &JsonObject::add(std::string_view key, std::string_view value) {
    return addRaw(key, jsonString(value));
}

JsonObject &JsonObject::add(std::string_view key, int64_t value) {
    return addRaw(key, std::to_string(value));
}

JsonObject &JsonObject::addNull(std::string_view key) { return addRaw(key, "null"); }

JsonObject &JsonObject::addRaw(std::string_view key, const std::string &value) {
    if (!members_.empty()) members_ += ", ";
    members_ += jsonString(key) + ": " + value;
    return *this;
}

}  // namespace pnmhost
