// xWMA buffers decoded to PCM through libavcodec (opened at the first decode, AvCodec.h): WMA 2 (WAVE_FORMAT_WMAUDIO2) and WMA Pro
// (WAVE_FORMAT_WMAUDIO3) packets of the format's block size, with the table of cumulative decoded
// byte counts, one entry per packet, that XAudio2 takes with them (XAUDIO2_BUFFER_WMA).
#pragma once

#include <cstdint>
#include <vector>

#include "audio/XAudio2.h"

// True for the two xWMA format tags.
bool XWMA_IsFormat(const WAVEFORMATEX* format);

// The PCM format the packets of an xWMA format decode to: 16-bit, same channels and rate.
WAVEFORMATEX XWMA_PcmFormat(const WAVEFORMATEX* format);

// Decodes a whole buffer of packets. The buffer must hold whole packets, the table one entry per
// packet, never decreasing, its last entry (the bytes the buffer plays) whole PCM frames within
// what the packets decode to; a packet the decoder refuses fails the buffer. On success pcm (when
// not null) holds exactly the table's last entry of 16-bit interleaved samples.
// S_OK; XAUDIO2_E_INVALID_CALL for a buffer or table that does not fit; XAUDIO2_E_NOT_SUPPORTED
// for a format the decoder cannot take or when libavcodec cannot be loaded;
// XAUDIO2_E_XMA_DECODER_ERROR for a broken packet.
HRESULT XWMA_Decode(const WAVEFORMATEX* format, const uint8_t* packets, uint32_t bytes, const uint32_t* table,
                    uint32_t count, std::vector<uint8_t>* pcm);
