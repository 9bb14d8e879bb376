// JSON text for pnmhost's --json output: one object per line.
#ifndef PNMHOST_JSON_H
#define PNMHOST_JSON_H

#include <cstdint>
#include <string>
#include <string_view>

namespace pnmhost {

// text as a JSON string, quotes included. Quotes, backslashes and control characters are
// escaped; bytes that are not UTF-8 (file names need not be) each become U+FFFD, as many as a
// UTF-8 decoder that replaces the maximal invalid parts would give.
std::string jsonString(std::string_view text);

// {"key": value, ...} built a member at a time, in the order added.
class JsonObject {
public:
    JsonObject &add(std::string_view key, std::string_view value);
    JsonObject &add(std::string_view key, int64_t value);
    JsonObject &addNull(std::string_view key);
    std::string text() const { return "{" + members_ + "}"; }

private:
    JsonObject &addRaw(std::string_view key, const std::string &value);
    std::string members_;
};

}  // namespace pnmhost

#endif
