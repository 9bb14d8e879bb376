// The last component of a temporary file's name beside its destination: a dot, the destination's
// own last component cut short, a dot and a random part. It is never longer than the
// destination's (save for a destination shorter than the random part and its dots), so that a
// folder that takes the destination's name takes the temporary one too.
#ifndef PNMHOST_TEMPORARY_NAME_H
#define PNMHOST_TEMPORARY_NAME_H

#include <random>
#include <string>

namespace pnmhost {

inline constexpr size_t kRandomPart = 6;

// A code unit that continues a character: the cut keeps whole characters.
inline bool continuesCharacter(char unit) {
    return (static_cast<unsigned char>(unit) & 0xc0) == 0x80;
}
inline bool continuesCharacter(wchar_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

template <typename Char>
std::basic_string<Char> temporaryLeaf(const std::basic_string<Char> &leaf) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::uniform_int_distribution<size_t> pick(0, sizeof kLetters - 2);
    const size_t fixed = kRandomPart + 2;
    size_t kept = leaf.size() > fixed ? leaf.size() - fixed : 0;
    while (kept > 0 && continuesCharacter(leaf[kept])) --kept;
    std::basic_string<Char> name(1, Char('.'));
    name.append(leaf, 0, kept).push_back(Char('.'));
    for (size_t i = 0; i < kRandomPart; ++i) name.push_back(Char(kLetters[pick(random)]));
    return name;
}

}  // namespace pnmhost

#endif
