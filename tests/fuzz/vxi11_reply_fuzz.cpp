// What an instrument sends Pulsewalk: the bytes of its reply stream, taken
// record by record as the VXI-11 client takes them, each decoded as every
// reply the client asks for. Nothing may crash, read past a record, or take a
// record larger than the limit.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "rpcclient.h"
#include "vxi11.h"

namespace {

template <typename Result>
void decode(const std::vector<char>& record, uint32_t xid, xdrproc_t proc)
{
    Result out{};
    bool stray = false;
    const RpcResult r = DecodeReply(record, xid, proc, &out, stray);
    if (r == RpcResult::Ok && (stray || record.size() < 28))
        std::abort(); // an answer needs the whole header and a result
    if (stray && r == RpcResult::Ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t pos = 0;
    auto receive = [&](char* into, size_t most) -> long {
        // Pieces of 1 to 7 bytes, as a trickling peer sends them.
        const size_t n = std::min({most, size - pos, static_cast<size_t>(1 + pos % 7)});
        std::memcpy(into, data + pos, n);
        pos += n;
        return static_cast<long>(n);
    };
    std::vector<char> record;
    for (int i = 0; i < 16; ++i) {
        const RecordRead read = ReadRecord(receive, record, 4096);
        if (read != RecordRead::Ok)
            break;
        if (record.size() > 4096)
            std::abort();
        // The reply's own xid, so that the rest of it is looked at, and another.
        uint32_t xid = 0;
        if (record.size() >= 4) {
            std::memcpy(&xid, record.data(), 4);
            xid = ntohl(xid);
        }
        for (uint32_t call : {xid, xid + 1}) {
            decode<Create_LinkResp>(record, call, reinterpret_cast<xdrproc_t>(xdr_Create_LinkResp));
            decode<Device_WriteResp>(record, call, reinterpret_cast<xdrproc_t>(xdr_Device_WriteResp));
            decode<Device_Error>(record, call, reinterpret_cast<xdrproc_t>(xdr_Device_Error));
            decode<u_long>(record, call, reinterpret_cast<xdrproc_t>(xdr_u_long));
        }
    }
    return 0;
}
