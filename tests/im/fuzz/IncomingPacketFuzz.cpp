// libFuzzer target for what a server sends: the bytes of one link, cut into packets in pieces
// of any size, each packet's header routed to the message its push reads (as the client's
// pushes register them), the body parsed, and the JSON bodies the extended commands and peer
// commands carry read. Nothing may crash or read out of bounds; a stream that cannot be cut
// ends the link as the client does.
#include "im/PacketCutter.h"
#include "proto/PbMessage.h"
#include "proto/buddy.pb.h"
#include "proto/group.pb.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "proto/switch_service.pb.h"

#include <QJsonDocument>

#include <cstdint>
#include <memory>
#include <string>

namespace gp = google::protobuf;
using namespace velune;

namespace {

struct Route {
    uint16_t service;
    uint16_t command;
    const gp::Message* prototype;
    bool jsonBody; // the text field the reading parses as JSON
};

const Route* routeOf(uint16_t service, uint16_t command)
{
    static const Route routes[] = {
        {1, 263, &pb::IMKickUser::default_instance(), false},
        {2, 515, &pb::IMUserStatNotify::default_instance(), false},
        {3, 769, &pb::IMMsgData::default_instance(), false},
        {3, 772, &pb::IMMsgDataReadNotify::default_instance(), false},
        {3, 783, &pb::IMMsgExtendCommand::default_instance(), true},
        {3, 784, &pb::IMMsgExtendCommand::default_instance(), true},
        {4, 1034, &pb::IMGroupShieldRsp::default_instance(), false},
        {4, 1035, &pb::IMGroupChangeMemberNotify::default_instance(), false},
        {6, 1537, &pb::IMP2PCmdMsg::default_instance(), true},
    };
    for (const Route& r : routes)
        if (r.service == service && r.command == command)
            return &r;
    return nullptr; // an unknown push: the scheduler drops it
}

void readBody(const Route& route, const std::string& body)
{
    std::unique_ptr<gp::Message> message(route.prototype->New());
    if (pb::parseInto(*message, QByteArrayView(body.data(), qsizetype(body.size()))) != pb::PbError::None)
        return; // dropped with a log line
    (void)pb::dictionary(*message);
    if (!route.jsonBody)
        return;
    std::string text;
    if (auto* cmd = dynamic_cast<pb::IMMsgExtendCommand*>(message.get()))
        text = cmd->cmdbody();
    else if (auto* p2p = dynamic_cast<pb::IMP2PCmdMsg*>(message.get()))
        text = p2p->cmdmsgdata();
    (void)QJsonDocument::fromJson(QByteArray::fromStdString(text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks how the link delivers the bytes: in pieces of 1 to 64 bytes.
    const size_t step = size_t(data[0] % 64) + 1;
    PacketCutter cutter(1024 * 1024);
    TcpProtocolHeader header;
    std::string body;
    for (size_t pos = 1; pos < size; pos += step) {
        cutter.append(reinterpret_cast<const char*>(data + pos), std::min(step, size - pos));
        for (;;) {
            const auto result = cutter.next(header, body);
            if (result == PacketCutter::Result::Malformed)
                return 0; // the client closes the link and logs in again
            if (result != PacketCutter::Result::Packet)
                break;
            if (const Route* route = routeOf(header.serviceId(), header.commandId()))
                readBody(*route, body);
        }
    }
    return 0;
}
