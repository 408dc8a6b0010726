#pragma once
// A cheap exact pre-check before a pattern runs over a whole text: most
// texts cannot hold its match at all, and a few searches for fixed words
// cost far less than the pattern's scan.

#include <initializer_list>
#include <string_view>

namespace railvane {

// False only when no part of `text` reads as one of the words of
// `steps[0]`, then one of `steps[1]`, and so on, with any white space
// between them (or none). Bytes outside ASCII count as white space, so a
// pattern whose words are separated by Unicode \s or \s* can match only
// where this holds.
bool may_hold_sequence(
    std::string_view text,
    std::initializer_list<std::initializer_list<std::string_view>> steps);

}  // namespace railvane
