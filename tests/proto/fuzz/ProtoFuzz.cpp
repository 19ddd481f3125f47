// libFuzzer target: every input is parsed as every message of the protocol. The first
// byte picks one message for the deep checks (kept to one so the fuzzer stays fast):
// whatever parses, completely or not, must survive the description, the dictionary form
// and a round trip through the canonical encoding unchanged.
#include "proto/PbMessage.h"
#include "proto/base_define.pb.h"
#include "proto/buddy.pb.h"
#include "proto/group.pb.h"
#include "proto/internal.pb.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "proto/other.pb.h"
#include "proto/switch_service.pb.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace gp = google::protobuf;
using namespace velune::pb;

namespace {

const std::vector<const gp::Message*>& prototypes()
{
    // A static local is filled on the first call only, so later inputs reuse the same list. The
    // pointers are borrowed: the generated factory owns the prototypes.
    static const std::vector<const gp::Message*> all = [] {
        std::vector<const gp::Message*> out;
        // Each type here only leads to the descriptor of the .proto file that declares it. A
        // message added to one of those files is covered without a change here; a new .proto file
        // needs an entry.
        const gp::FileDescriptor* files[] = {
            UserInfo::descriptor()->file(),      IMLoginReq::descriptor()->file(),
            IMSyncAuthInfoReq::descriptor()->file(), IMP2PCmdMsg::descriptor()->file(),
            IMHeartBeat::descriptor()->file(),   IMMsgData::descriptor()->file(),
            IMUsersStatReq::descriptor()->file(), IMGroupCreateReq::descriptor()->file(),
        };
        // Only top-level messages are counted, so nested ones are exercised through the messages
        // that contain them.
        for (const gp::FileDescriptor* file : files)
            for (int i = 0; i < file->message_type_count(); ++i)
                out.push_back(gp::MessageFactory::generated_factory()->GetPrototype(file->message_type(i)));
        return out;
    }();
    return all;
}

// Aborting turns a broken rule into a crash, which is how libFuzzer notices and keeps the input.
[[noreturn]] void fail(const gp::Message& message, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", message.GetDescriptor()->name().c_str(), what);
    std::abort();
}

void checkDeeply(const gp::Message& prototype, QByteArrayView bytes)
{
    std::unique_ptr<gp::Message> message(prototype.New());
    const PbError error = parseInto(*message, bytes);
    // Any other error goes on to the checks, because a message that parsed incompletely must
    // survive them too.
    if (error == PbError::InvalidProtocolBuffer)
        return;
    (void)description(*message);
    (void)dictionary(*message);
    // Encoding must yield a value exactly when the parse reported no error.
    if ((error == PbError::None) != encode(*message).has_value())
        fail(*message, "encode disagrees with the parse about completeness");
    // The partial encoder is needed because the message may be incomplete at this point.
    const QByteArray canonical = encodePartial(*message);
    std::unique_ptr<gp::Message> back(prototype.New());
    if (!mergeFromBytes(*back, canonical))
        fail(*message, "canonical bytes do not parse");
    // The hash is compared as well, since equal messages with different hashes would break hashed
    // containers.
    if (!messagesEqual(*message, *back) || messageHash(*message) != messageHash(*back))
        fail(*message, "round trip changed the message");
    // The comparison is with the first encoding and not with the input, which may hold the same
    // fields in a non-canonical form.
    if (encodePartial(*back) != canonical)
        fail(*message, "canonical encoding is not stable");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a first byte there is nothing to pick a message with, and size - 1 would wrap around
    // to a huge length.
    if (size == 0)
        return 0;
    const auto& all = prototypes();
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    for (const gp::Message* prototype : all) {
        std::unique_ptr<gp::Message> message(prototype->New());
        (void)parseInto(*message, bytes);
    }
    // The remainder keeps the index in range: with 100 messages, a first byte of 205 would pick
    // index 5.
    checkDeeply(*all[data[0] % all.size()], bytes);
    return 0;
}
