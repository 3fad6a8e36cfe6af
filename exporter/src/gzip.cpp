#include "gzip.h"

#include <zlib.h>

#include <climits>

namespace corvane::exporter {

namespace {

// 15 bits of window, plus 16: a gzip header and trailer rather than zlib's.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemoryLevel = 8;

// A deflate stream, ended on every way out.
class Deflater {
  public:
    Deflater() {
        ok_ = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits,
                           kMemoryLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    ~Deflater() {
        if (ok_)
            deflateEnd(&stream_);
    }
    bool ok() const { return ok_; }
    z_stream& stream() { return stream_; }

  private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

std::optional<std::string> Gzip(std::string_view text) {
    if (text.size() > UINT_MAX)
        return std::nullopt;  // more than one call of zlib takes; no scrape is that large
    Deflater deflater;
    if (!deflater.ok())
        return std::nullopt;
    z_stream& stream = deflater.stream();
    const uLong bound = deflateBound(&stream, static_cast<uLong>(text.size()));
    if (bound > UINT_MAX)
        return std::nullopt;
    std::string out(bound, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        return std::nullopt;
    out.resize(stream.total_out);
    return out;
}

}  // namespace corvane::exporter
