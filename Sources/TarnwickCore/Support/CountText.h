// CountText: a count with its noun, as every text of the product writes one.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace tarnwick {

// `count` in plain digits, a space and `noun`, with an "s" added for every
// count but exactly 1: "1 item", "0 items", "12 items".
template <std::integral Count>
[[nodiscard]] std::string countText(Count count, std::string_view noun) {
    std::string text = std::to_string(count);
    text.append(" ").append(noun);
    if (count != 1) text.push_back('s');
    return text;
}

}  // namespace tarnwick
