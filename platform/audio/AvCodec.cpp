// Run-time loading of libavcodec and libavutil.
#include "audio/AvCodec.h"

#include <dlfcn.h>

#include <cstdio>
#include <new>

namespace {

// The function type is deduced from the field being filled, so the headers alone vouch for the
// signature. A missing symbol gives false, which stops the && chain of the caller.
template <typename T>
bool Bind(void* library, const char* name, T& out)
{
    out = reinterpret_cast<T>(dlsym(library, name));
    return out != nullptr;
}

}  // namespace

// Fills a table on the stack and copies it to the heap only once every function is bound, so a
// caller never gets a partly filled one.
const AVCODEC_Functions* AVCODEC_Open(const char* avutil, const char* avcodec)
{
    void* util = dlopen(avutil, RTLD_NOW | RTLD_LOCAL);
    // Not tried when libavutil failed, so dlerror below still tells of the first failure.
    void* codec = util ? dlopen(avcodec, RTLD_NOW | RTLD_LOCAL) : nullptr;
    AVCODEC_Functions f;
    bool ok = codec && Bind(codec, "avcodec_find_decoder", f.findDecoder) &&
              Bind(codec, "avcodec_find_encoder", f.findEncoder) &&
              Bind(codec, "avcodec_alloc_context3", f.allocContext) &&
              Bind(codec, "avcodec_free_context", f.freeContext) && Bind(codec, "avcodec_open2", f.open) &&
              Bind(codec, "avcodec_send_packet", f.sendPacket) &&
              Bind(codec, "avcodec_receive_frame", f.receiveFrame) &&
              Bind(codec, "avcodec_send_frame", f.sendFrame) &&
              Bind(codec, "avcodec_receive_packet", f.receivePacket) &&
              Bind(codec, "av_packet_alloc", f.packetAlloc) && Bind(codec, "av_packet_free", f.packetFree) &&
              Bind(codec, "av_packet_unref", f.packetUnref) && Bind(util, "av_frame_alloc", f.frameAlloc) &&
              Bind(util, "av_frame_free", f.frameFree) && Bind(util, "av_frame_unref", f.frameUnref) &&
              Bind(util, "av_frame_get_buffer", f.frameGetBuffer) && Bind(util, "av_mallocz", f.mallocz) &&
              Bind(util, "av_channel_layout_default", f.layoutDefault) &&
              Bind(util, "av_channel_layout_copy", f.layoutCopy);
    decltype(&av_log_set_level) setLogLevel = nullptr;
    ok = ok && Bind(util, "av_log_set_level", setLogLevel);
    AVCODEC_Functions* functions = ok ? new (std::nothrow) AVCODEC_Functions(f) : nullptr;
    if (!functions) {
        // Read before the dlclose calls, which could replace the message. It is null when all
        // functions were bound and only the allocation failed.
        const char* why = dlerror();
        fprintf(stderr, "xWMA sounds cannot be decoded: %s\n", why ? why : "out of memory");
        if (codec) {
            dlclose(codec);
        }
        if (util) {
            dlclose(util);
        }
        return nullptr;
    }
    // The libraries' messages would go to standard error; the results say what went wrong.
    setLogLevel(AV_LOG_QUIET);
    // Both libraries stay open on success, since the table points into them.
    return functions;
}

const AVCODEC_Functions* AVCODEC_Get()
{
    // A local static is initialised once, even with several threads calling. A failure is kept
    // too, so there is no second attempt and no second warning.
    static const AVCODEC_Functions* const functions =
        AVCODEC_Open("libavutil.so." AV_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                     "libavcodec.so." AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR));
    return functions;
}
