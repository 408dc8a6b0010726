#pragma once
// YAML documents read into the JSON value model, event by event, with every
// budget counted as the events arrive: events, anchors, aliases, depth,
// nodes (those of alias copies included), scalar and comment bytes, merge
// keys and alias replays. Exactly one
// document; no tag-driven construction and no inclusion.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json_value.h"
#include "core/result.h"

namespace railvane {

struct YamlLimits {
  uint64_t events = 500000;
  uint64_t aliases = 2048;
  uint64_t anchors = 2048;
  uint32_t depth = 64;  // deepest level of a value; the top value has level 0
  uint64_t nodes = 200000;
  uint64_t scalar_bytes = 16777216;
  uint64_t comment_bytes = 4194304;
  uint64_t merge_keys = 1024;
  // What aliases expand to is bounded, not how often an anchor is named:
  // every node of every copy counts against `nodes`, and the events of all
  // copies together against `replayed_events`.
  uint64_t replayed_events = 200000;
  uint32_t replay_nesting = 32;
};

// Plain scalars follow the YAML 1.2 core schema (null, booleans, integers
// in decimal, octal "0o" and hexadecimal "0x", floats; ".inf" and ".nan"
// are refused as not finite); quoted and block scalars are texts. Mapping
// keys are their scalar text as written, so `200:` is the key "200". A plain
// "<<" key merges mappings. Errors are one line and end in
// " at line {} column {}".
Result<JsonValue, std::string> read_yaml_document(
    std::string_view text, const YamlLimits& limits = {});

}  // namespace railvane
