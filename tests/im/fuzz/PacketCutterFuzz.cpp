// Random bytes into the packet cutter: it must never crash or read out of bounds, and
// cutting the same bytes in pieces must give exactly what cutting them whole gives.
#include "im/PacketCutter.h"

#include <cstdlib>
#include <vector>

using velune::PacketCutter;
using velune::TcpProtocolHeader;

namespace {

struct Outcome {
    std::vector<std::string> bodies;
    std::vector<uint16_t> seqs;
    bool malformed = false;
};

Outcome cut(const uint8_t* data, size_t size, size_t step)
{
    Outcome out;
    PacketCutter cutter(64 * 1024);
    TcpProtocolHeader header;
    std::string body;
    for (size_t pos = 0; pos < size; pos += step) {
        const size_t n = std::min(step, size - pos);
        cutter.append(reinterpret_cast<const char*>(data + pos), n);
        for (;;) {
            const auto r = cutter.next(header, body);
            if (r == PacketCutter::Result::Packet) {
                out.bodies.push_back(body);
                out.seqs.push_back(header.reserved());
                continue;
            }
            out.malformed = r == PacketCutter::Result::Malformed;
            break;
        }
        if (out.malformed)
            break;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the piece size of the second pass.
    const size_t step = size_t(data[0] % 40) + 1;
    const Outcome whole = cut(data + 1, size - 1, size);
    const Outcome pieces = cut(data + 1, size - 1, step);
    if (whole.bodies != pieces.bodies || whole.seqs != pieces.seqs || whole.malformed != pieces.malformed)
        std::abort();
    return 0;
}
