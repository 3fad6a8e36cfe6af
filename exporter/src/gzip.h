// gzip (RFC 1952) of an answer's body, through zlib, for clients that accept it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::exporter {

// The whole text compressed into one gzip member; nothing when zlib fails (out of memory), in
// which case the answer goes uncompressed.
std::optional<std::string> Gzip(std::string_view text);

}  // namespace corvane::exporter
