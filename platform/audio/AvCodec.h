// libavcodec and libavutil, opened at run time when the first xWMA sound is decoded, so that no
// program carries them from its start: the few functions the xWMA decoder and the tests' xWMA
// writer call. The headers give the types and constants; the library names follow their major
// versions.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

struct AVCODEC_Functions {
    decltype(&avcodec_find_decoder) findDecoder;
    decltype(&avcodec_find_encoder) findEncoder;
    decltype(&avcodec_alloc_context3) allocContext;
    decltype(&avcodec_free_context) freeContext;
    decltype(&avcodec_open2) open;
    decltype(&avcodec_send_packet) sendPacket;
    decltype(&avcodec_receive_frame) receiveFrame;
    decltype(&avcodec_send_frame) sendFrame;
    decltype(&avcodec_receive_packet) receivePacket;
    decltype(&av_packet_alloc) packetAlloc;
    decltype(&av_packet_free) packetFree;
    decltype(&av_packet_unref) packetUnref;
    decltype(&av_frame_alloc) frameAlloc;
    decltype(&av_frame_free) frameFree;
    decltype(&av_frame_unref) frameUnref;
    decltype(&av_frame_get_buffer) frameGetBuffer;
    decltype(&av_mallocz) mallocz;
    decltype(&av_channel_layout_default) layoutDefault;
    decltype(&av_channel_layout_copy) layoutCopy;
};

// The system's libavutil and libavcodec, opened once (they stay loaded); null when either or a
// function is missing, which one warning line on standard error says.
const AVCODEC_Functions* AVCODEC_Get();

// Opens the libraries of these names and binds the functions; null, with the warning line, when
// it cannot.
const AVCODEC_Functions* AVCODEC_Open(const char* avutil, const char* avcodec);
