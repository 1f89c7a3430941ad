// The libavcodec functions the program calls.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include "lazy_library.hpp"

// Gives the program its own C functions under libavcodec's names, so a call compiles and links as
// usual while the shared library is not linked in. The first call of a function asks symbol() for
// its address, which opens libavcodec if nothing has done so yet, and a function-local static
// keeps it for later calls. A library or name that cannot be found ends the process, so callers
// get no error to handle.
QUARN_LIBAV_FORWARD(avcodec, AVPacket*, av_packet_alloc, (void), ())
QUARN_LIBAV_FORWARD(avcodec, AVPacket*, av_packet_clone, (const AVPacket* src), (src))
QUARN_LIBAV_FORWARD(avcodec, void, av_packet_free, (AVPacket * *pkt), (pkt))
QUARN_LIBAV_FORWARD(avcodec, void, av_packet_unref, (AVPacket * pkt), (pkt))
QUARN_LIBAV_FORWARD(avcodec, AVCodecContext*, avcodec_alloc_context3, (const AVCodec* codec), (codec))
QUARN_LIBAV_FORWARD(avcodec, const AVCodec*, avcodec_find_decoder, (enum AVCodecID id), (id))
QUARN_LIBAV_FORWARD(avcodec, void, avcodec_flush_buffers, (AVCodecContext * ctx), (ctx))
QUARN_LIBAV_FORWARD(avcodec, void, avcodec_free_context, (AVCodecContext * *ctx), (ctx))
QUARN_LIBAV_FORWARD(avcodec, const char*, avcodec_get_name, (enum AVCodecID id), (id))
QUARN_LIBAV_FORWARD(avcodec, int, avcodec_open2, (AVCodecContext * ctx, const AVCodec* codec, AVDictionary** options),
                    (ctx, codec, options))
QUARN_LIBAV_FORWARD(avcodec, int, avcodec_parameters_to_context, (AVCodecContext * ctx, const AVCodecParameters* par),
                    (ctx, par))
QUARN_LIBAV_FORWARD(avcodec, int, avcodec_receive_frame, (AVCodecContext * ctx, AVFrame* frame), (ctx, frame))
QUARN_LIBAV_FORWARD(avcodec, int, avcodec_send_packet, (AVCodecContext * ctx, const AVPacket* pkt), (ctx, pkt))
