/*
 * Keeps the process's shared engine and the factory that makes it in function-local statics, each
 * built on first use.
 */
#include "meetings/rtc/RtcEngine.h"

namespace velune::rtc {

namespace {
RtcEngineFactory& factory()
{
    static RtcEngineFactory f;
    return f;
}
std::shared_ptr<RtcEngine>& shared()
{
    static std::shared_ptr<RtcEngine> engine;
    return engine;
}
} // namespace

std::shared_ptr<RtcEngine> RtcEngines::sharedInstance()
{
    // Without a factory this returns null, and a later call tries again.
    if (!shared() && factory())
        shared() = factory()();
    return shared();
}

void RtcEngines::destroySharedInstance() { shared().reset(); }

bool RtcEngines::hasSharedInstance() { return bool(shared()); }

void RtcEngines::setFactory(RtcEngineFactory f)
{
    factory() = std::move(f);
    // Makes the next sharedInstance() use the new factory; holders of the old engine keep it
    // alive.
    shared().reset();
}

bool RtcEngines::hasFactory() { return bool(factory()); }

} // namespace velune::rtc
